#include "kernel/GisMarkerStamps.h"

#include <QPainter>
#include <QRegion>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Larger markers are few on a screen; they are drawn the usual way.
constexpr double kMaxStampPixels = 160.0;
// Places within a pixel, across and down: a stamp sits within 1/16 pixel of the exact place.
constexpr int kPlaces = 8;
// Looks kept at once; a layer whose every shape has its own look starts over past this.
constexpr int kMaxLooks = 512;
// Stamp memory kept over looks; within one look it is bounded by the places and the largest stamp.
constexpr qsizetype kMaxBytes = 32 << 20;
// Stamps laid together, and the rows of a strip: a strip of a wide screen
// image is about 120 KB, which the cache holds while its stamps are laid.
constexpr size_t kBatch = 16384;
constexpr int kStripRows = 16;
// A batch of fewer stamps is laid on the drawing's own thread: starting the
// others would cost more than they save.
constexpr size_t kSharedBatch = 4096;

// x * a / 255 per channel of a premultiplied pixel, rounded as the painter rounds.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// The nearest place to a place in [0, kPlaces), a half going up: what
// std::lround gives there, without a call per point (v - r is exact).
inline int nearestPlace(double v)
{
    const int r = int(v);
    return v - r >= 0.5 ? r + 1 : r;
}

inline quint64 mix(quint64 h, quint64 v)
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

quint64 bitsOf(double d)
{
    quint64 v;
    std::memcpy(&v, &d, sizeof v);
    return v;
}

quint64 keyOf(const GisMarkerLook& l)
{
    quint64 h = 1469598103934665603ull;
    if (!l.Picture) {
        h = mix(h, quint64(l.Path.elementCount()));
        for (int i = 0; i < l.Path.elementCount(); ++i) {
            const QPainterPath::Element e = l.Path.elementAt(i);
            h = mix(h, bitsOf(e.x));
            h = mix(h, bitsOf(e.y));
            h = mix(h, quint64(e.type));
        }
        h = mix(h, quint64(l.Path.fillRule()));
    }
    h = mix(h, quint64(quintptr(l.Picture)));
    h = mix(h, bitsOf(l.PictureRect.x()));
    h = mix(h, bitsOf(l.PictureRect.y()));
    h = mix(h, bitsOf(l.PictureRect.width()));
    h = mix(h, bitsOf(l.PictureRect.height()));
    h = mix(h, bitsOf(l.Degrees));
    h = mix(h, quint64(l.Brush.style()));
    h = mix(h, quint64(l.Brush.color().rgba64()));
    h = mix(h, quint64(l.Pen.style()));
    h = mix(h, quint64(l.Pen.color().rgba64()));
    h = mix(h, bitsOf(l.Pen.widthF()));
    h = mix(h, quint64(l.Pen.isCosmetic()));
    h = mix(h, quint64(l.Pen.capStyle()) * 31 + quint64(l.Pen.joinStyle()));
    return h;
}

} // namespace

// The threads that lay the strips of a batch beside the drawing's own. A
// batch is given out as a number: its strips are taken one by one, each by
// one thread, through a count that carries the batch's number, so a helper
// late from one batch can never take a strip of the next.
struct GisMarkerStamps::Helpers {
    std::mutex mutex;
    std::condition_variable wake; // for the helpers: a batch, or the end
    std::condition_variable done; // for the owner: the batch's last strip laid
    std::vector<std::thread> threads;
    quint32 batch = 0; // the last batch given out (under the mutex)
    int strips = 0;    // its strips (under the mutex)
    bool stop = false;
    bool out = false;  // a batch given out that the owner has not seen laid (the owner's)
    std::atomic<quint64> next{0}; // the batch's number, then its next strip
    std::atomic<int> laid{0};     // strips of the batch laid

    // Lays strips of the batch until none is left to take.
    void take(GisMarkerStamps& owner, quint32 mine, int count)
    {
        quint64 v = next.load(std::memory_order_acquire);
        for (;;) {
            if (quint32(v >> 32) != mine || int(quint32(v)) >= count)
                return;
            if (!next.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire))
                continue;
            owner.layStrip(int(quint32(v)));
            if (laid.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                const std::lock_guard<std::mutex> hold(mutex);
                done.notify_all();
            }
            v = next.load(std::memory_order_acquire);
        }
    }

    void run(GisMarkerStamps& owner)
    {
        quint32 seen = 0;
        for (;;) {
            int count = 0;
            {
                std::unique_lock<std::mutex> hold(mutex);
                wake.wait(hold, [&] { return stop || batch != seen; });
                if (stop)
                    return;
                seen = batch;
                count = strips;
            }
            take(owner, seen, count);
        }
    }
};

GisMarkerStamps::GisMarkerStamps() = default;

GisMarkerStamps::~GisMarkerStamps()
{
    Flush();
    if (!m_helpers)
        return;
    {
        const std::lock_guard<std::mutex> hold(m_helpers->mutex);
        m_helpers->stop = true;
    }
    m_helpers->wake.notify_all();
    for (std::thread& t : m_helpers->threads)
        t.join();
}

bool GisMarkerStamps::Begin(QPainter& painter, const QSize& view)
{
    Flush();
    m_painter = nullptr;
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || image->devicePixelRatio() != 1.0)
        return false;
    const QTransform& t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return false;
    // The stamps go on the part of the image a clip of whole pixels leaves
    // (a band of a split drawing is one), or on all of it.
    QRect target = image->rect();
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        const QRectF bounds = painter.clipBoundingRect();
        if (clip.rectCount() != 1 || QRectF(clip.boundingRect()) != bounds)
            return false;
        target &= clip.boundingRect().translated(int(t.dx()), int(t.dy()));
        if (target.isEmpty())
            return false;
    }
    m_painter = &painter;
    // The painter detached the image when it began; this is the memory it draws into.
    m_bytesPerLine = image->bytesPerLine();
    m_bits = const_cast<uchar*>(image->constBits()) + target.top() * m_bytesPerLine + target.left() * 4;
    m_width = target.width();
    m_height = target.height();
    m_dx = int(t.dx()) - target.left();
    m_dy = int(t.dy()) - target.top();
    m_hints = painter.renderHints();
    m_view = view;
    return true;
}

bool GisMarkerStamps::SetLook(const GisMarkerLook& look)
{
    ++m_generation;
    if (!m_painter || (look.Path.isEmpty() && !look.Picture))
        return false;
    // Pattern brushes follow the painter's moves and turns, so they sit on the
    // marker like its outline does; pictures and gradients are not taken.
    const Qt::BrushStyle bs = look.Brush.style();
    if (bs > Qt::DiagCrossPattern)
        return false;
    if (look.Pen.style() != Qt::NoPen && look.Pen.style() != Qt::SolidLine)
        return false;
    QRectF bounds = look.Picture ? look.PictureRect : look.Path.controlPointRect();
    bounds = QTransform().rotate(look.Degrees).mapRect(bounds);
    const double pen = look.Pen.style() == Qt::NoPen ? 0.0 : std::max(1.0, look.Pen.widthF());
    if (std::max(bounds.width(), bounds.height()) + pen > kMaxStampPixels)
        return false;
    // Room for the pen, the antialiased edge and the places within a pixel.
    const double m = pen / 2.0 + 2.0;
    bounds.adjust(-m, -m, m + 1.0, m + 1.0);
    m_box = QRect(QPoint(int(std::floor(bounds.left())), int(std::floor(bounds.top()))),
                  QPoint(int(std::ceil(bounds.right())), int(std::ceil(bounds.bottom()))));
    // Where a point's place may lie for its stamp to reach the target: the
    // box's edges past the target, with a pixel to spare for the rounding (the
    // exact test follows in Stamp); never past what the pixel math takes.
    m_reach = QRectF(QPointF(std::max(-1e9, double(-m_dx - m_box.right() - 2)),
                             std::max(-1e9, double(-m_dy - m_box.bottom() - 2))),
                     QPointF(std::min(1e9, double(m_width - m_dx - m_box.left() + 2)),
                             std::min(1e9, double(m_height - m_dy - m_box.top() + 2))));
    m_look = look;
    m_lookKey = keyOf(look);
    if ((m_cache.size() >= kMaxLooks || m_bytes > kMaxBytes) && !m_cache.contains(m_lookKey)) {
        Flush(); // the stamps waiting are among those that go
        m_cache.clear();
        m_bytes = 0;
    }
    m_stamps = &m_cache[m_lookKey];
    if (m_stamps->empty())
        m_stamps->resize(kPlaces * kPlaces);
    // Only points on these view rows reach the target (a band of the view
    // needs only its own rows and a stamp's height around them).
    const int top = std::max(0, -m_dy - m_box.bottom());
    const int bottom = std::min(m_view.height(), m_height - m_dy - m_box.top());
    m_lastTop = top;
    m_lastRows = std::max(0, bottom - top);
    const size_t words = (size_t(std::max(0, m_view.width())) * size_t(m_lastRows) + 63) / 64;
    if (m_taken.size() < words)
        m_taken.resize(words, 0); // the marks of the generation before go at its first point
    return true;
}

const GisMarkerStamps::StampImage& GisMarkerStamps::stampFor(int qx, int qy)
{
    StampImage& st = (*m_stamps)[size_t(qy * kPlaces + qx)];
    if (!st.Image.isNull())
        return st;
    QImage& img = st.Image;
    img = QImage(m_box.size(), QImage::Format_ARGB32_Premultiplied);
    m_bytes += img.sizeInBytes();
    img.fill(Qt::transparent);
    {
        QPainter sp(&img);
        sp.setRenderHints(m_hints);
        sp.translate(-m_box.left() + double(qx) / kPlaces, -m_box.top() + double(qy) / kPlaces);
        if (m_look.Degrees != 0.0)
            sp.rotate(m_look.Degrees);
        if (m_look.Picture) {
            sp.drawImage(m_look.PictureRect, *m_look.Picture);
        } else {
            sp.setBrush(m_look.Brush);
            sp.setPen(m_look.Pen);
            sp.drawPath(m_look.Path);
        }
    }
    for (int r = 0; r < img.height(); ++r) {
        const auto* row = reinterpret_cast<const quint32*>(img.constScanLine(r));
        int c = 0;
        while (c < img.width()) {
            const quint32 a = row[c] >> 24;
            if (a == 0) {
                ++c;
                continue;
            }
            const bool opaque = a == 255;
            int e = c + 1;
            while (e < img.width() && (row[e] >> 24) != 0 && ((row[e] >> 24) == 255) == opaque)
                ++e;
            st.Runs.push_back({qint16(r), qint16(c), qint16(e - c), opaque});
            c = e;
        }
    }
    st.Bits = img.constBits();
    st.BytesPerLine = img.bytesPerLine();
    return st;
}

void GisMarkerStamps::Stamp(const QPointF& at)
{
    // Places are taken in view pixels, so that a drawing in parts (bands of the
    // view on several threads) decides every point as the whole drawing does.
    const double x = at.x(), y = at.y();
    // Far from the target (a point of another band): left at once, before any rounding.
    if (!(x > m_reach.left() && x < m_reach.right() && y > m_reach.top() && y < m_reach.bottom()))
        return;
    int ix = int(std::floor(x)), iy = int(std::floor(y));
    int qx = nearestPlace((x - ix) * kPlaces), qy = nearestPlace((y - iy) * kPlaces);
    if (qx == kPlaces) {
        qx = 0;
        ++ix;
    }
    if (qy == kPlaces) {
        qy = 0;
        ++iy;
    }
    // A stamp that misses the target (another band's point) is left before
    // the pixel's mark: every point of that pixel misses it as well.
    const int x0 = ix + m_dx + m_box.left(), y0 = iy + m_dy + m_box.top();
    if (x0 >= m_width || y0 >= m_height || x0 + m_box.width() <= 0 || y0 + m_box.height() <= 0)
        return;
    if (ix >= 0 && iy >= m_lastTop && ix < m_view.width() && iy < m_lastTop + m_lastRows) {
        if (m_takenGeneration != m_generation) {
            if (m_takenWords.size() * 8 > m_taken.size()) {
                std::fill(m_taken.begin(), m_taken.end(), 0);
            } else {
                for (quint32 w : m_takenWords)
                    m_taken[w] = 0;
            }
            m_takenWords.clear();
            m_takenGeneration = m_generation;
        }
        const size_t bit = size_t(iy - m_lastTop) * size_t(m_view.width()) + size_t(ix);
        quint64& word = m_taken[bit / 64];
        const quint64 mask = quint64(1) << (bit % 64);
        if (word & mask)
            return;
        if (word == 0 && m_takenWords.size() * 8 <= m_taken.size())
            m_takenWords.push_back(quint32(bit / 64));
        word |= mask;
    }
    const StampImage& stamp = stampFor(qx, qy);
    if (stamp.Runs.empty())
        return;
    if (m_waiting.capacity() < kBatch)
        m_waiting.reserve(kBatch); // a batch's room at once, not grown step by step
    m_waiting.push_back({&stamp, x0, y0});
    if (m_waiting.size() >= kBatch && !handOver())
        Flush();
}

int GisMarkerStamps::sortWaiting()
{
    // Each stamp under every strip its rows reach, in the order they came (a counting sort).
    const int strips = (m_height + kStripRows - 1) / kStripRows;
    m_stripEnds.assign(size_t(strips) + 1, 0);
    auto span = [this](const Waiting& w, int& first, int& last) {
        const int top = std::max(0, w.Y0);
        const int bottom = std::min(m_height, w.Y0 + w.Stamp->Image.height());
        first = top / kStripRows;
        last = (bottom - 1) / kStripRows;
    };
    for (const Waiting& w : m_waiting) {
        int first = 0, last = 0;
        span(w, first, last);
        for (int k = first; k <= last; ++k)
            ++m_stripEnds[size_t(k) + 1];
    }
    for (size_t k = 1; k < m_stripEnds.size(); ++k)
        m_stripEnds[k] += m_stripEnds[k - 1];
    m_byStrip.resize(m_stripEnds.back());
    std::vector<quint32> fill(m_stripEnds.begin(), m_stripEnds.end() - 1);
    for (const Waiting& w : m_waiting) {
        int first = 0, last = 0;
        span(w, first, last);
        for (int k = first; k <= last; ++k)
            m_byStrip[fill[size_t(k)]++] = w;
    }
    m_waiting.clear();
    return strips;
}

// Strips share no pixel: each is laid whole by one thread, its stamps in
// their order, so the picture is the same on any number of threads.
void GisMarkerStamps::layStrip(int k)
{
    const int from = k * kStripRows, to = std::min(m_height, from + kStripRows);
    for (quint32 at = m_stripEnds[size_t(k)]; at < m_stripEnds[size_t(k) + 1]; ++at) {
        const Waiting& w = m_byStrip[at];
        lay(*w.Stamp, w.X0, w.Y0, from, to);
    }
}

bool GisMarkerStamps::handOver()
{
    if (m_threads <= 1 || m_waiting.size() < kSharedBatch || m_height <= kStripRows)
        return false;
    if (!m_helpers) {
        m_helpers = std::make_unique<Helpers>();
        try {
            for (int t = 1; t < m_threads; ++t)
                m_helpers->threads.emplace_back([h = m_helpers.get(), this] { h->run(*this); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started lay the batches.
        }
    }
    if (m_helpers->threads.empty())
        return false;
    finishBatch(); // the strips are laid in the order of the batches
    const int strips = sortWaiting();
    Helpers& h = *m_helpers;
    {
        const std::lock_guard<std::mutex> hold(h.mutex);
        ++h.batch;
        h.strips = strips;
        h.laid.store(0, std::memory_order_relaxed);
        h.next.store(quint64(h.batch) << 32, std::memory_order_release);
        h.out = true;
    }
    h.wake.notify_all();
    return true;
}

void GisMarkerStamps::finishBatch()
{
    if (!m_helpers || !m_helpers->out)
        return;
    Helpers& h = *m_helpers;
    quint32 batch = 0;
    int strips = 0;
    {
        const std::lock_guard<std::mutex> hold(h.mutex);
        batch = h.batch;
        strips = h.strips;
    }
    h.take(*this, batch, strips);
    std::unique_lock<std::mutex> hold(h.mutex);
    h.done.wait(hold, [&] { return h.laid.load(std::memory_order_acquire) == strips; });
    h.out = false;
}

void GisMarkerStamps::Flush()
{
    if (m_waiting.size() > 1 && handOver()) {
        finishBatch();
        return;
    }
    finishBatch();
    if (m_waiting.empty())
        return;
    if (m_waiting.size() == 1) {
        const Waiting& w = m_waiting.front();
        lay(*w.Stamp, w.X0, w.Y0, 0, m_height);
        m_waiting.clear();
        return;
    }
    const int strips = sortWaiting();
    for (int k = 0; k < strips; ++k)
        layStrip(k);
}

void GisMarkerStamps::lay(const StampImage& stamp, int x0, int y0, int rowFrom, int rowTo)
{
    const bool inside = x0 >= 0 && x0 + stamp.Image.width() <= m_width;
    const uchar* bits = stamp.Bits;
    const qsizetype stride = stamp.BytesPerLine;
    for (const Run& run : stamp.Runs) {
        const int y = y0 + run.Row;
        if (y < rowFrom)
            continue;
        if (y >= rowTo)
            break; // runs go down the rows
        int from = run.Column, to = run.Column + run.Length;
        if (!inside) {
            from = std::max(from, -x0);
            to = std::min(to, m_width - x0);
            if (from >= to)
                continue;
        }
        const auto* s = reinterpret_cast<const quint32*>(bits + qsizetype(run.Row) * stride);
        auto* d = reinterpret_cast<quint32*>(m_bits + qsizetype(y) * m_bytesPerLine) + x0;
        if (run.Opaque) {
            for (int c = from; c < to; ++c)
                d[c] = s[c];
            continue;
        }
        for (int c = from; c < to; ++c) {
            const quint32 p = s[c];
            d[c] = p + byteMul(d[c], 255 - (p >> 24));
        }
    }
}
