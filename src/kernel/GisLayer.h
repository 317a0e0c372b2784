#pragma once
// TGIS_Layer: what every layer of a viewer has, vector or pixel: names, path,
// display switches, coordinate system, code page and a change counter.
//
// Threading: a layer belongs to the UI thread. Render jobs never read a layer
// object; they read snapshots that the layer hands out (see TGIS_LayerVector).

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisTypes.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TGIS_Layer {
public:
    TGIS_Layer();
    virtual ~TGIS_Layer();
    TGIS_Layer(const TGIS_Layer&) = delete;
    TGIS_Layer& operator=(const TGIS_Layer&) = delete;

    // Kernel class name ("TGIS_LayerVector", "TGIS_LayerSHP", ...), for the class tests callers make.
    virtual QString ClassName() const = 0;
    virtual bool IsVector() const { return false; }
    virtual bool IsPixel() const { return false; }
    virtual bool Is3D() const { return false; }
    // The layers a compound layer is made of (owned by it, in drawing order); none for other layers.
    virtual QList<TGIS_Layer*> SubLayers() const { return {}; }

    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    // The caption shown in the legend; the name when none was set.
    QString Caption() const { return m_caption.isEmpty() ? m_name : m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    // The file or definition the layer reads (a file path, or an inline definition text).
    QString Path() const { return m_path; }
    void SetPath(const QString& path) { m_path = path; }

    bool Active() const { return m_active; }
    void SetActive(bool on);
    bool HideFromLegend() const { return m_hideFromLegend; }
    void SetHideFromLegend(bool on) { m_hideFromLegend = on; }
    // Drawing order as the viewer keeps it; -1 asks the viewer to draw the layer last.
    int ZOrder() const { return m_zOrder; }
    void SetZOrder(int z) { m_zOrder = z; }
    // Opacity in percent: 100 opaque (the default), 0 invisible.
    int Transparency() const { return m_transparency; }
    void SetTransparency(int percent);
    bool CachedPaint() const { return m_cachedPaint; }
    void SetCachedPaint(bool on) { m_cachedPaint = on; }
    bool IsBasemap() const { return m_basemap; }
    void SetBasemap(bool on) { m_basemap = on; }
    // Windows code page of the layer's text on disk (932, 65001, ...); 0 when not set.
    int CodePage() const { return m_codePage; }
    void SetCodePage(int cp) { m_codePage = cp; }

    // Style (configuration) file and whether it is applied when the layer opens.
    QString ConfigName() const { return m_configName; }
    void SetConfigName(const QString& path) { m_configName = path; }
    bool UseConfig() const { return m_useConfig; }
    void SetUseConfig(bool on) { m_useConfig = on; }

    // The layer's coordinate system; null when unknown. Systems are immutable
    // and shared with the viewer, other layers and render jobs.
    TGIS_CSCoordinateSystemPtr CS() const { return m_cs; }
    virtual void SetCS(TGIS_CSCoordinateSystemPtr cs);
    // False (system unchanged) for text that is not the WKT of a system; empty text clears it.
    bool SetCSByWKT(const QString& wkt);
    bool SetCSByEPSG(int code);

    // What a reader keeps with the layers it made for a later writer of the same
    // format: parts of the source that no shape holds (the records of a DM sheet
    // around its elements). Shared between the layers of one source; the kernel
    // neither reads nor saves it.
    QVariant SourceRecords() const { return m_sourceRecords; }
    void SetSourceRecords(const QVariant& records) { m_sourceRecords = records; }

    // Extent in layer units; empty (GisNoWorld) for an empty layer.
    virtual TGIS_Extent Extent() const { return m_extent; }
    void SetExtent(const TGIS_Extent& e) { m_extent = e; }
    virtual void RecalcExtent() {}
    // True when the layer is active and its extent meets the given one.
    bool IsVisible(const TGIS_Extent& extent) const;

    // Reads the layer from its path (nothing to read for an in-memory layer).
    // False with LastError() set when it cannot be read; the layer then holds nothing.
    virtual bool Open();
    // Drops what was read and opens again.
    virtual bool ReOpen();
    QString LastError() const { return m_lastError; }

    // Incremented on every change of data or style that needs a repaint; a
    // viewer compares it with the value its cached image was drawn at.
    quint64 Generation() const { return m_generation; }
    // Called with the changed area (GisWholeWorld() when unknown) after each change.
    using ChangeListener = std::function<void(const TGIS_Extent& area)>;
    int AddChangeListener(ChangeListener listener);
    void RemoveChangeListener(int id);

protected:
    void notifyChanged(const TGIS_Extent& area);
    // A change that listeners already heard of (or will, at the end of a batch).
    void touch() { ++m_generation; }
    void setLastError(const QString& text) { m_lastError = text; }

    mutable TGIS_Extent m_extent = GisNoWorld();

private:
    QString m_name;
    QString m_caption;
    QString m_path;
    QString m_configName;
    QString m_lastError;
    TGIS_CSCoordinateSystemPtr m_cs;
    QVariant m_sourceRecords;
    std::vector<std::pair<int, ChangeListener>> m_listeners;
    quint64 m_generation = 0;
    int m_nextListenerId = 1;
    int m_zOrder = 0;
    int m_transparency = 100;
    int m_codePage = 0;
    bool m_active = true;
    bool m_hideFromLegend = false;
    bool m_cachedPaint = false;
    bool m_basemap = false;
    bool m_useConfig = false;
};
