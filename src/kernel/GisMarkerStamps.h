#pragma once
// GisMarkerStamps: markers drawn once per look and laid on the target image
// pixel by pixel.
//
// A look (the marker's outline path or picture, its size, turn, fill and
// pen) is drawn into a small image at each eighth-of-a-pixel place once; every
// point of that look then lays that image on the target with source-over,
// which is what the painter does for a solid fill, without a pen and brush
// set up and a path filled per point. A point whose place falls in the same
// target pixel as the point before it of the same look, with nothing else
// drawn in between, is not laid again.
//
// Stamps are laid in batches, a strip of rows of the target after another:
// every stamp of the batch that reaches the strip, in the order they came,
// with only its rows inside the strip. Each pixel then gets its stamps in
// their order, as one by one, while the strip's pixels stay in the cache
// (points in no order would otherwise reach all over the image for each one).
// A batch is laid when it is full, when something else is drawn
// (Interrupt), and at the latest when the object goes.
//
// Stamping needs a painter on a premultiplied ARGB32 image, moved by whole
// pixels at most, clipped to a rectangle of whole pixels at most, at full
// opacity in source-over; Begin() says whether the painter is one. Fills:
// solid, clear and the hatch patterns (which turn and move with the marker).
//
// Threading: one object per drawing (not shared between threads). A large
// batch may be laid on several threads (SetThreads), each a strip at a time:
// the picture is the same on any number. The helpers are started once per
// object, at its first large batch, and lay a full batch while the next one
// is being stamped; every call but Stamp returns with every batch laid.

#include "kernel/GisBulkMemory.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <memory>
#include <vector>


struct GisMarkerLook {
    // The marker's outline around (0, 0) in pixels, or a picture (which must
    // outlive the stamps) with its target rectangle.
    QPainterPath Path;
    const QImage* Picture = nullptr;
    QRectF PictureRect;
    double Degrees = 0.0; // clockwise on the screen, as QPainter::rotate takes it
    QBrush Brush;
    QPen Pen;
};

class GisMarkerStamps {
public:
    GisMarkerStamps();
    // Lays what is still waiting.
    ~GisMarkerStamps();

    // Whether the painter's target can be stamped on; view: the size of the
    // whole drawing in painter coordinates (the target may be a part of it).
    bool Begin(QPainter& painter, const QSize& view);
    // Sets the look of the next points; false when it cannot be stamped (draw it the usual way).
    // Each call starts a new look, as does Interrupt().
    bool SetLook(const GisMarkerLook& look);
    // Lays the current look's marker with its centre at the point (painter coordinates).
    void Stamp(const QPointF& at);
    // Something else is about to be drawn: what waits is laid now, and the
    // next point of the same look is laid even on the same pixel.
    void Interrupt()
    {
        Flush();
        ++m_generation;
    }
    // Lays the stamps waiting (and any batch still being laid).
    void Flush();
    // Threads a large batch is laid on, this one included (1 unless set).
    void SetThreads(int threads) { m_threads = std::max(1, threads); }

private:
    // A stamp image and its runs of pixels that are not transparent, by row:
    // runs of opaque pixels are copied, the others laid on with source-over.
    struct Run {
        qint16 Row;
        qint16 Column;
        qint16 Length;
        bool Opaque;
    };
    struct StampImage {
        QImage Image;
        std::vector<Run> Runs;
        // The image's pixels, read without a call per row.
        const uchar* Bits = nullptr;
        qsizetype BytesPerLine = 0;
    };
    const StampImage& stampFor(int qx, int qy);
    // Lays the stamp's rows within [rowFrom, rowTo) of the target.
    void lay(const StampImage& stamp, int x0, int y0, int rowFrom, int rowTo);
    // The waiting stamps sorted under the strips (m_byStrip, m_stripEnds), and none waiting; the strips.
    int sortWaiting();
    void layStrip(int strip);
    // A full batch handed to the helpers, which lay it while this thread goes
    // on (once the batch before is laid); false when there are no helpers to be had.
    bool handOver();
    // The batch handed over laid, with this thread helping.
    void finishBatch();
    struct Helpers;
    std::unique_ptr<Helpers> m_helpers;
    struct Waiting {
        const StampImage* Stamp;
        int X0;
        int Y0;
    };
    // The batches are scratch of the drawing's threads, mapped on their own
    // (see GisBulkMemory.h).
    template <class T>
    using Scratch = std::vector<T, GisPagedAllocator<T>>;
    Scratch<Waiting> m_waiting;
    Scratch<Waiting> m_byStrip;   // the batch again, strip after strip, in order within each
    std::vector<quint32> m_stripEnds; // per strip: where its stamps end in m_byStrip

    QPainter* m_painter = nullptr;
    uchar* m_bits = nullptr;
    qsizetype m_bytesPerLine = 0;
    int m_width = 0;
    int m_height = 0;
    int m_dx = 0; // the painter's move in whole pixels
    int m_dy = 0;
    QPainter::RenderHints m_hints;
    QSize m_view;

    GisMarkerLook m_look;
    QRect m_box;        // the stamp image around its anchor pixel (0, 0)
    QRectF m_reach;     // places (painter coordinates) whose stamp may reach the target
    quint64 m_lookKey = 0;
    std::vector<StampImage>* m_stamps = nullptr; // of the current look, by place within a pixel, made on first use
    QHash<quint64, std::vector<StampImage>> m_cache; // stamps by look
    qsizetype m_bytes = 0;                           // of the stamp images in the cache
    // A bit per view pixel of the rows whose stamps may reach the target
    // (from m_lastTop on): a point of generation m_takenGeneration fell there.
    // The words set are listed, so a new generation clears only those (or
    // all, when most are).
    Scratch<quint64> m_taken;
    std::vector<quint32> m_takenWords;
    quint32 m_takenGeneration = 0;
    int m_lastTop = 0;
    int m_lastRows = 0;
    quint32 m_generation = 1;
    int m_threads = 1;
};
