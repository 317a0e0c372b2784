#pragma once
// TGIS_ViewerWnd: the map viewer control.
//
// The map. The viewer shows one map (TGIS_Map, kernel/GisMap.h), which it
// owns: the layers in drawing order, the legend groups, the project file and
// the map's system are the map's, and the viewer's methods on them forward to
// it (see there for the order, ZOrder and names). The viewer listens to the
// map's notices to redraw; the view (extent shown, zoom, rotation) is its own.
// Until a caller sets the view, the first layer with an extent brings its
// whole extent into view. Base-map layers (IsBasemap) are drawn below every
// other layer.
//
// Drawing. The map is drawn into cached images by a render job in a worker
// thread; painting shows the cached images (moved and scaled to the current
// view while a new drawing is on the way), so painting, panning and the
// paint-extra handlers never wait for a full redraw. Every change of the
// view cancels the drawing under way. The images are kept in four levels,
// invalidated apart: the base map (base-map layers), the map (the other
// layers), the selection highlight, and the top-most level, which holds the
// run of layers at the top of the list that are hidden from the legend and
// not cached (the program's work and system layers, redrawn on every mouse
// move). A change of a layer redraws the level it is in and the selection.
// Update() finishes all pending drawing at once, in the calling thread.
//
// Events are Qt signals, raised on the UI thread, with pixel coordinates of
// the control (x right, y down). Mouse and key events go to the current
// mode's tool first (see GisViewerTools.h); they are raised in every mode.
// A double click raises DblClick and then MouseDown for its second press, as
// the system's controls do. A right-button release asks ContextPopup (a
// handler may veto) and, when the popup menu is set, AutoPopup is on and no
// handler vetoed, opens the menu after MouseUp; whether it opens is decided
// before MouseUp, so a handler that switches AutoPopup off on the right press
// keeps that click from opening it, and may switch it on again in MouseUp.
//
// ProjectClose is raised by Close() (and by Open(), which closes first)
// while the layers are still in the viewer, when there is anything to close;
// ProjectOpen after Open() has read a file and its layers are in.
//
// Units: zoom in pixels per map unit; ZoomEx in twips (1/1440 inch) per map
// unit; scale 1:n at the control's resolution (PPI, 96 unless set).
//
// UI thread only.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisRenderJob.h"
#include "kernel/GisTypes.h"
#include "kernel/GisViewport.h"

#include <QImage>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class TGIS_HierarchyManager;
class TGIS_Layer;
class TGIS_Map;
class TGIS_Renderer;
class TGIS_Shape;
class IGIS_Editor;

class TGIS_ViewerWnd : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_ViewerWnd(QWidget* parent = nullptr);
    ~TGIS_ViewerWnd() override;

    // The map shown; it lives as long as the viewer.
    TGIS_Map& Map();
    const TGIS_Map& Map() const;

    // --- layers (the map's)
    int LayerCount() const;
    // By index in drawing order; null out of range.
    TGIS_Layer* Layer(int index) const;
    QList<TGIS_Layer*> Items() const;
    // The first layer whose name equals the text ignoring case; null when none.
    TGIS_Layer* Get(const QString& name) const;
    // Takes the layer, on top of the others; returns it.
    TGIS_Layer* Add(std::unique_ptr<TGIS_Layer> layer);
    // Removes and destroys the first layer of the name (ignoring case).
    bool Delete(const QString& name);
    bool Delete(TGIS_Layer* layer);
    bool IsEmpty() const;
    TGIS_HierarchyManager& Hierarchy();
    const TGIS_HierarchyManager& Hierarchy() const;

    // --- projects
    using ProjectOpener = std::function<bool(TGIS_ViewerWnd& viewer, const QString& path, QString* error)>;
    // The reader of project and layer files; the project unit installs it.
    static void SetProjectOpener(ProjectOpener opener);
    // Close(), then reads the file through the opener; ProjectOpen on success.
    bool Open(const QString& path, QString* error = nullptr);
    // ProjectClose (when there are layers or a project), then drops every layer,
    // group and the project's path.
    void Close();
    QString ProjectFile() const;
    void SetProjectFile(const QString& path);
    // Writes the viewer's project to the path and makes it the project file
    // (GisSaveProjectAs in GisProject.h, which callers may call the same way).
    bool SaveProjectAs(const QString& path, bool relativePaths = true, QString* error = nullptr);

    // --- update lock: no redraw and no VisibleExtentChange until the last Unlock
    void Lock();
    void Unlock();
    bool IsLocked() const;

    // --- view
    double Zoom() const;
    void SetZoom(double pixelsPerUnit);
    double ZoomEx() const;
    void SetZoomEx(double twipsPerUnit);
    // Multiplies the zoom by the rate, keeping the map point under the pixel where it is.
    void ZoomBy(double rate, const QPoint& pixel);
    void FullExtent();
    // The map's extent: that of all layers (in the map's system); empty without layers.
    TGIS_Extent Extent() const;
    // The bounding box of what the control shows; setting it fits the extent into the control.
    // Set while the control is not shown and nobody has given it a size yet (it is in the
    // layout of a window not yet shown), the extent is fitted again when it shows and at each
    // new size, until the view is changed otherwise.
    TGIS_Extent VisibleExtent() const;
    void SetVisibleExtent(const TGIS_Extent& extent);
    // The control's rectangle in map units around the centre, as if not rotated.
    TGIS_Extent UnrotatedExtent() const;
    // When set (not empty), the centre stays inside it and the view never grows larger than it.
    TGIS_Extent RestrictedExtent() const;
    void SetRestrictedExtent(const TGIS_Extent& extent);
    TGIS_Point Center() const;
    void SetCenter(const TGIS_Point& center);
    // Radians, counter-clockwise, about the centre.
    double RotationAngle() const;
    void SetRotationAngle(double radians);
    // The scale as 1/n, and as the text "1:n". SetScaleAsText takes "a:b" with
    // positive numbers (blanks allowed around them) and refuses anything else,
    // leaving the view as it was.
    double ScaleAsFloat() const;
    void SetScaleAsFloat(double scale);
    QString ScaleAsText() const;
    bool SetScaleAsText(const QString& text);
    double PPI() const;
    void SetPPI(double ppi);
    GisViewport Viewport() const;

    // --- conversions (control pixels <-> map; control <-> global screen)
    TGIS_Point ScreenToMap(const QPoint& pixel) const;
    TGIS_Point ScreenToMapF(const QPointF& pixel) const;
    QPoint MapToScreen(const TGIS_Point& point) const;
    QPointF MapToScreenF(const TGIS_Point& point) const;
    QPoint ClientToScreen(const QPoint& pixel) const;
    QPoint ScreenToClient(const QPoint& global) const;

    TGIS_CSCoordinateSystemPtr CS() const;
    // Keeps the centre where it was on the ground (the view follows the new system).
    void SetCS(TGIS_CSCoordinateSystemPtr cs);
    TGIS_Color Color() const;
    void SetColor(TGIS_Color background);
    GisSelectionStyle SelectionStyle() const;
    void SetSelectionStyle(const GisSelectionStyle& style);

    // The map's shape nearest to the point within the tolerance (TGIS_Map::Locate).
    TGIS_Shape* Locate(const TGIS_Point& point, double tolerance) const;

    // --- repaint levels
    void InvalidateWholeMap();
    void InvalidateTopmost();
    void InvalidateBasemap();
    void InvalidateSelection();
    // Repaints the editor's drawing only (from the cache).
    void InvalidateEditor();
    // Finishes every pending drawing now, in this thread, and repaints.
    void Update();
    // Inside a paint of the control or a synchronous drawing.
    bool IsPainting() const;
    // A drawing is running in a worker.
    bool IsDrawing() const;
    // Per-layer problems of the last drawings; each was reported once.
    QList<TGIS_RenderError> LastRenderErrors() const;

    // --- modes
    TGIS_ViewerMode Mode() const;
    void SetMode(TGIS_ViewerMode mode);
    QMenu* PopupMenu() const;
    void SetPopupMenu(QMenu* menu);
    bool AutoPopup() const;
    void SetAutoPopup(bool on);
    // The editor, null until one is installed; the viewer owns it.
    IGIS_Editor* Editor() const;
    void SetEditor(std::unique_ptr<IGIS_Editor> editor);

    // --- busy display (nesting). While busy, pending events are processed at
    // each BusyShake with user input held off, except the display's cancel
    // button and Esc; BusyShake returns true once the user asked to stop.
    void BusyPrepare(const QString& text);
    bool BusyShake(qint64 position, qint64 end);
    void BusyRelease();
    bool IsBusy() const;

    // --- output
    // The map drawn into a new image of the size and resolution, showing the
    // extent (around its centre, at the view's rotation; the view itself when
    // empty), with the selection and, when asked, the paint-extra drawing.
    QImage RenderToImage(const QSize& size, double dpi = 96.0, const TGIS_Extent& extent = GisNoWorld(),
                         bool paintExtra = true);
    // A job of every shown layer (base maps, map, top-most, with the selection)
    // for a viewport of another target (printing); the view itself is not changed.
    std::unique_ptr<GisRenderJob> RenderJobFor(const GisViewport& view, double dpi);
    // The view as it is shown, as a picture on the clipboard.
    void CopyToClipboard();

    // --- for the mouse modes: while an interaction runs, view changes move the
    // cached image only; the redraw and VisibleExtentChange come at its end.
    void BeginInteraction();
    void EndInteraction();

Q_SIGNALS:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseMove(Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void DblClick(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);
    // A typed character; a handler may set it to 0 to swallow it.
    void KeyPress(QChar& key);
    // Angle delta (120 per notch); a handler that acts sets handled, else the
    // event goes on to the parent.
    void MouseWheel(int delta, Qt::KeyboardModifiers modifiers, const QPoint& pixel, bool& handled);
    void PaintExtra(TGIS_Renderer& renderer);
    // position / end while busy; (-1, -1) when the busy display ends.
    void Busy(qint64 position, qint64 end);
    void VisibleExtentChange();
    void ProjectOpen();
    void ProjectClose();
    void ContextPopup(const QPoint& pixel, bool& handled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void releaseHold(int& level);

    struct Private;
    std::unique_ptr<Private> d;
};
