#pragma once
// GisTemplatePrint: one print of a page template: the template file, what each
// map frame shows (a map source, a scale, an extent) and the eight print texts,
// and the painter that lays the page out on any QPainter (PDF, printer, preview
// image).
//
// A map source (IGIS_PrintMap) is what a frame prints: the widgets side gives
// one over a viewer (GisPrintMapOf in widgets/GisPrintManager.h), tests give
// their own. Sources are shared with the template and asked on the UI thread
// while a page is painted.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisTemplate.h"
#include "kernel/GisTypes.h"
#include "kernel/GisViewport.h"

#include <QImage>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

class QPainter;

struct GisPrintLegendItem {
    QString Caption;
    QImage Symbol; // may be null
};

class IGIS_PrintMap {
public:
    virtual ~IGIS_PrintMap() = default;
    // The whole extent of what the source shows.
    virtual TGIS_Extent PrintFullExtent() const = 0;
    virtual double PrintRotation() const = 0; // radians
    virtual TGIS_CSCoordinateSystemPtr PrintCS() const = 0;
    // A job of the source's shown layers for a viewport of the target at a resolution.
    virtual std::unique_ptr<GisRenderJob> PrintJob(const GisViewport& view, double dpi) const = 0;
    virtual QList<GisPrintLegendItem> PrintLegend() const = 0;
};

class TGIS_TemplatePrint {
public:
    QString TemplatePath;

    // Indexed from 1, as the template's map frames are.
    std::shared_ptr<const IGIS_PrintMap> GIS_Viewer(int index) const;
    void SetGIS_Viewer(int index, std::shared_ptr<const IGIS_PrintMap> map);
    // The scale as a ratio of paper to ground (1/500 is 0.002), held exactly with
    // the extent's centre at the frame's centre (what does not fit is cut); 0
    // fits the extent.
    double GIS_ViewerScale(int index) const;
    void SetGIS_ViewerScale(int index, double ratio);
    // The area to print; an empty extent prints the source's whole extent.
    TGIS_Extent GIS_ViewerExtent(int index) const;
    void SetGIS_ViewerExtent(int index, const TGIS_Extent& extent);
    // Print text n; a template text element with its own TEXT shows that instead.
    QString Text(int index) const;
    void SetText(int index, const QString& text);

private:
    struct Frame {
        std::shared_ptr<const IGIS_PrintMap> Map;
        double Scale = 0.0;
        TGIS_Extent Extent{1.0, 1.0, 0.0, 0.0}; // empty
    };
    std::map<int, Frame> m_frames;
    std::map<int, QString> m_texts;
};

// How a map frame came out on a page: the viewport of the target's pixels
// inside the frame and the effective scale (1/n as a ratio).
struct GisPrintedMap {
    QRectF Frame; // target pixels
    GisViewport View;
    double Scale = 0.0;
    double Rotation = 0.0;
    // The scale at which the whole extent fits the frame (0: no area), and
    // whether the print's scale cuts some of it off.
    double FitScale = 0.0;
    bool Cut = false;
};

struct GisPagePaintResult {
    std::map<int, GisPrintedMap> Maps;
    QList<TGIS_RenderError> Errors;
};

// Paints one page on `painter`, whose coordinates are pixels of the target at
// `dpi` with (0, 0) at the page's top-left corner. Images with relative paths
// are found in `folder` (the template's). With `placeholders`, frames without a
// source show their name (the designer's preview).
GisPagePaintResult GisPaintTemplatePage(QPainter& painter, double dpi, const TGIS_TemplateDocument& doc,
                                        const TGIS_TemplatePrint& print, const QString& folder,
                                        bool placeholders = false);

// How map frame `index` comes out on the page at `dpi`; none when the template
// has no such frame or the print no source for it.
std::optional<GisPrintedMap> GisLayTemplateMap(const TGIS_TemplateDocument& doc, const TGIS_TemplatePrint& print,
                                               int index, double dpi);

// The scale bar's length: the longest 1, 2 or 5 times a power of ten metres that
// fits `metres`; 0 for no room.
double GisRoundScaleBarLength(double metres);
// The bar's label ("20 m", "1 km", "500 m").
QString GisScaleBarLabel(double metres);
