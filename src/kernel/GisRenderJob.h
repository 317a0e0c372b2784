#pragma once
// GisRenderJob: draws a frozen set of layers into an image.
//
// A job is prepared on the UI thread: AddLayer() takes what it needs of each
// layer (a snapshot of a vector layer's shapes and style, a pixel layer's file
// and georeference), so the layers may change or go away afterwards. Render()
// and Draw() then run in any thread, as often as wanted, and never touch a
// layer object. The viewer runs them in a worker (Start) and cancels through
// the flag; printing, export and tests call Render() directly.
//
// Per-layer problems (a section query that does not read, a raster that cannot
// be opened) do not stop the job: they are collected in the result, one entry
// per layer and message, for the UI thread to report once.
//
// Units: the viewport is in pixels of the target. Sizes in points, millimetres
// or twips follow Dpi; sizes in pixels are pixels of a 96-dpi screen and are
// scaled by Dpi / 96, so a print at 300 dpi looks like the screen.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisTypes.h"
#include "kernel/GisViewport.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QPainter;
class TGIS_Layer;

// How selected shapes are highlighted: over the drawn map, in one colour, the
// outline (and the line or marker) widened by Width pixels, the whole
// highlight at Transparency percent opacity (100 opaque).
struct GisSelectionStyle {
    TGIS_Color Color = GisColorFromRGB(255, 0, 0);
    double Width = 2.0;
    int Transparency = 60;
    bool OutlineOnly = false;
};

struct TGIS_RenderError {
    QString Layer;
    QString Message;
    friend bool operator==(const TGIS_RenderError&, const TGIS_RenderError&) = default;
};

struct GisRenderSettings {
    GisViewport View;
    double Dpi = 96.0;
    // The map's system: layers in another system are drawn reprojected into it.
    TGIS_CSCoordinateSystemPtr CS;
    // Filled first; a colour with alpha 0 leaves the image transparent.
    TGIS_Color Background = GisColorFromRGB(255, 255, 255);
    GisSelectionStyle Selection;
    // Threads Render() draws on, each a band of the image (the picture is the
    // same on any number): 0 or 1 draws on one thread, a number above 1 splits.
    // Every band walks every shape (those of other bands are passed over at
    // their first pixel) and draws on the one image, clipped to its rows:
    // more work in all than one thread does, for a shorter wait where cores
    // are free. The viewer asks for one band per core; printing and exports
    // draw on one thread unless they ask.
    int Threads = 0;
};

// What a job draws of a layer: the layer itself, the highlight of its selected shapes, or both.
enum class GisRenderPass { Layer = 1, Selection = 2, Both = 3 };

struct GisRenderResult {
    QImage Image;
    QList<TGIS_RenderError> Errors;
    bool Cancelled = false;
};

// What every layer drawing shares in one job.
struct GisDrawContext {
    GisViewport View;
    double Dpi = 96.0;
    TGIS_CSCoordinateSystemPtr CS;
    GisSelectionStyle Selection;
    // Metres per map unit, for sizes in metres and for the scale.
    double UnitMetres = 1.0;
    // The zoom as a 96-dpi screen would have it (what section zoom ranges compare with).
    double ScreenZoom = 1.0;
    // The map scale as 1/n (what section and layer scale ranges compare with).
    double Scale = 1.0;
    const std::atomic<bool>* Cancel = nullptr;
    // Threads a layer's drawing may take within itself (the markers of a
    // large point layer are laid on them); 1 when the job draws the image in
    // bands, each on a thread of its own.
    int Threads = 1;

    bool Cancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }
    // Pixels of the target for pixels of a 96-dpi screen.
    double ScreenPixels(double px) const { return px * Dpi / 96.0; }
};

// One layer's frozen content, ready to draw in any thread.
class GisDrawItem {
public:
    virtual ~GisDrawItem() = default;
    // Draws into a painter whose coordinates are the viewport's pixels. Sets
    // *error (and draws what it can) on a problem of this layer.
    virtual void Draw(QPainter& painter, const GisDrawContext& ctx, GisRenderPass pass, QString* error) const = 0;
    virtual bool HasSelection() const { return false; }
    // Whether the item may be drawn by several threads at once, each into its own band of the image.
    virtual bool Splittable() const { return false; }

    QString LayerName;
    int Opacity = 100; // percent
};

class GisRenderJob {
public:
    explicit GisRenderJob(const GisRenderSettings& settings);
    ~GisRenderJob();
    GisRenderJob(const GisRenderJob&) = delete;
    GisRenderJob& operator=(const GisRenderJob&) = delete;

    const GisRenderSettings& Settings() const { return m_settings; }

    // UI thread. Layers in drawing order, the first at the bottom. Inactive
    // layers and layers of kinds the job cannot draw are left out.
    void AddLayer(const TGIS_Layer& layer, GisRenderPass pass = GisRenderPass::Layer);
    bool IsEmpty() const { return m_items.empty(); }
    // Some layer added for the selection pass has selected shapes.
    bool HasSelection() const;

    // Any thread: a new image of the viewport's size with the background, every
    // layer and then the selection highlight of all of them, split into bands
    // drawn on several threads when Settings().Threads asks for them.
    GisRenderResult Render(const std::atomic<bool>* cancel = nullptr) const;
    // The same into a painter whose coordinates are the viewport's pixels.
    void Draw(QPainter& painter, const std::atomic<bool>* cancel, QList<TGIS_RenderError>* errors) const;

    // Runs Render() in the global thread pool. The job and the flag are shared
    // with the worker, so the caller may drop its references at any time.
    static QFuture<GisRenderResult> Start(std::shared_ptr<const GisRenderJob> job,
                                          std::shared_ptr<std::atomic<bool>> cancel);

    // Metres per map unit of a system: 1 for projected systems and none, the
    // length of a degree on the equator for geographic ones.
    static double UnitMetres(const TGIS_CSCoordinateSystem* cs);
    // The scale (1/n) that a viewport shows on a target of the resolution.
    static double ScaleOf(const GisViewport& view, double dpi, double unitMetres);

private:
    // Memory of an image the size of the view that the bands of one Render()
    // share for the layers they draw apart, each band on its own rows.
    struct Scratch {
        uchar* Bits = nullptr;
        qsizetype BytesPerLine = 0;
    };
    void draw(QPainter& painter, const std::atomic<bool>* cancel, QList<TGIS_RenderError>* errors,
              const Scratch& scratch) const;
    bool drawsApart() const;
    GisDrawContext context(const std::atomic<bool>* cancel) const;
    int bandsFor(int rows) const;

    GisRenderSettings m_settings;
    struct Entry {
        std::unique_ptr<GisDrawItem> Item;
        GisRenderPass Pass;
    };
    std::vector<Entry> m_items;
};
