/*
 * Shows a map in a widget: layers are drawn into four stacked images, usually in the background,
 * and paintEvent lays the finished ones over the background colour, fitted to the present view.
 * View changes go through applyView(), layer changes through invalidate(); both mark images dirty
 * and start a timer that begins the drawings back in the event loop. Lock and interaction counters
 * hold back redraws and the extent notice until the last release. Input goes first to the current
 * mode's tool, then out as signals. Most public methods are thin steps onto Private, which also
 * listens to the map.
 */
#include "kernel/widgets/GisViewerWnd.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisBusy.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerTools.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QThread>
#include <QRegularExpression>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace {

// Stored layers tell the user through the program's message service wherever
// they are opened or saved (this file is linked wherever a layer is shown).
// A layer whose files another program changed since the read is never
// written over: the user saves under another name or reads the files again,
// and the default (also unattended) saves nothing.
TGIS_ChangedFilesAnswer askChangedOnDisk(const TGIS_ChangedFilesQuestion& q)
{
    QStringList files;
    for (const QString& f : q.Changed)
        files << QDir::toNativeSeparators(f);
    platform::MessageRequest request;
    request.kind = platform::MsgKind::Question;
    request.title = platform::messageTitle();
    request.text = QStringLiteral("レイヤー「%1」のファイルは、読み込んだ後にほかのプログラムまたはユーザーが変更しました:\r%2\r\r"
                                  "上書きすると、その変更が失われます。\r"
                                  "「はい」: 別の名前で保存します\r"
                                  "「いいえ」: ファイルを読み込み直します (このレイヤーの編集は破棄されます)\r"
                                  "「キャンセル」: 保存しません")
                       .arg(q.Layer, files.join(u'\r'));
    request.buttons = {platform::MsgButton::Yes, platform::MsgButton::No, platform::MsgButton::Cancel};
    request.defaultButton = platform::MsgButton::Cancel;
    TGIS_ChangedFilesAnswer answer;
    switch (platform::showMessage(request)) {
    case platform::MsgButton::Yes: {
        TFileDialogRequest save;
        save.kind = TFileDialogRequest::Kind::Save;
        save.title = QStringLiteral("別の名前で保存");
        // The extension carries its dot: ".shp" gives the pattern "*.shp" here and the suffix
        // "shp" below.
        save.filter = QStringLiteral("%1 (*%1)|*%1").arg(q.Extension);
        save.defaultSuffix = q.Extension.mid(1);
        save.startFolder = QFileInfo(q.File).absolutePath();
        const QStringList chosen = ChooseFiles(save);
        // A closed file dialog leaves the answer as it was constructed, the same outcome as the
        // Cancel button.
        if (!chosen.isEmpty()) {
            answer.Choice = TGIS_ChangedFilesChoice::SaveAs;
            answer.SaveAsPath = chosen.first();
        }
        break;
    }
    case platform::MsgButton::No:
        answer.Choice = TGIS_ChangedFilesChoice::Reload;
        break;
    default:
        break;
    }
    return answer;
}

// The comma expression turns the call into the initialiser of a global, so the hooks are in place
// once this file's statics are set up. The bool itself is not read.
[[maybe_unused]] const bool g_storageHooks = (GisSetStorageUserHooks({[](const QString& text) { platform::showWarning(text); },
                                                                      [](const QString& text) {
                                                                          return platform::askYesNo(text, false);
                                                                      },
                                                                      askChangedOnDisk}),
                                              true);
// File dialogs first finish what a killed save left in the folder they list, or
// the file would not be there to choose.
[[maybe_unused]] const bool g_dialogFolders =
    (SetFileDialogFolderPreparer([](const QString& folder) { GisCompleteFileSwapsInFolder(folder); }), true);

// Limits in pixels per map unit; constrain() holds the view's zoom between them.
constexpr double kMinZoom = 1e-12;
constexpr double kMaxZoom = 1e12;
constexpr double kTwipsPerInch = 1440.0;
constexpr double kMetresPerInch = 0.0254;
// Busy shakes closer together than this process events only once.
constexpr qint64 kPumpIntervalMs = 30;

// The order is the painting order from bottom to top, and the values index Private::levels. A new
// level goes before BandCount, which sizes the array, and needs its case in levelLayers().
enum Band { BandBase, BandMap, BandSelection, BandTop, BandCount };

// One opener serves the viewers of the whole program. As a local static it is built on first use,
// so it can be set even while other globals are still being initialised.
TGIS_ViewerWnd::ProjectOpener& projectOpener()
{
    static TGIS_ViewerWnd::ProjectOpener opener;
    return opener;
}

// A layer of the top-most level: work and system layers of the program.
bool isTopLayer(const TGIS_Layer& l)
{
    return !l.IsBasemap() && l.HideFromLegend() && !l.CachedPaint();
}

} // namespace

// State and drawing logic behind the widget. The constructor must set q before connectMap(), which
// uses it as the receiver. Sizes and zoom in view are in logical pixels; the levels are drawn in
// device pixels, and deviceView() converts.
struct TGIS_ViewerWnd::Private {
    TGIS_ViewerWnd* q = nullptr;
    TGIS_Map map;

    GisViewport view{QSize(1, 1), TGIS_Point(0, 0), 1.0};
    // Used for ZoomEx and the scale; the levels are drawn for 96 dpi times the device pixel ratio
    // instead.
    double ppi = 96.0;
    TGIS_Color background = GisColorFromRGB(255, 255, 255);
    GisSelectionStyle selection;
    // An empty extent means no restriction.
    TGIS_Extent restricted = GisNoWorld();

    // Nesting counters. While either is above zero no background drawing starts and the extent
    // notice waits; releaseHold() counts them down.
    int lockLevel = 0;
    int interaction = 0;
    // A caller has set the view since the viewer was last emptied.
    bool viewChosen = false;
    // The extent last asked for while the viewer was not shown and had no
    // size given yet, with the rotation it was fitted under: fitted again at
    // the size it shows with, and at each size after (the window's frame may
    // still be restored), until the view is changed otherwise.
    struct PendingFit {
        TGIS_Extent extent;
        double rotation = 0.0;
    };
    std::optional<PendingFit> pendingFit;
    // Set by a view change during a hold; however many there were, one notice follows.
    bool extentNoticePending = false;
    // True in paintEvent, drawNow and RenderToImage. Each saves the former value and puts it back,
    // so an inner call does not clear the flag of an outer one.
    bool painting = false;

    // One stacked image and the drawing that will replace it. The flags are independent: a level
    // can be valid and dirty at once, and then its old image stays on screen until the new one
    // arrives. A valid level with a null image is known to be empty.
    struct Level {
        QImage image;
        GisViewport drawnView; // device pixels
        bool valid = false;
        bool dirty = true;
        bool running = false;
        // Raised by stopLevel(); a finished drawing that carries an older number is dropped.
        quint64 seq = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
        QFuture<GisRenderResult> future; // the drawing running, until its picture is taken
    };
    std::array<Level, BandCount> levels;
    QTimer redrawTimer;
    QList<TGIS_RenderError> reported;
    QList<TGIS_RenderError> lastErrors;

    TGIS_ViewerMode mode = TGIS_ViewerMode::Select;
    std::map<TGIS_ViewerMode, std::unique_ptr<GisViewerTool>> tools;
    // Not owned. It turns null by itself when the menu is destroyed, hence the tests before use.
    QPointer<QMenu> popup;
    bool autoPopup = true;
    std::unique_ptr<IGIS_Editor> editor;

    int busyLevel = 0;
    GisBusyDisplay* busyDisplay = nullptr;
    // Exists while busyLevel is above zero.
    std::unique_ptr<GisEventPump> pump;
    QElapsedTimer sincePump;

    // ---- layers and order

    bool shown(const TGIS_Layer& l) const { return l.Active() && map.Hierarchy().IsLayerShown(l.Name()); }

    // Where the run of top-most layers begins in the list (its size when none).
    static qsizetype topStart(const QList<TGIS_Layer*>& layers)
    {
        // Walks back from the end, so a top layer counts only in the unbroken run there. For map,
        // top, map, top, top the result is 3, and the top layer at index 1 is drawn with the map
        // level.
        qsizetype start = layers.size();
        while (start > 0 && isTopLayer(*layers[start - 1]))
            --start;
        return start;
    }

    // The layers of a level, in drawing order.
    std::vector<TGIS_Layer*> levelLayers(int band)
    {
        const QList<TGIS_Layer*> layers = map.Items();
        const qsizetype top = topStart(layers);
        std::vector<TGIS_Layer*> out;
        for (qsizetype i = 0; i < layers.size(); ++i) {
            TGIS_Layer* l = layers[i];
            if (!shown(*l))
                continue;
            bool take = false;
            switch (band) {
            case BandBase: take = l->IsBasemap(); break;
            case BandMap: take = !l->IsBasemap() && i < top; break;
            case BandTop: take = i >= top; break;
            // Takes vector layers from the map and the top run alike, so their selections share
            // one image.
            case BandSelection: take = !l->IsBasemap() && l->IsVector(); break;
            default: break;
            }
            if (take)
                out.push_back(l);
        }
        return out;
    }

    // Decides by position in the list as levelLayers() does, so both agree on a layer's level. A
    // layer that is not in the list counts as BandMap.
    int levelOf(const TGIS_Layer* l)
    {
        if (l->IsBasemap())
            return BandBase;
        const QList<TGIS_Layer*> layers = map.Items();
        const qsizetype i = std::find(layers.begin(), layers.end(), l) - layers.begin();
        return i < layers.size() && i >= topStart(layers) ? BandTop : BandMap;
    }

    // The selection is drawn from the same shapes, so its level goes stale along with the layer's
    // own.
    void layerChanged(const TGIS_Layer* l)
    {
        invalidate(levelOf(l));
        invalidate(BandSelection);
    }

    // ---- view

    double dpr() const { return q->devicePixelRatioF() > 0 ? q->devicePixelRatioF() : 1.0; }

    // Takes over the widget's size, at least 1 by 1 so that later divisions have something to
    // divide by. Qt holds back resize events of a hidden widget, so methods that convert between
    // pixels and map call this first. A changed size counts as a view change, so even a getter may
    // raise VisibleExtentChange.
    void syncSize()
    {
        const QSize s(std::max(1, q->width()), std::max(1, q->height()));
        if (view.Size() == s)
            return;
        view.SetSize(s);
        viewChanged();
    }

    void fitPending()
    {
        if (!pendingFit || !q->isVisible())
            return;
        // A copy, because applyView() clears pendingFit.
        const PendingFit fit = *pendingFit;
        syncSize();
        GisViewport v = view;
        const double rotation = v.Rotation();
        // The fit is made under the rotation it was asked for, then the view is turned to the
        // present one, so a rotation set in between does not alter the fitted zoom.
        v.SetRotation(fit.rotation);
        v.FitExtent(fit.extent);
        v.SetRotation(rotation);
        applyView(v);
        // Put back after applyView() dropped it, so the next resize fits the extent again.
        pendingFit = fit;
    }

    // The same ground in physical pixels: at a ratio of 1.5, a view of 800 by 600 at zoom 2
    // becomes 1200 by 900 at zoom 3.
    GisViewport deviceView() const
    {
        const double r = dpr();
        GisViewport v = view;
        v.SetSize(QSize(int(std::lround(view.Size().width() * r)), int(std::lround(view.Size().height() * r))));
        v.SetZoom(view.Zoom() * r);
        return v;
    }

    void constrain(GisViewport& v) const
    {
        v.SetZoom(std::clamp(v.Zoom(), kMinZoom, kMaxZoom));
        if (restricted.isEmpty())
            return;
        GisViewport fit = v;
        fit.FitExtent(restricted);
        // Zooming out stops where the restricted extent just fits the view.
        if (v.Zoom() < fit.Zoom())
            v.SetZoom(fit.Zoom());
        const TGIS_Point c = v.Center();
        // Holds the centre inside, not the edges: near the border the view can still show ground
        // beyond the restriction.
        v.SetCenter({std::clamp(c.X, restricted.XMin, restricted.XMax), std::clamp(c.Y, restricted.YMin, restricted.YMax)});
    }

    // The gate for view changes made by callers and tools. It takes a copy because callers pass
    // the current view itself, and syncSize() may change that on the way. Even when the view turns
    // out the same, it counts as chosen and a waiting fit is dropped.
    void applyView(GisViewport v)
    {
        viewChosen = true;
        pendingFit.reset();
        syncSize();
        // The caller's copy may hold the size from before syncSize().
        v.SetSize(view.Size());
        constrain(v);
        if (v == view)
            return;
        view = v;
        viewChanged();
    }

    void viewChanged()
    {
        // A drawing under way shows the old view: stop it now, not when the next one starts.
        for (Level& l : levels) {
            if (l.cancel)
                l.cancel->store(true);
            l.dirty = true;
        }
        if (lockLevel > 0 || interaction > 0)
            extentNoticePending = true;
        else
            Q_EMIT q->VisibleExtentChange();
        // Does nothing during a hold; the release schedules the redraw then.
        scheduleRedraw();
        // Repaints with the images at hand, moved to the new view. This is what makes the map
        // follow the pointer while an interaction holds back new drawings.
        q->update();
    }

    double unitMetres() const { return GisRenderJob::UnitMetres(map.CS().get()); }

    // ---- drawing

    void invalidate(int band)
    {
        // The old image stays on screen until its successor is ready, so no repaint is asked for
        // here.
        levels[size_t(band)].dirty = true;
        scheduleRedraw();
    }

    void invalidateAll()
    {
        for (int b = 0; b < BandCount; ++b)
            levels[size_t(b)].dirty = true;
        scheduleRedraw();
    }

    void scheduleRedraw()
    {
        if (lockLevel > 0 || interaction > 0)
            return;
        // The timer has an interval of 0 and fires back in the event loop, so a run of changes in
        // one handler leads to one start.
        if (!redrawTimer.isActive())
            redrawTimer.start();
    }

    GisRenderSettings settings(const GisViewport& v, double dpi) const
    {
        GisRenderSettings s;
        s.View = v;
        s.Dpi = dpi;
        s.CS = map.CS();
        s.Background = 0; // levels are laid over the background colour when painted
        s.Selection = selection;
        // Every core draws a band of the picture (the same pixels as on one).
        s.Threads = QThread::idealThreadCount();
        return s;
    }

    std::shared_ptr<GisRenderJob> levelJob(int band, const GisViewport& v)
    {
        // Scaled along with the pixels: a ratio of 1.5 gives 144 dpi, so sizes given in physical
        // units keep their look on dense screens.
        auto job = std::make_shared<GisRenderJob>(settings(v, 96.0 * dpr()));
        const GisRenderPass pass = band == BandSelection ? GisRenderPass::Selection : GisRenderPass::Layer;
        for (TGIS_Layer* l : levelLayers(band))
            job->AddLayer(*l, pass);
        return job;
    }

    // Asks the drawing to stop but does not wait for it. The raised number makes its finished
    // handler return without touching the level.
    void stopLevel(Level& l)
    {
        if (l.cancel)
            l.cancel->store(true);
        l.cancel.reset();
        l.running = false;
        ++l.seq;
    }

    // Every drawing stopped and ended: none still reads a layer's shapes, so
    // layers can go without giving a drawing copies of them first.
    void settleLevels()
    {
        // Stopped levels are not marked dirty here. A caller that keeps the viewer must invalidate
        // them afterwards, as layersCleared() does.
        for (Level& l : levels) {
            stopLevel(l);
            if (l.future.isValid())
                l.future.waitForFinished();
            l.future = {};
        }
    }

    // A level with nothing to draw is an empty image, at once.
    bool nothingToDraw(int band, const GisRenderJob& job) const
    {
        // The selection job holds the vector layers even when nothing in them is selected, so an
        // empty job is not the only sign.
        return job.IsEmpty() || (band == BandSelection && !job.HasSelection());
    }

    void setLevelImage(Level& l, QImage image, const GisViewport& v)
    {
        l.image = std::move(image);
        l.drawnView = v;
        l.valid = true;
    }

    void startDirtyLevels()
    {
        // Tested again because a lock may have been taken between starting the timer and its
        // firing.
        if (lockLevel > 0 || interaction > 0)
            return;
        // Order and size are settled before the loop: the first decides which layer falls into
        // which level, and the second may mark the levels dirty.
        map.ApplyZOrder();
        syncSize();
        const GisViewport v = deviceView();
        for (int b = 0; b < BandCount; ++b) {
            Level& l = levels[size_t(b)];
            if (!l.dirty)
                continue;
            // Cleared before the job is built, so a change that comes in during the drawing marks
            // the level again and gets a drawing of its own.
            l.dirty = false;
            stopLevel(l);
            std::shared_ptr<GisRenderJob> job = levelJob(b, v);
            if (nothingToDraw(b, *job)) {
                setLevelImage(l, QImage(), v);
                q->update();
                continue;
            }
            auto cancel = std::make_shared<std::atomic<bool>>(false);
            l.cancel = cancel;
            l.running = true;
            // Read after stopLevel() raised it; the handler compares it to tell whether its
            // drawing is still the current one.
            const quint64 seq = l.seq;
            auto* watcher = new QFutureWatcher<GisRenderResult>(q);
            QObject::connect(watcher, &QFutureWatcherBase::finished, q, [this, watcher, b, seq, v]() {
                watcher->deleteLater();
                Level& lv = levels[size_t(b)];
                if (lv.seq != seq)
                    return; // a newer drawing took its place
                lv.running = false;
                lv.cancel.reset();
                GisRenderResult r = watcher->result();
                lv.future = {}; // its picture is the level's now
                // Cancelled by a view change: the old image stays, and the level is still dirty
                // and waits for its next drawing.
                if (r.Cancelled)
                    return;
                // Stored with the view it was drawn for, which may no longer be the present one;
                // paintLevels() makes up the difference.
                setLevelImage(lv, std::move(r.Image), v);
                report(r.Errors);
                q->update();
            });
            // The handler is connected before the future is set, or a drawing that ends at once
            // could finish unheard.
            l.future = GisRenderJob::Start(job, cancel);
            watcher->setFuture(l.future);
        }
    }

    // Brings the levels up to date in the calling thread and returns when they are done. Unlike
    // startDirtyLevels() it does not look at the holds, so it draws even under a lock.
    void drawNow()
    {
        redrawTimer.stop();
        map.ApplyZOrder();
        syncSize();
        const GisViewport v = deviceView();
        const bool wasPainting = painting;
        painting = true;
        for (int b = 0; b < BandCount; ++b) {
            Level& l = levels[size_t(b)];
            // A level still being drawn in the background is not waited for: it is stopped and
            // drawn afresh here.
            if (!l.dirty && !l.running && l.valid)
                continue;
            l.dirty = false;
            stopLevel(l);
            std::shared_ptr<GisRenderJob> job = levelJob(b, v);
            if (nothingToDraw(b, *job)) {
                setLevelImage(l, QImage(), v);
                continue;
            }
            GisRenderResult r = job->Render();
            setLevelImage(l, std::move(r.Image), v);
            report(r.Errors);
        }
        painting = wasPainting;
    }

    // Each problem once: a layer that fails on every redraw says so one time.
    void report(const QList<TGIS_RenderError>& errors)
    {
        QStringList fresh;
        for (const TGIS_RenderError& e : errors) {
            if (!lastErrors.contains(e))
                lastErrors.append(e);
            if (reported.contains(e))
                continue;
            reported.append(e);
            fresh << QStringLiteral("%1: %2").arg(e.Layer, e.Message);
        }
        // One message names the new problems together. The lists are already up to date by then,
        // so a redraw in the meantime would not repeat them.
        if (!fresh.isEmpty())
            platform::showWarning(QStringLiteral("レイヤーを描画できませんでした\r") + fresh.join(QLatin1Char('\r')));
    }

    // With BREVANT_TRACE_PAINT set, each paint that shows every level finished
    // writes the wall clock (ms since the epoch) and how many levels hold a
    // picture to standard error: bench/open_peer.sh times the open of a file up
    // to its map on screen with it.
    void tracePaint() const
    {
        // Read once per process; a later change of the environment has no effect.
        static const bool on = qEnvironmentVariableIsSet("BREVANT_TRACE_PAINT");
        if (!on)
            return;
        int pictures = 0;
        for (const Level& l : levels) {
            // One unfinished level is enough to write nothing, so a line stands for a complete
            // picture.
            if (l.running || l.dirty || !l.valid)
                return;
            pictures += !l.image.isNull();
        }
        std::fprintf(stderr, "brevant-paint %lld pictures=%d\n", QDateTime::currentMSecsSinceEpoch(), pictures);
    }

    void paintLevels(QPainter& p)
    {
        const GisViewport now = deviceView();
        const QTransform toLogical = QTransform::fromScale(1.0 / dpr(), 1.0 / dpr());
        for (const Level& l : levels) {
            if (!l.valid || l.image.isNull())
                continue;
            // Maps pixels of the stored image to device pixels of the present view. It is the
            // identity when the view has not changed since the drawing.
            const QTransform t = now.PixelTransformFrom(l.drawnView);
            // Smoothing is for images that are moved or scaled; an up-to-date one is copied pixel
            // for pixel and stays sharp.
            p.setRenderHint(QPainter::SmoothPixmapTransform, !t.isIdentity());
            // Qt applies the left factor first: old image to present device pixels, then to the
            // painter's logical ones. At a ratio of 2, device pixel 1600 lands on 800.
            p.setWorldTransform(t * toLogical);
            p.drawImage(QPointF(0, 0), l.image);
        }
        p.resetTransform();
    }

    // Makes a mode's tool on first use and keeps it. It goes by the current mode, so SetMode()
    // must take leave of the old tool before it changes the mode.
    GisViewerTool& tool()
    {
        auto& t = tools[mode];
        if (!t)
            t = GisMakeViewerTool(mode, *q);
        return *t;
    }

    // ---- what the view does when the map changes

    void layerAdded(TGIS_Layer* l)
    {
        // Until a caller sets the view, the first layer with an extent brings
        // its whole extent into view.
        bool othersEmpty = true;
        // Layers without an extent do not count: after adding one of those, the next layer with an
        // extent still gets fitted. FullExtent() then marks the view as chosen, so later layers
        // leave it alone.
        for (const TGIS_Layer* other : map.Items())
            othersEmpty = othersEmpty && (other == l || map.LayerExtent(*other).isEmpty());
        if (!viewChosen && othersEmpty && !map.LayerExtent(*l).isEmpty())
            q->FullExtent();
        invalidateAll();
        q->update();
    }

    // Runs before the layer goes, while the editor can still reach the shapes it is editing.
    void layerRemoving(const TGIS_Layer* l)
    {
        if (editor && editor->InEdit() && editor->Layer() == l)
            editor->EndEdit();
    }

    void layerRemoved()
    {
        invalidateAll();
        q->update();
    }

    // Keeps the centre where it was on the ground: the view follows the new system.
    void csChanged(const TGIS_CSCoordinateSystemPtr& old)
    {
        const TGIS_CSCoordinateSystemPtr cs = map.CS();
        GisViewport v = view;
        // The restriction keeps its ground: given in the old units it would hold
        // the view to a place that means nothing in the new ones.
        if (!restricted.isEmpty() && old && cs)
            restricted = TransformExtent(restricted, *old, *cs);
        if (old && cs && !old->SameDefinition(*cs)) {
            const TGIS_Point c = v.Center();
            // If the centre has no counterpart in the new system, centre and zoom stay as they
            // are.
            if (const auto moved = Transform(TGIS_Point3D(c.X, c.Y), *old, *cs)) {
                v.SetCenter(moved->toPoint());
                // The same ground per pixel in the new units.
                v.SetZoom(v.Zoom() * GisRenderJob::UnitMetres(cs.get()) / GisRenderJob::UnitMetres(old.get()));
            }
        }
        invalidateAll();
        // A notice that leaves the view as it was must not count as a view chosen, which
        // applyView() would record. SetCS() adds that on its own.
        if (!(v == view))
            applyView(v);
    }

    // Nothing may still draw or edit a layer of the map when they all go.
    void layersClearing()
    {
        if (editor && editor->InEdit())
            editor->EndEdit();
        settleLevels();
    }

    void layersCleared()
    {
        // A restriction to the ground of layers that are gone would keep the
        // next ones out of sight.
        restricted = GisNoWorld();
        // The next layer with an extent is fitted as if the viewer were new.
        viewChosen = false;
        pendingFit.reset();
        // A problem met before is told again if it turns up in the next map.
        reported.clear();
        lastErrors.clear();
        invalidateAll();
        q->update();
    }

    void connectMap()
    {
        // The widget is the receiver of these connections, lambdas included, so the destructor can
        // cut them with one disconnect.
        QObject::connect(&map, &TGIS_Map::LayerAdded, q, [this](TGIS_Layer* l) { layerAdded(l); });
        QObject::connect(&map, &TGIS_Map::LayerRemoving, q, [this](TGIS_Layer* l) { layerRemoving(l); });
        QObject::connect(&map, &TGIS_Map::LayerRemoved, q, [this] { layerRemoved(); });
        // Heard at once, in the thread the layer tells it in: a queued notice
        // could name a layer that is gone by the time it arrives.
        QObject::connect(
            &map, &TGIS_Map::LayerChanged, q, [this](TGIS_Layer* l) { layerChanged(l); }, Qt::DirectConnection);
        QObject::connect(&map, &TGIS_Map::OrderChanged, q, [this] { invalidateAll(); });
        QObject::connect(&map, &TGIS_Map::CSChanged, q,
                         [this](const TGIS_CSCoordinateSystemPtr& old) { csChanged(old); });
        QObject::connect(&map, &TGIS_Map::LayersClearing, q, [this] { layersClearing(); });
        QObject::connect(&map, &TGIS_Map::LayersCleared, q, [this] { layersCleared(); });
        QObject::connect(&map, &TGIS_Map::ProjectOpen, q, &TGIS_ViewerWnd::ProjectOpen);
        QObject::connect(&map, &TGIS_Map::ProjectClose, q, &TGIS_ViewerWnd::ProjectClose);
    }
};

// ---------------------------------------------------------------- construction

TGIS_ViewerWnd::TGIS_ViewerWnd(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>())
{
    // Needed first: the connections below use q as their receiver.
    d->q = this;
    d->connectMap();
    d->ppi = logicalDpiX() > 0 ? logicalDpiX() : 96.0;
    d->redrawTimer.setSingleShot(true);
    d->redrawTimer.setInterval(0);
    connect(&d->redrawTimer, &QTimer::timeout, this, [this] { d->startDirtyLevels(); });
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a pressed button arrive too and are raised as MouseMove.
    setMouseTracking(true);
    // Popups are opened by the viewer itself on the right-button release (see the header).
    setContextMenuPolicy(Qt::PreventContextMenu);
    // paintEvent fills the whole widget, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Set directly and not by syncSize(), which would raise a view change out of the constructor.
    d->view.SetSize(QSize(std::max(1, width()), std::max(1, height())));
}

TGIS_ViewerWnd::~TGIS_ViewerWnd()
{
    // The drawings read layers that are destroyed together with the map.
    d->settleLevels();
    // Tools and the editor refer to the viewer: they go first.
    d->tools.clear();
    d->editor.reset();
    // The map's layers go with it, unseen by a viewer half destroyed.
    d->map.disconnect(this);
}

// ---------------------------------------------------------------- layers

TGIS_Map& TGIS_ViewerWnd::Map()
{
    return d->map;
}

const TGIS_Map& TGIS_ViewerWnd::Map() const
{
    return d->map;
}

int TGIS_ViewerWnd::LayerCount() const
{
    return d->map.LayerCount();
}

TGIS_Layer* TGIS_ViewerWnd::Layer(int index) const
{
    return d->map.Layer(index);
}

QList<TGIS_Layer*> TGIS_ViewerWnd::Items() const
{
    return d->map.Items();
}

TGIS_Layer* TGIS_ViewerWnd::Get(const QString& name) const
{
    return d->map.Get(name);
}

TGIS_Layer* TGIS_ViewerWnd::Add(std::unique_ptr<TGIS_Layer> layer)
{
    // Ownership passes to the map. Its LayerAdded signal brings the viewer's part, the first fit
    // and the redraw.
    return d->map.Add(std::move(layer));
}

bool TGIS_ViewerWnd::Delete(const QString& name)
{
    return d->map.Delete(name);
}

bool TGIS_ViewerWnd::Delete(TGIS_Layer* layer)
{
    return d->map.Delete(layer);
}

bool TGIS_ViewerWnd::IsEmpty() const
{
    return d->map.IsEmpty();
}

TGIS_HierarchyManager& TGIS_ViewerWnd::Hierarchy()
{
    return d->map.Hierarchy();
}

const TGIS_HierarchyManager& TGIS_ViewerWnd::Hierarchy() const
{
    return d->map.Hierarchy();
}

// ---------------------------------------------------------------- projects

void TGIS_ViewerWnd::SetProjectOpener(ProjectOpener opener)
{
    projectOpener() = std::move(opener);
}

bool TGIS_ViewerWnd::Open(const QString& path, QString* error)
{
    const ProjectOpener& opener = projectOpener();
    TGIS_Map::Reader read;
    // With no opener set, the map gets an empty reader.
    if (opener)
        read = [this, &opener](const QString& file, QString* why) {
            // An opener may add many layers and set the view; under the lock this ends in a single
            // redraw.
            Lock();
            const bool ok = opener(*this, file, why);
            Unlock();
            return ok;
        };
    return d->map.Open(path, read, error);
}

void TGIS_ViewerWnd::Close()
{
    d->map.Close();
}

QString TGIS_ViewerWnd::ProjectFile() const
{
    return d->map.ProjectFile();
}

void TGIS_ViewerWnd::SetProjectFile(const QString& path)
{
    d->map.SetProjectFile(path);
}

bool TGIS_ViewerWnd::SaveProjectAs(const QString& path, bool relativePaths, QString* error)
{
    return GisSaveProjectAs(*this, path, relativePaths, error);
}

// ---------------------------------------------------------------- lock

void TGIS_ViewerWnd::Lock()
{
    ++d->lockLevel;
}

void TGIS_ViewerWnd::Unlock()
{
    releaseHold(d->lockLevel);
}

// The last release of either hold (lock or interaction) redraws; the held
// extent notice goes out once neither is held any more.
void TGIS_ViewerWnd::releaseHold(int& level)
{
    // A release without a matching hold is ignored, so the counter cannot go below zero.
    if (level == 0)
        return;
    if (--level > 0)
        return;
    // Unlock() in the middle of a drag sends nothing, since the interaction still holds; the
    // EndInteraction() that follows does.
    if (d->lockLevel == 0 && d->interaction == 0 && d->extentNoticePending) {
        // Cleared before the signal, so a handler that locks and unlocks does not send the same
        // notice again.
        d->extentNoticePending = false;
        Q_EMIT VisibleExtentChange();
    }
    d->scheduleRedraw();
    update();
}

bool TGIS_ViewerWnd::IsLocked() const
{
    return d->lockLevel > 0;
}

void TGIS_ViewerWnd::BeginInteraction()
{
    // Holds like Lock(), but with its own counter, so IsLocked() stays false during a drag.
    ++d->interaction;
}

void TGIS_ViewerWnd::EndInteraction()
{
    releaseHold(d->interaction);
}

// ---------------------------------------------------------------- view

GisViewport TGIS_ViewerWnd::Viewport() const
{
    d->syncSize();
    return d->view;
}

double TGIS_ViewerWnd::Zoom() const
{
    return d->view.Zoom();
}

void TGIS_ViewerWnd::SetZoom(double pixelsPerUnit)
{
    // Written as a negation so that NaN, which fails every comparison, is turned away as well.
    if (!(pixelsPerUnit > 0) || !std::isfinite(pixelsPerUnit))
        return;
    GisViewport v = d->view;
    v.SetZoom(pixelsPerUnit);
    d->applyView(v);
}

double TGIS_ViewerWnd::ZoomEx() const
{
    // At 96 ppi a pixel is 1440 / 96 = 15 twips, so 2 pixels per unit are 30 twips per unit.
    return Zoom() * kTwipsPerInch / d->ppi;
}

void TGIS_ViewerWnd::SetZoomEx(double twipsPerUnit)
{
    SetZoom(twipsPerUnit * d->ppi / kTwipsPerInch);
}

void TGIS_ViewerWnd::ZoomBy(double rate, const QPoint& pixel)
{
    if (!(rate > 0) || !std::isfinite(rate))
        return;
    d->syncSize();
    const TGIS_Point m = d->view.PixelToMap(QPointF(pixel));
    const TGIS_Point c = d->view.Center();
    GisViewport v = d->view;
    v.SetZoom(d->view.Zoom() * rate);
    // Keeps the map point under the pixel in place. With m.X 110, c.X 100 and rate 2 the new
    // centre is 110 - 10 / 2 = 105: half the distance at twice the zoom is the same number of
    // pixels.
    v.SetCenter({m.X - (m.X - c.X) / rate, m.Y - (m.Y - c.Y) / rate});
    d->applyView(v);
}

void TGIS_ViewerWnd::FullExtent()
{
    const TGIS_Extent e = Extent();
    if (e.isEmpty())
        return;
    // A single point has no size to derive a zoom from, so the view is centred on it and keeps its
    // zoom. An extent flat in one direction is still fitted.
    if (e.width() == 0 && e.height() == 0) {
        SetCenter(e.center());
        return;
    }
    SetVisibleExtent(e);
}

TGIS_Extent TGIS_ViewerWnd::Extent() const
{
    return d->map.Extent();
}

TGIS_Extent TGIS_ViewerWnd::VisibleExtent() const
{
    d->syncSize();
    return d->view.VisibleExtent();
}

void TGIS_ViewerWnd::SetVisibleExtent(const TGIS_Extent& extent)
{
    if (extent.isEmpty())
        return;
    d->syncSize();
    GisViewport v = d->view;
    v.FitExtent(extent);
    d->applyView(v);
    // Nobody has given the control a size yet (the layout of a window not yet
    // shown): the size it shows with is the one to fit.
    if (!isVisible() && !testAttribute(Qt::WA_Resized))
        d->pendingFit = Private::PendingFit{extent, d->view.Rotation()};
}

TGIS_Extent TGIS_ViewerWnd::UnrotatedExtent() const
{
    d->syncSize();
    return d->view.UnrotatedExtent();
}

TGIS_Extent TGIS_ViewerWnd::RestrictedExtent() const
{
    return d->restricted;
}

void TGIS_ViewerWnd::SetRestrictedExtent(const TGIS_Extent& extent)
{
    d->restricted = extent;
    // Brings the present view inside the restriction at once. It also counts as choosing the view,
    // so the first layer added later is not fitted by itself.
    d->applyView(d->view);
}

TGIS_Point TGIS_ViewerWnd::Center() const
{
    return d->view.Center();
}

void TGIS_ViewerWnd::SetCenter(const TGIS_Point& center)
{
    GisViewport v = d->view;
    v.SetCenter(center);
    d->applyView(v);
}

double TGIS_ViewerWnd::RotationAngle() const
{
    return d->view.Rotation();
}

void TGIS_ViewerWnd::SetRotationAngle(double radians)
{
    if (!std::isfinite(radians))
        return;
    GisViewport v = d->view;
    v.SetRotation(radians);
    // Turning the view about its centre keeps an extent waiting for the show.
    const auto pending = d->pendingFit;
    // Clears the waiting fit, which is why a copy was taken and is put back next.
    d->applyView(v);
    d->pendingFit = pending;
}

double TGIS_ViewerWnd::ScaleAsFloat() const
{
    return GisRenderJob::ScaleOf(d->view, d->ppi, d->unitMetres());
}

void TGIS_ViewerWnd::SetScaleAsFloat(double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    // For 1:1000 in metres at 96 ppi: 0.001 * 1 * 96 / 0.0254, about 3.78 pixels per metre.
    SetZoom(scale * d->unitMetres() * d->ppi / kMetresPerInch);
}

QString TGIS_ViewerWnd::ScaleAsText() const
{
    const double s = ScaleAsFloat();
    if (!(s > 0))
        return QString();
    const double n = 1.0 / s;
    // From 10 up the number is rounded to a whole one: 2500.4 gives "1:2500".
    if (n >= 10)
        return QStringLiteral("1:") + QString::number(qint64(std::llround(n)));
    // Below 10 two decimals are kept and trailing zeros dropped: "2.50" becomes "2.5" and "4.00"
    // becomes "4". The point stops the loop, so zeros before it stay.
    QString t = QString::number(n, 'f', 2);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return QStringLiteral("1:") + t;
}

bool TGIS_ViewerWnd::SetScaleAsText(const QString& text)
{
    // Two plain numbers with a colon, spaces allowed: "1:2500" or "2 : 1". Signs, exponents and
    // digit grouping do not match.
    static const QRegularExpression re(QStringLiteral(R"(^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    const double a = m.captured(1).toDouble();
    const double b = m.captured(2).toDouble();
    // Turns away a zero on either side, as in "1:0", and a quotient too large for a double. The
    // view is untouched when false is returned.
    if (!(a > 0) || !(b > 0) || !std::isfinite(a / b))
        return false;
    SetScaleAsFloat(a / b);
    return true;
}

double TGIS_ViewerWnd::PPI() const
{
    return d->ppi;
}

void TGIS_ViewerWnd::SetPPI(double ppi)
{
    if (ppi > 0 && std::isfinite(ppi)) {
        // The zoom in pixels per unit stays, so it is the reported scale that changes.
        d->ppi = ppi;
        d->invalidateAll();
    }
}

// ---------------------------------------------------------------- conversions

TGIS_Point TGIS_ViewerWnd::ScreenToMap(const QPoint& pixel) const
{
    return ScreenToMapF(QPointF(pixel));
}

TGIS_Point TGIS_ViewerWnd::ScreenToMapF(const QPointF& pixel) const
{
    d->syncSize();
    return d->view.PixelToMap(pixel);
}

QPoint TGIS_ViewerWnd::MapToScreen(const TGIS_Point& point) const
{
    return MapToScreenF(point).toPoint();
}

QPointF TGIS_ViewerWnd::MapToScreenF(const TGIS_Point& point) const
{
    d->syncSize();
    return d->view.MapToPixel(point);
}

QPoint TGIS_ViewerWnd::ClientToScreen(const QPoint& pixel) const
{
    return mapToGlobal(pixel);
}

QPoint TGIS_ViewerWnd::ScreenToClient(const QPoint& global) const
{
    return mapFromGlobal(global);
}

TGIS_CSCoordinateSystemPtr TGIS_ViewerWnd::CS() const
{
    return d->map.CS();
}

void TGIS_ViewerWnd::SetCS(TGIS_CSCoordinateSystemPtr cs)
{
    // The map's notice moves the view; a system set is a view chosen.
    d->map.SetCS(std::move(cs));
    d->applyView(d->view);
    update();
}

TGIS_Color TGIS_ViewerWnd::Color() const
{
    return d->background;
}

void TGIS_ViewerWnd::SetColor(TGIS_Color background)
{
    // The level images have no background of their own, so a repaint is enough and nothing is
    // drawn again.
    d->background = background;
    update();
}

GisSelectionStyle TGIS_ViewerWnd::SelectionStyle() const
{
    return d->selection;
}

void TGIS_ViewerWnd::SetSelectionStyle(const GisSelectionStyle& style)
{
    d->selection = style;
    d->invalidate(BandSelection);
    update();
}

TGIS_Shape* TGIS_ViewerWnd::Locate(const TGIS_Point& point, double tolerance) const
{
    return d->map.Locate(point, tolerance);
}

// ---------------------------------------------------------------- repaint levels

void TGIS_ViewerWnd::InvalidateWholeMap()
{
    d->invalidateAll();
    update();
}

void TGIS_ViewerWnd::InvalidateTopmost()
{
    d->invalidate(BandTop);
    update();
}

void TGIS_ViewerWnd::InvalidateBasemap()
{
    d->invalidate(BandBase);
    update();
}

void TGIS_ViewerWnd::InvalidateSelection()
{
    d->invalidate(BandSelection);
    update();
}

void TGIS_ViewerWnd::InvalidateEditor()
{
    // The editor paints straight into the widget in paintEvent and has no level to redraw.
    update();
}

void TGIS_ViewerWnd::Update()
{
    // Draws and then repaints before returning, without a turn of the event loop, even under a
    // lock.
    d->drawNow();
    repaint();
}

bool TGIS_ViewerWnd::IsPainting() const
{
    return d->painting;
}

bool TGIS_ViewerWnd::IsDrawing() const
{
    // Tells of background drawings; drawNow() does not set the running flag.
    return std::any_of(d->levels.begin(), d->levels.end(), [](const Private::Level& l) { return l.running; });
}

QList<TGIS_RenderError> TGIS_ViewerWnd::LastRenderErrors() const
{
    return d->lastErrors;
}

// ---------------------------------------------------------------- modes

TGIS_ViewerMode TGIS_ViewerWnd::Mode() const
{
    return d->mode;
}

void TGIS_ViewerWnd::SetMode(TGIS_ViewerMode mode)
{
    if (mode == d->mode)
        return;
    // Must come before the mode changes, since tool() looks up by mode. A drag in progress is
    // cancelled here and its hold released.
    d->tool().Deactivate();
    d->mode = mode;
    d->tool().Activate();
    switch (mode) {
    case TGIS_ViewerMode::Drag: setCursor(Qt::OpenHandCursor); break;
    case TGIS_ViewerMode::Zoom:
    case TGIS_ViewerMode::ZoomEx:
    case TGIS_ViewerMode::Edit: setCursor(Qt::CrossCursor); break;
    default: unsetCursor(); break;
    }
    update();
}

QMenu* TGIS_ViewerWnd::PopupMenu() const
{
    return d->popup;
}

void TGIS_ViewerWnd::SetPopupMenu(QMenu* menu)
{
    d->popup = menu;
}

bool TGIS_ViewerWnd::AutoPopup() const
{
    return d->autoPopup;
}

void TGIS_ViewerWnd::SetAutoPopup(bool on)
{
    d->autoPopup = on;
}

IGIS_Editor* TGIS_ViewerWnd::Editor() const
{
    return d->editor.get();
}

void TGIS_ViewerWnd::SetEditor(std::unique_ptr<IGIS_Editor> editor)
{
    d->editor = std::move(editor);
    update();
}

// ---------------------------------------------------------------- busy

void TGIS_ViewerWnd::BusyPrepare(const QString& text)
{
    // Calls may nest: the outermost one sets up the display and the pump, and inner ones replace
    // the text and restart the progress.
    if (d->busyLevel++ == 0) {
        if (!d->busyDisplay) {
            d->busyDisplay = new GisBusyDisplay(this);
            connect(d->busyDisplay, &GisBusyDisplay::CancelRequested, this, [this] {
                if (d->pump)
                    d->pump->Cancel();
            });
        }
        // A new pump for each busy period, so a cancel from the last one does not carry over.
        d->pump = std::make_unique<GisEventPump>();
        d->pump->Allow(d->busyDisplay);
        // Makes the first BusyShake() process events at once.
        d->sincePump.invalidate();
    }
    d->busyDisplay->SetText(text);
    d->busyDisplay->SetProgress(0, 0);
    d->busyDisplay->Place();
    d->busyDisplay->show();
}

bool TGIS_ViewerWnd::BusyShake(qint64 position, qint64 end)
{
    if (d->busyLevel == 0)
        return false;
    d->busyDisplay->SetProgress(position, end);
    Q_EMIT Busy(position, end);
    // A tight loop may call this thousands of times. The clock restarts after the pumping, so at
    // least 30 ms of work lie between two rounds.
    if (!d->sincePump.isValid() || d->sincePump.elapsed() >= kPumpIntervalMs) {
        d->pump->Pump();
        d->sincePump.start();
    }
    // True reports the user's cancel; stopping the work is up to the caller.
    return d->pump && d->pump->Cancelled();
}

void TGIS_ViewerWnd::BusyRelease()
{
    if (d->busyLevel == 0)
        return;
    if (--d->busyLevel > 0)
        return;
    // Reached by the outermost release. The display is hidden and kept for the next period, and
    // the pair -1, -1 tells handlers that the work has ended.
    d->pump.reset();
    d->busyDisplay->hide();
    Q_EMIT Busy(-1, -1);
}

bool TGIS_ViewerWnd::IsBusy() const
{
    return d->busyLevel > 0;
}

// ---------------------------------------------------------------- output

QImage TGIS_ViewerWnd::RenderToImage(const QSize& size, double dpi, const TGIS_Extent& extent, bool paintExtra)
{
    if (size.isEmpty())
        return QImage();
    d->syncSize();
    // An empty extent asks for what the viewer shows now, before rotation.
    const TGIS_Extent want = extent.isEmpty() ? d->view.UnrotatedExtent() : extent;
    GisViewport v(size, d->view.Center(), d->view.Zoom());
    // Fitted before the rotation is set, to match an unrotated extent. This viewport does not pass
    // through applyView(), so neither the restriction nor the viewer's own view plays a part.
    v.FitExtent(want);
    v.SetRotation(d->view.Rotation());
    std::unique_ptr<GisRenderJob> job = RenderJobFor(v, dpi > 0 ? dpi : 96.0);
    const GisRenderSettings& s = job->Settings();
    const bool wasPainting = d->painting;
    d->painting = true;
    GisRenderResult r = job->Render();
    d->report(r.Errors);
    if (paintExtra && !r.Image.isNull()) {
        // The painter lives in this block so that it has ended before the image is returned.
        QPainter p(&r.Image);
        p.setRenderHint(QPainter::Antialiasing, true);
        TGIS_Renderer renderer(p, v, s.Dpi);
        Q_EMIT PaintExtra(renderer);
    }
    d->painting = wasPainting;
    return r.Image;
}

std::unique_ptr<GisRenderJob> TGIS_ViewerWnd::RenderJobFor(const GisViewport& view, double dpi)
{
    GisRenderSettings s = d->settings(view, dpi);
    // A single picture has nothing below it, so it gets the background colour that the levels
    // leave out.
    s.Background = d->background;
    auto job = std::make_unique<GisRenderJob>(s);
    // The selection level is left out: vector layers other than basemaps bring their selection
    // with the Both pass.
    for (int band : {BandBase, BandMap, BandTop})
        for (TGIS_Layer* l : d->levelLayers(band))
            job->AddLayer(*l, l->IsVector() && !l->IsBasemap() ? GisRenderPass::Both : GisRenderPass::Layer);
    return job;
}

void TGIS_ViewerWnd::CopyToClipboard()
{
    // The levels are finished first, or the copy could show stale images. grab() runs paintEvent,
    // so extra drawing, tool and editor are in the picture too.
    Update();
    QGuiApplication::clipboard()->setImage(grab().toImage());
}

// ---------------------------------------------------------------- events

void TGIS_ViewerWnd::paintEvent(QPaintEvent*)
{
    d->syncSize();
    const bool wasPainting = d->painting;
    d->painting = true;
    QPainter p(this);
    // Painted from bottom to top: background, levels, PaintExtra handlers, the tool's marks, and
    // the editor last.
    p.fillRect(rect(), GisToQColor(d->background));
    d->paintLevels(p);
    p.setRenderHint(QPainter::Antialiasing, true);
    {
        // Logical pixels and 96 dpi here, unlike the levels, because the widget's painter applies
        // the device ratio itself.
        TGIS_Renderer renderer(p, d->view, 96.0);
        Q_EMIT PaintExtra(renderer);
    }
    // A handler may have left a transform behind; the tool paints in plain widget pixels.
    p.resetTransform();
    d->tool().Paint(p);
    if (d->editor) {
        p.resetTransform();
        TGIS_Renderer renderer(p, d->view, 96.0);
        d->editor->Paint(renderer);
    }
    d->painting = wasPainting;
    d->tracePaint();
}

void TGIS_ViewerWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The new size is taken with centre and zoom kept; an extent still waiting is then fitted to
    // it.
    d->syncSize();
    d->fitPending();
    if (d->busyDisplay && d->busyDisplay->isVisible())
        d->busyDisplay->Place();
}

void TGIS_ViewerWnd::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The layout has given the control its size by now.
    d->fitPending();
}

void TGIS_ViewerWnd::mousePressEvent(QMouseEvent* event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const QPoint p = event->position().toPoint();
    if (!d->tool().Press(*event))
        Q_EMIT MouseDown(event->button(), event->modifiers(), p.x(), p.y());
    event->accept();
}

void TGIS_ViewerWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!d->tool().Move(*event))
        Q_EMIT MouseMove(event->modifiers(), p.x(), p.y());
    event->accept();
}

void TGIS_ViewerWnd::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool used = d->tool().Release(*event);
    bool open = false;
    if (!used && event->button() == Qt::RightButton && d->popup && d->autoPopup) {
        bool vetoed = false;
        // The handler can refuse the menu, or fill it just in time.
        Q_EMIT ContextPopup(p, vetoed);
        open = !vetoed;
    }
    if (!used)
        Q_EMIT MouseUp(event->button(), event->modifiers(), p.x(), p.y());
    // Opened last, after MouseUp has been handled. The menu is tested again because a handler may
    // have removed it.
    if (open && d->popup)
        d->popup->popup(mapToGlobal(p));
    event->accept();
}

void TGIS_ViewerWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!d->tool().DoubleClick(*event)) {
        Q_EMIT DblClick(event->button(), event->modifiers(), p.x(), p.y());
        // Qt sends the second press of a double click as this event, so it is passed on as a press
        // too. Handlers then see a MouseDown for the MouseUp that follows.
        if (!d->tool().Press(*event))
            Q_EMIT MouseDown(event->button(), event->modifiers(), p.x(), p.y());
    }
    event->accept();
}

void TGIS_ViewerWnd::wheelEvent(QWheelEvent* event)
{
    bool handled = false;
    Q_EMIT MouseWheel(event->angleDelta().y(), event->modifiers(), event->position().toPoint(), handled);
    // The viewer does nothing with the wheel itself; a turn that no handler takes goes on to the
    // parent widget.
    event->setAccepted(handled);
}

void TGIS_ViewerWnd::keyPressEvent(QKeyEvent* event)
{
    if (d->tool().Key(*event)) {
        event->accept();
        return;
    }
    Q_EMIT KeyDown(event->key(), event->modifiers());
    // One KeyPress for each character typed; keys without text, such as the arrows, raise KeyDown
    // alone.
    for (QChar c : event->text()) {
        QChar k = c;
        Q_EMIT KeyPress(k);
    }
    event->accept();
}

void TGIS_ViewerWnd::keyReleaseEvent(QKeyEvent* event)
{
    // Releases go straight to the handlers, since tools have no say in them.
    Q_EMIT KeyUp(event->key(), event->modifiers());
    event->accept();
}

bool TGIS_ViewerWnd::event(QEvent* event)
{
    // Tab belongs to the map's handlers, not to focus moving.
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            keyPressEvent(k);
            return true;
        }
    }
    return QWidget::event(event);
}
