#include "kernel/GisRenderJob.h"

#include "kernel/GisLayer.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisRenderer.h"
#include "kernel/GisVectorDraw.h"

#include <QPainter>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>

namespace {

// WGS84 equatorial radius: the length of a degree where the scale of a
// geographic map is quoted.
constexpr double kMetresPerDegree = 6378137.0 * std::numbers::pi / 180.0;
constexpr double kMetresPerInch = 0.0254;
// A band is at least this many rows high.
constexpr int kMinBandRows = 64;
// Threads the drawing of one layer takes at most within itself: a million
// markers are laid in about half the time on two to four, and more help
// little (walking the shapes, on the drawing's own thread, is the rest).
constexpr int kLayThreads = 4;

// Image memory handed back when the last image on it goes, for the next
// drawing of the same size: a screen-sized drawing then neither asks the
// system for fresh pages nor gives them back each time. A block starts with
// its size; the pixels follow at kHeader.
class ImagePool {
public:
    static ImagePool& Instance()
    {
        static ImagePool pool;
        return pool;
    }
    ~ImagePool()
    {
        const std::lock_guard<std::mutex> hold(m_mutex);
        s_alive = false;
        for (uchar* b : m_free)
            std::free(b);
    }

    // A new image; its contents are undefined.
    QImage Take(const QSize& size)
    {
        const qsizetype stride = qsizetype(size.width()) * 4;
        const size_t bytes = size_t(stride) * size_t(size.height());
        uchar* block = nullptr;
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            const auto it = std::find_if(m_free.begin(), m_free.end(), [&](uchar* b) { return sizeOf(b) == bytes; });
            if (it != m_free.end()) {
                block = *it;
                m_free.erase(it);
            }
        }
        if (!block) {
            block = static_cast<uchar*>(std::malloc(kHeader + bytes));
            if (!block)
                return QImage(size, QImage::Format_ARGB32_Premultiplied);
            std::memcpy(block, &bytes, sizeof bytes);
        }
        return QImage(block + kHeader, size.width(), size.height(), stride, QImage::Format_ARGB32_Premultiplied,
                      &ImagePool::release, block);
    }

private:
    static constexpr size_t kHeader = 64;
    static constexpr size_t kKept = 6;

    static size_t sizeOf(const uchar* block)
    {
        size_t bytes = 0;
        std::memcpy(&bytes, block, sizeof bytes);
        return bytes;
    }

    static void release(void* info)
    {
        auto* block = static_cast<uchar*>(info);
        if (s_alive) {
            ImagePool& pool = Instance();
            const std::lock_guard<std::mutex> hold(pool.m_mutex);
            if (s_alive && pool.m_free.size() < kKept) {
                pool.m_free.push_back(block);
                return;
            }
        }
        std::free(block);
    }

    static inline std::atomic<bool> s_alive{true};
    std::mutex m_mutex;
    std::vector<uchar*> m_free;
};

void addError(QList<TGIS_RenderError>* errors, const QString& layer, const QString& message)
{
    if (!errors || message.isEmpty())
        return;
    const TGIS_RenderError e{layer, message};
    if (!errors->contains(e))
        errors->append(e);
}

} // namespace

GisRenderJob::GisRenderJob(const GisRenderSettings& settings) : m_settings(settings) {}

GisRenderJob::~GisRenderJob() = default;

double GisRenderJob::UnitMetres(const TGIS_CSCoordinateSystem* cs)
{
    return cs && cs->IsGeographic() ? kMetresPerDegree : 1.0;
}

double GisRenderJob::ScaleOf(const GisViewport& view, double dpi, double unitMetres)
{
    if (view.Zoom() <= 0.0 || dpi <= 0.0 || unitMetres <= 0.0)
        return 0.0;
    const double groundPerPixel = unitMetres / view.Zoom();
    const double paperPerPixel = kMetresPerInch / dpi;
    return paperPerPixel / groundPerPixel;
}

void GisRenderJob::AddLayer(const TGIS_Layer& layer, GisRenderPass pass)
{
    if (!layer.Active())
        return;
    std::unique_ptr<GisDrawItem> item;
    if (const auto* vector = dynamic_cast<const TGIS_LayerVector*>(&layer))
        item = std::make_unique<GisVectorDrawItem>(*vector, m_settings);
    else if (const auto* pixel = dynamic_cast<const TGIS_LayerPixel*>(&layer))
        item = GisPixelDrawItem(*pixel, m_settings);
    else if (const auto* cloud = dynamic_cast<const TGIS_LayerLAS*>(&layer))
        item = cloud->DrawItem(m_settings);
    if (!item) {
        // A compound layer is drawn as its sub-layers, in their order.
        for (const TGIS_Layer* sub : layer.SubLayers())
            AddLayer(*sub, pass);
        return;
    }
    item->LayerName = layer.Name();
    item->Opacity = layer.Transparency();
    m_items.push_back({std::move(item), pass});
}

bool GisRenderJob::HasSelection() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const Entry& e) {
        return (int(e.Pass) & int(GisRenderPass::Selection)) && e.Item->HasSelection();
    });
}

GisDrawContext GisRenderJob::context(const std::atomic<bool>* cancel) const
{
    GisDrawContext ctx;
    ctx.View = m_settings.View;
    ctx.Dpi = m_settings.Dpi > 0 ? m_settings.Dpi : 96.0;
    ctx.CS = m_settings.CS;
    ctx.Selection = m_settings.Selection;
    ctx.UnitMetres = UnitMetres(m_settings.CS.get());
    ctx.ScreenZoom = ctx.View.Zoom() * 96.0 / ctx.Dpi;
    ctx.Scale = ScaleOf(ctx.View, ctx.Dpi, ctx.UnitMetres);
    ctx.Cancel = cancel;
    ctx.Threads = bandsFor(ctx.View.Size().height()) > 1 ? 1 : std::clamp(QThread::idealThreadCount(), 1, kLayThreads);
    return ctx;
}

void GisRenderJob::Draw(QPainter& painter, const std::atomic<bool>* cancel, QList<TGIS_RenderError>* errors) const
{
    draw(painter, cancel, errors, Scratch());
}

bool GisRenderJob::drawsApart() const
{
    if (m_settings.Selection.Transparency > 0 && m_settings.Selection.Transparency < 100 && HasSelection())
        return true;
    return std::any_of(m_items.begin(), m_items.end(), [](const Entry& e) {
        return (int(e.Pass) & int(GisRenderPass::Layer)) && e.Item->Opacity > 0 && e.Item->Opacity < 100;
    });
}

void GisRenderJob::draw(QPainter& painter, const std::atomic<bool>* cancel, QList<TGIS_RenderError>* errors,
                        const Scratch& scratch) const
{
    const GisDrawContext ctx = context(cancel);
    const QSize size = ctx.View.Size();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // A layer with its own opacity is drawn apart and laid on as a whole, so
    // its shapes do not show through one another.
    auto drawApart = [&](int opacity, auto&& draw) {
        if (opacity >= 100) {
            draw(painter);
            return;
        }
        if (scratch.Bits) {
            // A band: on its own rows of the image the bands share, clipped
            // as the band is (an image of the view's size, so the painter
            // lays lines and dashes as on one image of the whole view).
            const QRect rows = painter.clipBoundingRect().toAlignedRect() & QRect(QPoint(0, 0), size);
            if (rows.isEmpty())
                return;
            QImage tmp(scratch.Bits, size.width(), size.height(), scratch.BytesPerLine,
                       QImage::Format_ARGB32_Premultiplied);
            for (int y = rows.top(); y <= rows.bottom(); ++y)
                std::memset(tmp.scanLine(y) + qsizetype(rows.left()) * 4, 0, size_t(rows.width()) * 4);
            {
                QPainter tp(&tmp);
                tp.setRenderHints(painter.renderHints());
                tp.setClipRect(rows);
                draw(tp);
            }
            painter.save();
            painter.setOpacity(opacity / 100.0);
            painter.drawImage(rows.topLeft(), tmp, rows);
            painter.restore();
            return;
        }
        QImage tmp(size, QImage::Format_ARGB32_Premultiplied);
        tmp.fill(Qt::transparent);
        {
            QPainter tp(&tmp);
            tp.setRenderHints(painter.renderHints());
            draw(tp);
        }
        painter.save();
        painter.setOpacity(opacity / 100.0);
        painter.drawImage(QPointF(0, 0), tmp);
        painter.restore();
    };

    bool anySelection = false;
    for (const Entry& e : m_items) {
        if (ctx.Cancelled())
            return;
        if ((int(e.Pass) & int(GisRenderPass::Selection)) && e.Item->HasSelection())
            anySelection = true;
        if (!(int(e.Pass) & int(GisRenderPass::Layer)) || e.Item->Opacity <= 0)
            continue;
        QString error;
        drawApart(e.Item->Opacity, [&](QPainter& p) { e.Item->Draw(p, ctx, GisRenderPass::Layer, &error); });
        addError(errors, e.Item->LayerName, error);
    }
    if (!anySelection || ctx.Cancelled() || ctx.Selection.Transparency <= 0)
        return;
    drawApart(ctx.Selection.Transparency, [&](QPainter& p) {
        for (const Entry& e : m_items) {
            if (ctx.Cancelled())
                return;
            if (!(int(e.Pass) & int(GisRenderPass::Selection)) || !e.Item->HasSelection())
                continue;
            QString error;
            e.Item->Draw(p, ctx, GisRenderPass::Selection, &error);
            addError(errors, e.Item->LayerName, error);
        }
    });
}

int GisRenderJob::bandsFor(int rows) const
{
    if (m_settings.Threads <= 1)
        return 1;
    for (const Entry& e : m_items)
        if (!e.Item->Splittable())
            return 1;
    return std::clamp(std::min(m_settings.Threads, rows / kMinBandRows), 1, 64);
}

GisRenderResult GisRenderJob::Render(const std::atomic<bool>* cancel) const
{
    GisRenderResult r;
    const QSize size = m_settings.View.Size();
    if (size.isEmpty())
        return r;
    r.Image = ImagePool::Instance().Take(size);
    const double dpi = m_settings.Dpi > 0 ? m_settings.Dpi : 96.0;
    r.Image.setDotsPerMeterX(int(std::lround(dpi / kMetresPerInch)));
    r.Image.setDotsPerMeterY(int(std::lround(dpi / kMetresPerInch)));
    r.Image.fill(GisToQColor(m_settings.Background));
    const int bands = bandsFor(size.height());
    if (bands <= 1) {
        QPainter p(&r.Image);
        Draw(p, cancel, &r.Errors);
    } else {
        // Every band is drawn on the whole view's image, by a painter of its
        // own (on an image object of its own over the same memory) clipped to
        // the band's rows. The painter lays lines and dashes by the edges of
        // its image, so on the one image they come out as in one drawing.
        uchar* bits = r.Image.bits();
        const qsizetype stride = r.Image.bytesPerLine();
        QImage apart;
        Scratch scratch;
        if (drawsApart()) {
            apart = ImagePool::Instance().Take(size);
            scratch = {apart.bits(), apart.bytesPerLine()};
        }
        std::vector<QList<TGIS_RenderError>> errors(static_cast<size_t>(bands));
        auto drawBand = [&](int i) {
            const int top = size.height() * i / bands;
            const int bottom = size.height() * (i + 1) / bands;
            QImage whole(bits, size.width(), size.height(), stride, r.Image.format());
            whole.setDotsPerMeterX(r.Image.dotsPerMeterX());
            whole.setDotsPerMeterY(r.Image.dotsPerMeterY());
            QPainter p(&whole);
            p.setClipRect(QRect(0, top, size.width(), bottom - top));
            draw(p, cancel, &errors[size_t(i)], scratch);
        };
        std::vector<std::thread> workers;
        workers.reserve(size_t(bands - 1));
        int started = 1;
        try {
            for (; started < bands; ++started)
                workers.emplace_back(drawBand, started);
        } catch (const std::system_error&) {
            // No more threads to be had: the bands without one are drawn here.
        }
        drawBand(0);
        for (int i = started; i < bands; ++i)
            drawBand(i);
        for (std::thread& t : workers)
            t.join();
        for (const QList<TGIS_RenderError>& list : errors)
            for (const TGIS_RenderError& e : list)
                addError(&r.Errors, e.Layer, e.Message);
    }
    r.Cancelled = cancel && cancel->load();
    return r;
}

QFuture<GisRenderResult> GisRenderJob::Start(std::shared_ptr<const GisRenderJob> job,
                                             std::shared_ptr<std::atomic<bool>> cancel)
{
    return QtConcurrent::run([job = std::move(job), cancel = std::move(cancel)]() mutable {
        GisRenderResult r = job->Render(cancel.get());
        // Its layers' snapshots go before the result is given: a caller that
        // has waited for it knows that no drawing holds them.
        job.reset();
        return r;
    });
}
