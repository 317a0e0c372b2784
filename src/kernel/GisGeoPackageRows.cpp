#include "kernel/GisGeoPackageRows.h"

#include "kernel/GisFileMarks.h"
#include "platform/sqlite/Sqlite.h"

#include <QtEndian>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

bool GisGpkgBlobWkb(QByteArrayView blob, QByteArrayView* wkb, bool* empty)
{
    // "GP", a version, the flags, the system's id, an envelope, then the WKB.
    if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P')
        return false;
    const auto flags = quint8(blob[3]);
    if (flags & 0x20)
        return false; // extended geometry kinds: GDAL's own
    static constexpr int kEnvelopeBytes[] = {0, 32, 48, 48, 64};
    const int envelope = (flags >> 1) & 0x07;
    if (envelope > 4)
        return false;
    const qsizetype header = 8 + kEnvelopeBytes[envelope];
    if (blob.size() < header)
        return false;
    *empty = (flags & 0x10) != 0;
    *wkb = blob.sliced(header);
    return true;
}

namespace {

using Column = platform::SqliteStatement::ColumnType;

// A column of a row read ahead: its bytes (texts and blobs) in the chunk's own buffer.
struct Cell {
    Column type = Column::Null;
    qint64 integer = 0;
    double real = 0.0;
    qsizetype at = 0;
    qsizetype size = -1; // -1: no bytes
};

// Rows read ahead, handed from the reading thread to the caller's.
struct Chunk {
    // The rows one after the other, each the statement's columns as SQLite
    // held them (what a row's digest is taken over, on the caller's thread).
    std::vector<Cell> cells;
    std::vector<qint64> fids;      // per row: its feature id as a number
    std::vector<Cell> geometries;  // per row: its geometry's bytes (a number's as text)
    std::vector<char> bytes;
    int rows = 0;
};

constexpr int kChunkRows = 2048;
constexpr int kChunks = 4;
// SQLite's stepping moves to a thread of its own once the first chunk shows a
// long table of small rows (points). Larger rows (polygons) are read on the
// caller's thread: copying their blobs into fresh chunk memory would cost more
// than the stepping it takes off the caller.
constexpr qsizetype kThreadedRowBytes = 256;

} // namespace

struct GisGeoPackageRows::Private {
    platform::SqliteDatabase db;
    platform::SqliteStatement rows;
    int width = 0; // feature id, geometry, then the attribute columns
    // Where the statement has them: every column of the table when the
    // digests are taken, else just these in this order.
    std::vector<int> columnAt;
    std::vector<platform::SqliteStatement::Held> digestHeld; // the caller's, for Digest()
    int selected = 0; // columns of the statement
    bool digests = false;
    QString error;
    qint64 stated = -1;

    // The reading thread has the connection to itself until it ends; it
    // fills empty chunks and queues them as full ones, in the table's order.
    std::thread reader;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Chunk>> empty, full; // under lock
    bool ended = false;   // under lock: no more chunks will be queued
    bool leaving = false; // under lock: the caller wants no more
    QString readError;    // under lock, set before ended
    bool threadTried = false; // the reading thread was considered (after the first chunk)

    // The caller's side: the chunk being handed out and the current row.
    std::unique_ptr<Chunk> current;
    int at = 0;
    const Cell* row = nullptr;

    // Fills a chunk with the next rows; false at the end of the table or on
    // an error (*error then says why).
    bool fill(Chunk& chunk, std::vector<platform::SqliteStatement::Held>& held, QString* error);
    void read();
    // The current row's cells, by the statement's columns.
    const Cell& column(int k) const { return row[columnAt[size_t(k)]]; }
    QByteArrayView bytes(const Cell& c) const
    {
        if (c.size <= 0)
            return c.size < 0 ? QByteArrayView() : QByteArrayView("", 0); // no bytes, or none of a value
        return QByteArrayView(current->bytes.data() + c.at, c.size);
    }
};

bool GisGeoPackageRows::Private::fill(Chunk& chunk, std::vector<platform::SqliteStatement::Held>& held,
                                      QString* error)
{
    chunk.rows = 0;
    chunk.bytes.clear();
    chunk.cells.resize(size_t(kChunkRows) * size_t(selected));
    chunk.fids.resize(size_t(kChunkRows));
    chunk.geometries.resize(size_t(kChunkRows));
    auto keep = [&chunk](Cell& c, QByteArrayView b) {
        c.at = qsizetype(chunk.bytes.size());
        c.size = b.size();
        chunk.bytes.insert(chunk.bytes.end(), b.data(), b.data() + b.size());
    };
    while (chunk.rows < kChunkRows) {
        switch (rows.step()) {
        case platform::SqliteStatement::StepResult::Row:
            break;
        case platform::SqliteStatement::StepResult::Done:
            return false;
        case platform::SqliteStatement::StepResult::Error:
            *error = rows.lastError();
            return false;
        }
        rows.held(0, selected, held.data());
        // Every column as held before anything below asks SQLite for a
        // value in another form (which may change the bytes it holds).
        Cell* cells = chunk.cells.data() + size_t(chunk.rows) * size_t(selected);
        for (int k = 0; k < selected; ++k) {
            const platform::SqliteStatement::Held& h = held[size_t(k)];
            Cell& c = cells[k];
            c.type = h.type;
            c.integer = h.integer;
            c.real = h.real;
            c.size = -1;
            if (h.type == Column::Text || h.type == Column::Blob)
                keep(c, h.bytes);
        }
        const int fidAt = columnAt[0];
        const Cell& fid = cells[fidAt];
        // An id as SQLite gives it as a number.
        chunk.fids[size_t(chunk.rows)] = fid.type == Column::Integer ? fid.integer : rows.int64(fidAt);
        const int geometryAt = columnAt[1];
        Cell& geometry = chunk.geometries[size_t(chunk.rows)];
        geometry = cells[geometryAt];
        if (geometry.type == Column::Integer || geometry.type == Column::Float)
            keep(geometry, rows.blobView(geometryAt)); // a number where the geometry should be: its text
        ++chunk.rows;
    }
    return true;
}

void GisGeoPackageRows::Private::read()
{
    std::vector<platform::SqliteStatement::Held> held(static_cast<size_t>(selected));
    for (;;) {
        std::unique_ptr<Chunk> chunk;
        {
            std::unique_lock<std::mutex> l(lock);
            changed.wait(l, [this] { return leaving || !empty.empty(); });
            if (leaving)
                return;
            chunk = std::move(empty.front());
            empty.pop_front();
        }
        QString error;
        const bool more = fill(*chunk, held, &error);
        {
            std::lock_guard<std::mutex> l(lock);
            full.push_back(std::move(chunk));
            if (!more) {
                readError = error;
                ended = true;
            }
        }
        changed.notify_all();
        if (!more)
            return;
    }
}

GisGeoPackageRows::GisGeoPackageRows() : d(std::make_unique<Private>()) {}

GisGeoPackageRows::~GisGeoPackageRows()
{
    if (d->reader.joinable()) {
        {
            std::lock_guard<std::mutex> l(d->lock);
            d->leaving = true;
        }
        d->changed.notify_all();
        d->reader.join();
    }
}

bool GisGeoPackageRows::Open(const QString& file, const QString& table, const QString& fidColumn,
                             const QString& geometryColumn, const QStringList& columns, bool digests)
{
    if (!d->db.open(file, platform::SqliteDatabase::OpenMode::ReadOnly)) {
        d->error = d->db.lastError();
        return false;
    }
    if (d->db.tableExists(QStringLiteral("gpkg_ogr_contents"))) {
        platform::SqliteStatement count = d->db.prepare(
            QStringLiteral("SELECT feature_count FROM gpkg_ogr_contents WHERE lower(table_name) = lower(?1)"));
        if (count.isValid() && count.bindText(1, table) && count.next() && !count.isNull(0))
            d->stated = count.int64(0);
    }
    // The table itself, never an index over some of its columns: its rows in
    // the order they are stored, the order of GDAL's reading.
    const QString from = QStringLiteral(" FROM %1 NOT INDEXED").arg(platform::quoteIdentifier(table));
    QStringList wanted{fidColumn, geometryColumn};
    wanted += columns;
    d->width = int(wanted.size());
    d->columnAt.clear();
    if (digests) {
        // Every column, as the save's check reads a row; the ones read found by name.
        d->rows = d->db.prepare(QStringLiteral("SELECT *") + from);
        if (d->rows.isValid()) {
            const int n = d->rows.columnCount();
            for (const QString& name : wanted) {
                int found = -1;
                for (int i = 0; i < n && found < 0; ++i)
                    if (d->rows.columnName(i) == name)
                        found = i;
                if (found < 0)
                    found = d->rows.columnIndex(name);
                if (found < 0)
                    break;
                d->columnAt.push_back(found);
            }
            if (int(d->columnAt.size()) == d->width) {
                d->selected = n;
                d->digests = true;
            }
        }
    }
    if (!d->digests) {
        QStringList names;
        for (const QString& c : wanted)
            names << platform::quoteIdentifier(c);
        d->rows = d->db.prepare(QStringLiteral("SELECT %1").arg(names.join(QLatin1String(", "))) + from);
        d->columnAt.clear();
        for (int k = 0; k < d->width; ++k)
            d->columnAt.push_back(k);
        d->selected = d->width;
    }
    if (!d->rows.isValid()) {
        d->error = d->db.lastError();
        return false;
    }
    for (int i = 0; i < kChunks; ++i)
        d->empty.push_back(std::make_unique<Chunk>());
    return true;
}

bool GisGeoPackageRows::Next()
{
    if (d->current && ++d->at < d->current->rows) {
        d->row = d->current->cells.data() + size_t(d->at) * size_t(d->selected);
        return true;
    }
    d->row = nullptr;
    for (;;) {
        if (!d->reader.joinable()) {
            // Read here, one chunk at a time.
            if (d->ended)
                return false;
            if (!d->current) {
                d->current = std::move(d->empty.front());
                d->empty.pop_front();
            }
            std::vector<platform::SqliteStatement::Held> held(static_cast<size_t>(d->selected));
            d->ended = !d->fill(*d->current, held, &d->error);
            if (!d->ended && !d->threadTried) {
                // The rows after this chunk are stepped beside the caller's use of it.
                d->threadTried = true;
                if (qsizetype(d->current->bytes.size()) <= kThreadedRowBytes * d->current->rows) {
                    try {
                        d->reader = std::thread([p = d.get()] { p->read(); });
                    } catch (const std::system_error&) {
                    }
                }
            }
        } else {
            std::unique_lock<std::mutex> l(d->lock);
            if (d->current)
                d->empty.push_back(std::move(d->current));
            d->changed.notify_all();
            d->changed.wait(l, [this] { return !d->full.empty() || d->ended; });
            if (d->full.empty()) {
                d->error = d->readError;
                return false;
            }
            d->current = std::move(d->full.front());
            d->full.pop_front();
        }
        if (d->current->rows > 0) {
            d->at = 0;
            d->row = d->current->cells.data();
            return true;
        }
    }
}

qint64 GisGeoPackageRows::StatedCount() const
{
    return d->stated;
}

qint64 GisGeoPackageRows::Fid() const
{
    return d->current->fids[size_t(d->at)];
}

QByteArrayView GisGeoPackageRows::Geometry() const
{
    return d->bytes(d->current->geometries[size_t(d->at)]);
}

bool GisGeoPackageRows::GeometryIsNull() const
{
    return d->current->geometries[size_t(d->at)].type == Column::Null;
}

GisGeoPackageRows::Held GisGeoPackageRows::Kind(int column) const
{
    switch (d->column(column + 2).type) {
    case Column::Integer:
        return Held::Integer;
    case Column::Float:
        return Held::Real;
    case Column::Text:
        return Held::Text;
    case Column::Blob:
        return Held::Blob;
    case Column::Null:
        break;
    }
    return Held::Null;
}

qint64 GisGeoPackageRows::Integer(int column) const
{
    const Cell& c = d->column(column + 2);
    return c.type == Column::Integer ? c.integer : 0;
}

double GisGeoPackageRows::Real(int column) const
{
    const Cell& c = d->column(column + 2);
    return c.type == Column::Float ? c.real : 0.0;
}

QByteArrayView GisGeoPackageRows::Text(int column) const
{
    const Cell& c = d->column(column + 2);
    return c.type == Column::Text ? d->bytes(c) : QByteArrayView();
}

quint64 GisGeoPackageRows::Digest() const
{
    if (!d->digests)
        return 0;
    // Taken here, on the caller's thread, from the values as held: the
    // stepping thread is the one the whole read waits for.
    d->digestHeld.resize(size_t(d->selected));
    for (int k = 0; k < d->selected; ++k) {
        const Cell& c = d->row[k];
        platform::SqliteStatement::Held& h = d->digestHeld[size_t(k)];
        h.type = c.type;
        h.integer = c.integer;
        h.real = c.real;
        h.bytes = d->bytes(c);
    }
    return GisSqliteValuesDigest(d->digestHeld.data(), d->selected);
}

bool GisGeoPackageRows::HasDigests() const
{
    return d->digests;
}

QString GisGeoPackageRows::Error() const
{
    return d->error;
}
