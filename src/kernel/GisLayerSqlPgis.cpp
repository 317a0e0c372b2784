/*
 * Reads a PostGIS table into an in-memory vector layer and writes the layer's edits back through
 * libpq. The layer's definition and SQL parameters are resolved to a connection on demand, and a
 * read and a save each open their own. A read asks the catalogue for columns, key and geometry
 * type, then streams the rows as a binary COPY: one thread receives chunks while the caller parses
 * and decodes them into shapes. For a table with a single integer primary key it also keeps,
 * sorted by shape uid, the key and row version that a save needs. A save runs in one transaction
 * and gives up if a row changed since it was read; the layer's own bookkeeping changes after the
 * commit, so a failed save can be repeated.
 */
#include "kernel/GisLayerSqlPgis.h"

#include "kernel/GisLayerDefinition.h"
#include "kernel/GisWkb.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>

#include <libpq-fe.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

// The resolved target of one read or save. Empty connection settings are left to libpq's defaults;
// schema and table are filled whenever connection() succeeds.
struct TGIS_LayerSqlPgisLibpq::Connection {
    QString host, port, database, user, password, sslmode, service;
    QString schema, table, geometryColumn;

    // Text for messages and for the source's file name, without the password. For example host
    // "db", port "5433", user "u", database "gis", schema "public" and table "roads" give
    // "u@db:5433/gis public.roads".
    QString description() const
    {
        QString where = host.isEmpty() ? QStringLiteral("localhost") : host;
        if (!port.isEmpty())
            where += u':' + port;
        QString text = user.isEmpty() ? where : user + u'@' + where;
        // A connection made through a service entry may have no database name here, so the service
        // name stands in for it.
        text += u'/' + (database.isEmpty() ? service : database);
        return text + u' ' + schema + u'.' + table;
    }
};

namespace {

using Connection = TGIS_LayerSqlPgisLibpq::Connection;

// One pointer for the whole process, null for none. SaveData calls it with 1, 2, 3 and so on after
// each step, still inside the open transaction.
void (*g_saveStepHook)(int) = nullptr;

// Closing the connection also makes the server roll back a transaction left open, which is what
// ends the early returns of ReadAll.
struct ConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
// A result is independent of its connection once fetched, so the two may be released in either
// order.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnDeleter>;
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Makes an SQL identifier: inner quotes are doubled, so a"b becomes "a""b". Quoted names are
// case-sensitive on the server, so the spelling must match the catalogue's. Values do not go this
// way, they are bound as parameters.
QString quoted(const QString& name)
{
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// A server message, with the password taken out should a server ever echo it.
QString serverText(const char* message, const Connection& c)
{
    QString text = QString::fromUtf8(message).trimmed();
    // The test for empty matters: replacing an empty string would put the mask between all the
    // characters of the message.
    if (!c.password.isEmpty())
        text.replace(c.password, QStringLiteral("****"));
    return text;
}

// Returns an open connection, or null with the reason in error when error is given. The caller
// owns the connection.
ConnPtr openConnection(const Connection& c, QString* error)
{
    // These lists own the bytes that the pointer arrays below refer to, so they must live until
    // the connect call returns.
    std::vector<QByteArray> keys, values;
    auto add = [&](const char* key, const QString& value) {
        // A setting left empty is not passed at all, so libpq falls back to its environment
        // variables, the service entry or its built-in default.
        if (!value.isEmpty()) {
            keys.emplace_back(key);
            values.push_back(value.toUtf8());
        }
    };
    add("host", c.host);
    add("port", c.port);
    add("dbname", c.database);
    add("user", c.user);
    add("password", c.password);
    add("sslmode", c.sslmode);
    add("service", c.service);
    // Server text is decoded as UTF-8 throughout and queries are sent as UTF-8, so the session has
    // to agree whatever the database's own encoding is.
    add("client_encoding", QStringLiteral("UTF8"));
    add("application_name", QStringLiteral("brevant"));
    add("connect_timeout", QStringLiteral("10"));
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    // libpq finds the end of both arrays by a null keyword.
    k.push_back(nullptr);
    v.push_back(nullptr);
    // The last argument, 0, keeps the database name literal: it is not expanded as a connection
    // string even if it looks like one.
    ConnPtr conn(PQconnectdbParams(k.data(), v.data(), 0));
    // libpq returns null only when it cannot allocate the object; other failures give an object
    // with a bad status, which holds the message and is still closed by ConnPtr.
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        if (error)
            *error = QStringLiteral("PostgreSQL に接続できません (%1): %2")
                         .arg(c.description(), conn ? serverText(PQerrorMessage(conn.get()), c) : QString());
        return nullptr;
    }
    return conn;
}

// One bound parameter: text, binary (bytea) or NULL.
struct Param {
    QByteArray value;
    bool null = false;
    bool binary = false;
};

// A text-format parameter. The server converts it to the type it infers from the statement, so
// numbers and dates can travel this way too.
Param text(const QString& s)
{
    return {s.toUtf8(), false, false};
}

// Runs one statement with bound parameters and gives its result, or null with the server's
// message. A result that is neither a finished command nor a set of rows counts as a failure,
// including the start of a COPY, which is why ReadAll issues that one itself. binaryResult applies
// to all result columns.
ResultPtr run(PGconn* conn, const QString& sql, const std::vector<Param>& params, bool binaryResult,
              const Connection& c, QString* error)
{
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        // A null pointer means SQL NULL, while an empty value still has a valid pointer, so an
        // empty string stays an empty string. Lengths are used for binary parameters and ignored
        // for text ones.
        values.push_back(p.null ? nullptr : p.value.constData());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    const QByteArray query = sql.toUtf8();
    ResultPtr r(PQexecParams(conn, query.constData(), int(params.size()), nullptr, values.data(), lengths.data(),
                             formats.data(), binaryResult ? 1 : 0));
    const ExecStatusType st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        if (error)
            *error = serverText(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn), c);
        // Some failures, such as a lost connection, can leave the result without text of its own;
        // the connection's message is tried next.
        if (error && error->isEmpty())
            *error = serverText(PQerrorMessage(conn), c);
        return nullptr;
    }
    return r;
}

// Reads a text-format result. SQL NULL gives a null QString, an empty text an empty one.
QString value(const PGresult* r, int row, int col)
{
    return PQgetisnull(r, row, col) ? QString() : QString::fromUtf8(PQgetvalue(r, row, col));
}

// How a column becomes a field, and the expression that gives it in the
// binary cursor (the server casts to the few types decoded here).
struct FieldKind {
    TGIS_FieldType type = TGIS_FieldType::String;
    int width = 0;
    int decimals = 0;
    const char* cast = "text";
};

// typname is the catalogue's short type name and formatted the full form with its modifiers, such
// as "numeric(8,2)" or "character varying(50)". The cast chosen here must agree with what decode
// expects for the field type: 8 bytes for numbers, floats and dates, 1 byte for booleans. Types
// not named here, such as uuid or json, are read as text.
FieldKind fieldKindOf(const QString& typname, const QString& formatted)
{
    if (typname == u"int2" || typname == u"int4")
        return {TGIS_FieldType::Number, 10, 0, "int8"};
    if (typname == u"int8" || typname == u"oid")
        return {TGIS_FieldType::Number, 20, 0, "int8"};
    if (typname == u"float4" || typname == u"float8")
        return {TGIS_FieldType::Float, 24, 15, "float8"};
    if (typname == u"numeric") {
        // numeric(p,s): whole numbers when s is 0
        const int open = formatted.indexOf(u'(');
        if (open > 0) {
            // For "numeric(8,2)" this takes "8,2)", drops the bracket and splits into 8 and 2: a
            // float field of width 8 with 2 decimals. "numeric(8,0)" gives a whole-number field of
            // width 8. A plain "numeric" has no bracket and gets the general float form.
            const QStringList ps = formatted.mid(open + 1).chopped(1).split(u',');
            if (ps.size() == 2 && ps[1].trimmed().toInt() == 0)
                return {TGIS_FieldType::Number, ps[0].trimmed().toInt(), 0, "int8"};
            if (ps.size() == 2)
                return {TGIS_FieldType::Float, ps[0].trimmed().toInt(), ps[1].trimmed().toInt(), "float8"};
        }
        return {TGIS_FieldType::Float, 24, 15, "float8"};
    }
    if (typname == u"bool")
        return {TGIS_FieldType::Boolean, 1, 0, "bool"};
    // Casting all three to timestamp leaves decode a single date form to handle.
    if (typname == u"date" || typname == u"timestamp" || typname == u"timestamptz")
        return {TGIS_FieldType::Date, 0, 0, "timestamp"};
    // The width for text types that declare none. "character varying(50)" gives 50, while text or
    // an unbounded varchar keeps 254.
    int width = 254;
    const int open = formatted.indexOf(u'(');
    if (open > 0 && (typname == u"varchar" || typname == u"bpchar"))
        width = formatted.mid(open + 1).chopped(1).toInt();
    return {TGIS_FieldType::String, width, 0, "text"};
}

qint64 int8At(const char* p)
{
    return qFromBigEndian<qint64>(p);
}

// The bits are swapped as an integer and then copied into the double; the source bytes need no
// alignment.
double float8At(const char* p)
{
    const quint64 bits = qFromBigEndian<quint64>(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// One value of the binary row form (the types fieldKindOf casts to); null
// for SQL NULL or a value of an unexpected size.
QVariant decode(const char* p, int len, TGIS_FieldType type)
{
    // A length of -1 marks NULL; p is null then and must not be read.
    if (len < 0)
        return {};
    switch (type) {
    case TGIS_FieldType::Number:
        return len == 8 ? QVariant::fromValue<qint64>(int8At(p)) : QVariant();
    case TGIS_FieldType::Float:
        return len == 8 ? QVariant(float8At(p)) : QVariant();
    case TGIS_FieldType::Boolean:
        return len == 1 ? QVariant(p[0] != 0) : QVariant();
    case TGIS_FieldType::Date: {
        if (len != 8)
            return {};
        const qint64 us = int8At(p); // microseconds since 2000-01-01 00:00
        if (us == std::numeric_limits<qint64>::max() || us == std::numeric_limits<qint64>::min())
            return {}; // infinity
        static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0));
        // Division truncates toward zero, so times before 2000 need one step down to round to the
        // earlier millisecond. For example -1500 microseconds gives -1 with remainder -500, which
        // becomes -2.
        qint64 ms = us / 1000;
        if (us % 1000 < 0)
            --ms;
        return epoch.addMSecs(ms);
    }
    case TGIS_FieldType::String:
        return QString::fromUtf8(p, len);
    }
    return {};
}

// The rows of a COPY ... TO STDOUT (FORMAT binary), taken off the connection
// by a thread of its own while the caller decodes: the server, the socket
// and the decoding all run at once. Bytes come in chunks of whole messages
// (rows seldom span them; the parser carries what does). The connection
// belongs to the thread until the stream ends (or the object goes).
class CopyStream {
public:
    // Receiving starts at once, so the connection must already be in the copy-out state, and the
    // caller must not use it while the stream lives.
    explicit CopyStream(PGconn* conn) : m_conn(conn), m_thread([this] { receive(); }) {}
    // Raises the stop flag, wakes a receiver blocked on a full queue and waits for it. The
    // receiver still reads the copy to its end, so leaving early can take as long as the remaining
    // rows, but the connection is no longer in use afterwards.
    ~CopyStream()
    {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    CopyStream(const CopyStream&) = delete;
    CopyStream& operator=(const CopyStream&) = delete;

    // The next chunk into out (false at the end of the stream or on a failure:
    // see Failed and Error).
    bool Next(std::vector<char>& out)
    {
        // Blocks until a chunk is queued or the receiver has finished. Chunks still queued are
        // handed out even after the end, so false means that nothing is left.
        std::unique_lock<std::mutex> hold(m_mutex);
        m_changed.wait(hold, [&] { return !m_chunks.empty() || m_done; });
        if (m_chunks.empty())
            return false;
        out.swap(m_chunks.front());
        m_chunks.pop_front();
        hold.unlock();
        // One condition variable serves both directions: this wakes the receiver if it was waiting
        // for room in the queue.
        m_changed.notify_all();
        return true;
    }
    // After Next gave false: whether the server ended the copy with an error.
    bool Failed() const { return !m_error.isEmpty(); }
    // Read without the lock, which holds because the text is set before m_done under the mutex,
    // and Next has seen m_done by the time it gives false.
    QString Error() const { return m_error; }

private:
    // 1 MiB. A chunk is handed on once it reaches this size, so it may run over by part of its
    // last message; with 16 of them queued, about 16 MiB wait in memory.
    static constexpr size_t kChunkBytes = 1 << 20;
    static constexpr size_t kMaxChunks = 16; // bytes waiting for the decoder, at most

    // The receiving thread's body. In blocking mode PQgetCopyData gives a positive byte count for
    // a message, -1 at the end of the copy and -2 for an error.
    void receive()
    {
        std::vector<char> chunk;
        chunk.reserve(kChunkBytes + 4096);
        QString error;
        for (;;) {
            char* buffer = nullptr;
            const int n = PQgetCopyData(m_conn, &buffer, 0);
            if (n > 0) {
                chunk.insert(chunk.end(), buffer, buffer + n);
                PQfreemem(buffer);
                // On success hand() leaves a fresh, empty chunk. Once the reader has stopped,
                // clearing keeps memory bounded while the loop runs on to the end of the copy.
                if (chunk.size() >= kChunkBytes && !hand(chunk))
                    chunk.clear(); // the reader went: the rest is only drained
                continue;
            }
            if (n == -2) {
                error = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
                break;
            }
            // The end: the statement's own result tells how it went.
            while (PGresult* r = PQgetResult(m_conn)) {
                // Results are fetched until libpq gives null, because the connection accepts no
                // further command before that. The first error is the one kept.
                if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty())
                    error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                PQclear(r);
            }
            break;
        }
        // The last chunk is usually below the full size and still has to be queued, before m_done
        // is set.
        if (error.isEmpty() && !chunk.empty())
            hand(chunk);
        // Error and end flag change under one lock, so a reader woken by the flag also sees the
        // error.
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_error = error;
        m_done = true;
        m_changed.notify_all();
    }

    // Queues a chunk (waiting while the decoder is behind); false when the reader stopped.
    bool hand(std::vector<char>& chunk)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        // The stop flag is part of the condition: without it the destructor would wait for a
        // thread that waits for a reader.
        m_changed.wait(hold, [&] { return m_chunks.size() < kMaxChunks || m_stop; });
        if (m_stop)
            return false;
        m_chunks.push_back(std::move(chunk));
        hold.unlock();
        m_changed.notify_all();
        // The moved-from vector is replaced and given its capacity again, a little over the chunk
        // size so that the final message seldom forces a reallocation.
        chunk = std::vector<char>();
        chunk.reserve(kChunkBytes + 4096);
        return true;
    }

    // Borrowed: ReadAll owns the connection and must keep it open longer than the stream.
    PGconn* m_conn;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_chunks;
    bool m_done = false;
    bool m_stop = false;
    QString m_error;
    std::thread m_thread; // last: starts when everything above is set up
};

// One field of a row of the binary copy form: its bytes, or a length of -1 for NULL.
struct FieldBytes {
    // Points into the chunk or the carried bytes, so it is valid only during the row callback;
    // what is needed later must be copied there.
    const char* data = nullptr;
    int length = -1;
};

// Parses the binary copy form: the header once, then rows of a fixed number
// of fields. Bytes come in chunks; a row cut by a chunk's end waits for the next.
class CopyRows {
public:
    // The field count is fixed for the whole stream and must equal the number of columns selected;
    // a row with another count is an error.
    explicit CopyRows(int fields) : m_fields(size_t(fields)) {}

    // Calls row(fields) for each whole row of the bytes given so far; false
    // with Error() for bytes that are not the expected form.
    template <class RowFn>
    bool Feed(const std::vector<char>& chunk, RowFn&& row)
    {
        const char* begin = chunk.data();
        size_t size = chunk.size();
        // With a cut row pending, the new bytes are joined to it and the joined buffer is parsed
        // instead. Without one the chunk is parsed in place and nothing is copied.
        if (!m_carry.empty()) {
            m_carry.insert(m_carry.end(), chunk.begin(), chunk.end());
            begin = m_carry.data();
            size = m_carry.size();
        }
        size_t used = 0;
        const bool ok = parse(begin, size, used, row);
        // Keeps the bytes from the first unfinished row on. If a 40-byte row has 30 bytes in this
        // chunk, those 30 are kept, and the next call parses the row again from its start.
        if (!m_carry.empty()) {
            m_carry.erase(m_carry.begin(), m_carry.begin() + qsizetype(used));
        } else if (used < size) {
            m_carry.assign(begin + used, begin + size);
        }
        return ok;
    }
    // Whether the stream held its end mark (every row was seen).
    bool Ended() const { return m_ended; }
    QString Error() const { return m_error; }

private:
    template <class RowFn>
    bool parse(const char* p, size_t size, size_t& used, RowFn& row)
    {
        // The signature is 11 bytes: the 10 written here and the literal's closing zero, which
        // belongs to the format.
        static const char kSignature[] = "PGCOPY\n\377\r\n";
        size_t at = 0;
        if (!m_header) {
            // 11 bytes of signature, 4 of flags and 4 for the length of the header extension make
            // 19. With fewer, nothing is consumed and the next chunk completes the header.
            if (size < 19)
                return true;
            if (std::memcmp(p, kSignature, 11) != 0)
                return fail();
            const quint32 extension = qFromBigEndian<quint32>(p + 15);
            if (size < 19 + size_t(extension))
                return true;
            at = 19 + extension;
            m_header = true;
            used = at;
        }
        // A row is a 2-byte field count, then for each field a 4-byte length and its bytes. Two
        // int8 values take 2 + 4 + 8 + 4 + 8 = 26 bytes.
        while (!m_ended && at + 2 <= size) {
            const qint16 count = qFromBigEndian<qint16>(p + at);
            // A count of -1 is the format's end mark. Seeing it is what tells a complete stream
            // from one that was cut off.
            if (count == -1) {
                m_ended = true;
                used = at + 2;
                return true;
            }
            // Other negative counts turn into huge unsigned numbers and are refused here as well.
            if (size_t(count) != m_fields.size())
                return fail();
            size_t q = at + 2;
            bool whole = true;
            for (FieldBytes& f : m_fields) {
                if (q + 4 > size) {
                    whole = false;
                    break;
                }
                const qint32 length = qFromBigEndian<qint32>(p + q);
                q += 4;
                if (length < -1)
                    return fail();
                if (length == -1) {
                    f = {nullptr, -1};
                    continue;
                }
                if (q + size_t(length) > size) {
                    whole = false;
                    break;
                }
                f = {p + q, length};
                q += size_t(length);
            }
            // A cut row is not reported and used stays at its start; the fields filled so far are
            // overwritten when the row is parsed again.
            if (!whole)
                break;
            row(m_fields);
            at = q;
            used = at;
        }
        return true;
    }
    bool fail()
    {
        m_error = QStringLiteral("サーバーからの行の形式が正しくありません");
        return false;
    }

    std::vector<FieldBytes> m_fields;
    std::vector<char> m_carry;
    bool m_header = false;
    bool m_ended = false;
    QString m_error;
};

// Gives the bound value for a field of the given type, as text the server converts to the column's
// type. A null or invalid value, and a date that does not read, become SQL NULL.
Param paramOf(const QVariant& v, TGIS_FieldType type)
{
    if (v.isNull() || !v.isValid())
        return {{}, true, false};
    switch (type) {
    case TGIS_FieldType::Number: {
        // A number field may hold a fraction, for instance with a numeric(8,2) column made by
        // columnTypeFor, so a double is not cut to a whole number. 17 significant digits are
        // enough to restore a double exactly.
        if (v.typeId() == QMetaType::Double) {
            const double d = v.toDouble();
            return text(QString::number(d, 'g', 17));
        }
        return text(QString::number(v.toLongLong()));
    }
    case TGIS_FieldType::Float:
        return text(QString::number(v.toDouble(), 'g', 17));
    case TGIS_FieldType::Boolean:
        return text(v.toBool() ? QStringLiteral("t") : QStringLiteral("f"));
    case TGIS_FieldType::Date: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            return {{}, true, false};
        return text(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    case TGIS_FieldType::String:
        return text(v.toString());
    }
    return text(v.toString());
}

// The column type for a field added since the read. The precision must leave room for the
// decimals: width 2 with 3 decimals gives numeric(4,3). A text width of 0, or from 10485760 up,
// gives plain text.
QString columnTypeFor(const TGIS_FieldInfo& f)
{
    switch (f.FieldType) {
    case TGIS_FieldType::Number:
        return f.Decimals > 0 ? QStringLiteral("numeric(%1,%2)").arg(std::max(f.Width, f.Decimals + 1)).arg(f.Decimals)
                              : QStringLiteral("bigint");
    case TGIS_FieldType::Float:
        return QStringLiteral("double precision");
    case TGIS_FieldType::Boolean:
        return QStringLiteral("boolean");
    case TGIS_FieldType::Date:
        return QStringLiteral("timestamp");
    case TGIS_FieldType::String:
        return f.Width > 0 && f.Width < 10485760 ? QStringLiteral("varchar(%1)").arg(f.Width) : QStringLiteral("text");
    }
    return QStringLiteral("text");
}

// Matches by prefix or content, so variants with a suffix are covered: "MULTILINESTRINGZ" is a
// line, "POLYGONM" a polygon. A general "GEOMETRY" gives Unknown and leaves the choice to ReadAll.
TGIS_ShapeType shapeTypeOf(const QString& geometryType)
{
    const QString t = geometryType.toUpper();
    if (t.startsWith(u"MULTIPOINT"))
        return TGIS_ShapeType::MultiPoint;
    if (t.startsWith(u"POINT"))
        return TGIS_ShapeType::Point;
    if (t.contains(u"LINESTRING"))
        return TGIS_ShapeType::Arc;
    if (t.contains(u"POLYGON"))
        return TGIS_ShapeType::Polygon;
    return TGIS_ShapeType::Unknown;
}

// The definition's value of the first key it has (SQL parameters first).
QString keyOf(const TGIS_LayerDefinition& def, std::initializer_list<const char*> keys)
{
    for (const char* k : keys) {
        const QString key = QString::fromLatin1(k);
        // The first key present decides, even with an empty value; the alternatives after it are
        // then not looked at.
        if (def.Has(key))
            return def.Value(key).trimmed();
    }
    return QString();
}

} // namespace

TGIS_LayerSqlPgisLibpq::TGIS_LayerSqlPgisLibpq() = default;
TGIS_LayerSqlPgisLibpq::~TGIS_LayerSqlPgisLibpq() = default;

// Applies to the saves of all layers of this class; pass null to remove the hook.
void TGIS_LayerSqlPgisLibpq::SetSaveStepHook(void (*hook)(int))
{
    g_saveStepHook = hook;
}

// Resolves the target anew on each call, so changed parameters take effect at the next read or
// save. Nothing is returned when the definition does not read or no table is named.
std::optional<TGIS_LayerSqlPgisLibpq::Connection> TGIS_LayerSqlPgisLibpq::connection(QString* error) const
{
    TGIS_LayerDefinition def;
    if (TGIS_LayerDefinition::IsDefinitionPath(Path())) {
        QString readError;
        auto read = TGIS_LayerDefinition::FromPath(Path(), &readError);
        if (!read) {
            if (error)
                *error = readError;
            return std::nullopt;
        }
        def = *read;
    }
    // Set after the definition's own entries, so that a parameter given in the program takes the
    // place of the file's value.
    const QMap<QString, QString> params = SQLParameters();
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        def.SetValue(it.key(), it.value());
    Connection c;
    c.host = keyOf(def, {"Server", "Host"});
    c.port = keyOf(def, {"Port"});
    c.database = keyOf(def, {"Database", "DBName"});
    c.user = keyOf(def, {"User", "User ID", "UserName"});
    // Not read through keyOf, which would trim it: spaces at either end may belong to the
    // password.
    c.password = def.Value(QStringLiteral("Password"));
    c.sslmode = keyOf(def, {"SSLMode"});
    c.service = keyOf(def, {"Service"});
    c.geometryColumn = keyOf(def, {"GeometryColumn"});
    QString layer = def.Layer().trimmed();
    if (layer.isEmpty())
        layer = Name();
    c.schema = keyOf(def, {"Schema"});
    if (c.schema.isEmpty()) {
        // Without a Schema entry, "gis.roads" means table roads in schema gis, and "roads" means
        // public.roads. With a Schema entry the layer name is taken whole, dots included.
        const int dot = layer.indexOf(u'.');
        if (dot > 0) {
            c.schema = layer.left(dot);
            layer = layer.mid(dot + 1);
        } else {
            c.schema = QStringLiteral("public");
        }
    }
    c.table = layer;
    if (c.table.isEmpty()) {
        if (error)
            *error = QStringLiteral("PostgreSQL のテーブルが指定されていません (Layer=)");
        return std::nullopt;
    }
    return c;
}

// Falls back to the layer's name when the target cannot be resolved.
QString TGIS_LayerSqlPgisLibpq::Description() const
{
    const auto c = connection(nullptr);
    return c ? c->description() : Name();
}

std::optional<TGIS_StorageSource> TGIS_LayerSqlPgisLibpq::ResolveSource(QString* error) const
{
    const auto c = connection(error);
    if (!c)
        return std::nullopt;
    TGIS_StorageSource s;
    // A label for display, not a path that could be opened.
    s.File = c->description();
    s.Layer = c->schema + u'.' + c->table;
    s.CodePage = 65001;
    return s;
}

const TGIS_Storage* TGIS_LayerSqlPgisLibpq::StorageFor(const TGIS_StorageSource&, QString* error) const
{
    if (error)
        *error = QStringLiteral("PostgreSQL のレイヤーはファイルとしては扱えません");
    return nullptr;
}

bool TGIS_LayerSqlPgisLibpq::Build(const QString&, const TGIS_Extent&, TGIS_ShapeType, TGIS_DimensionType)
{
    setLastError(QStringLiteral("PostgreSQL のテーブルはこのプログラムでは作成できません"));
    return false;
}

// Finds the table row behind a shape, or null for a shape that has none yet. The binary search
// needs m_keys sorted by uid, and the pointer is valid until m_keys next changes.
const TGIS_LayerSqlPgisLibpq::RowKey* TGIS_LayerSqlPgisLibpq::findKey(TGIS_Uid uid) const
{
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), uid,
                               [](const RowKey& k, TGIS_Uid u) { return k.uid < u; });
    return it != m_keys.end() && it->uid == uid ? &*it : nullptr;
}

bool TGIS_LayerSqlPgisLibpq::ImportLayer(const TGIS_LayerVector& source, const TGIS_Extent& extent,
                                         TGIS_ShapeType shapeType, const QString& query, bool truncate)
{
    // Here the imported shapes replace nothing that has to be deleted from the table, or the
    // source is the layer itself, so the key list stays as it is.
    if (IsReadOnly() || &source == this)
        return TGIS_LayerVectorStored::ImportLayer(source, extent, shapeType, query, truncate);
    // The import drops every shape and numbers the new ones from 1 again: the
    // rows read must not be taken for them.
    std::vector<RowKey> before = std::move(m_keys);
    m_keys.clear();
    // These rows are deleted by the next SaveData. They are appended, not assigned, so rows set
    // aside by an earlier import that has not been saved yet are kept.
    m_replaced.insert(m_replaced.end(), before.begin(), before.end());
    return TGIS_LayerVectorStored::ImportLayer(source, extent, shapeType, query, truncate);
}

// Reads the whole table. The catalogue queries come first because they decide the select list, and
// through it the field positions the row parser relies on. False with LastError() on failure.
bool TGIS_LayerSqlPgisLibpq::ReadAll()
{
    // Cleared before anything can fail: an empty m_key makes SaveData refuse, so keys from an
    // earlier read are not used after a failed one.
    m_columns.clear();
    m_keys.clear();
    m_replaced.clear();
    m_key.clear();
    m_geometry.clear();
    QString error;
    auto failWith = [&](const QString& why) {
        setLastError(why);
        return false;
    };
    const auto c = connection(&error);
    if (!c)
        return failWith(error);
    ConnPtr conn = openConnection(*c, &error);
    if (!conn)
        return failWith(error);
    const QString where = c->description();
    auto sqlFail = [&](const QString& why) {
        return failWith(QStringLiteral("PostgreSQL のテーブルを読み込めません (%1): %2").arg(where, why));
    };

    // The names are compared exactly, so case matters. The oid found here identifies the table in
    // the queries that follow.
    ResultPtr rel = run(conn.get(),
                        QStringLiteral("SELECT c.oid::text, c.relkind::text FROM pg_class c JOIN pg_namespace n "
                                       "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2"),
                        {text(c->schema), text(c->table)}, false, *c, &error);
    if (!rel)
        return sqlFail(error);
    if (PQntuples(rel.get()) == 0)
        return failWith(QStringLiteral("PostgreSQL のテーブルが見つかりません: %1").arg(where));
    const QString oid = value(rel.get(), 0, 0);
    const QString relkind = value(rel.get(), 0, 1);

    // Positive attribute numbers leave out system columns such as xmin, and dropped columns stay
    // in the catalogue, so they are filtered as well.
    ResultPtr cols = run(conn.get(),
                         QStringLiteral("SELECT a.attname, t.typname, format_type(a.atttypid, a.atttypmod) "
                                        "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
                                        "WHERE a.attrelid = $1::oid AND a.attnum > 0 AND NOT a.attisdropped "
                                        "ORDER BY a.attnum"),
                         {text(oid)}, false, *c, &error);
    if (!cols)
        return sqlFail(error);
    ResultPtr pk = run(conn.get(),
                       QStringLiteral("SELECT a.attname, t.typname FROM pg_index i JOIN pg_attribute a "
                                      "ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
                                      "JOIN pg_type t ON t.oid = a.atttypid "
                                      "WHERE i.indrelid = $1::oid AND i.indisprimary"),
                       {text(oid)}, false, *c, &error);
    if (!pk)
        return sqlFail(error);
    // Only a key of one integer column can serve as shape uid. A composite, text or missing key
    // leaves m_key empty, and the layer ends up read-only.
    if (PQntuples(pk.get()) == 1) {
        const QString type = value(pk.get(), 0, 1);
        if (type == u"int2" || type == u"int4" || type == u"int8")
            m_key = value(pk.get(), 0, 0);
    }

    struct Pending {
        QString name;
        FieldKind kind;
    };
    std::vector<Pending> fields;
    for (int i = 0; i < PQntuples(cols.get()); ++i) {
        const QString name = value(cols.get(), i, 0);
        const QString typname = value(cols.get(), i, 1);
        // Takes the named geometry column, or the first one when none is named. Further geometry
        // columns become neither fields nor part of the select.
        if (typname == u"geometry") {
            if (m_geometry.isEmpty() &&
                (c->geometryColumn.isEmpty() || name.compare(c->geometryColumn, Qt::CaseInsensitive) == 0))
                m_geometry = name;
            continue;
        }
        fields.push_back({name, fieldKindOf(typname, value(cols.get(), i, 2))});
        // m_columns and fields grow together, so index i means the same column in both, and the
        // same place among the selected fields.
        m_columns.push_back({name, typname, -1});
    }
    if (m_geometry.isEmpty())
        return failWith(QStringLiteral("PostgreSQL のテーブルにジオメトリ列がありません: %1").arg(where));

    const QString table = quoted(c->schema) + u'.' + quoted(c->table);
    m_schema = c->schema;
    m_table = c->table;
    m_geometryType = QStringLiteral("GEOMETRY");
    m_geometryDims = 2;
    m_srid = 0;
    ResultPtr gc = run(conn.get(),
                       QStringLiteral("SELECT type, srid::text, coord_dimension::text FROM geometry_columns "
                                      "WHERE f_table_schema = $1 AND f_table_name = $2 AND f_geometry_column = $3"),
                       {text(c->schema), text(c->table), text(m_geometry)}, false, *c, &error);
    // A failure here is tolerated: the defaults set above stay, a general two-dimensional geometry
    // with SRID 0.
    if (gc && PQntuples(gc.get()) > 0) {
        m_geometryType = value(gc.get(), 0, 0).toUpper();
        m_srid = value(gc.get(), 0, 1).toInt();
        m_geometryDims = std::max(2, value(gc.get(), 0, 2).toInt());
    }
    // The column may be declared without an SRID while its values carry one, so the first geometry
    // that is not NULL is asked.
    if (m_srid == 0) {
        ResultPtr s = run(conn.get(),
                          QStringLiteral("SELECT ST_SRID(%1)::text FROM %2 WHERE %1 IS NOT NULL LIMIT 1")
                              .arg(quoted(m_geometry), table),
                          {}, false, *c, &error);
        if (s && PQntuples(s.get()) > 0)
            m_srid = value(s.get(), 0, 0).toInt();
    }

    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldKind& k = fields[i].kind;
        m_columns[i].slot = -1;
        const int index = addStoredField(fields[i].name, k.type, k.width, k.decimals);
        // A field the layer did not accept keeps slot -1. Its column is still selected, so the
        // positions of the others do not shift, but its values are skipped.
        if (index >= 0)
            m_columns[i].slot = FieldInfo(index).Slot;
    }
    const TGIS_ShapeType defaultType = shapeTypeOf(m_geometryType);
    SetDefaultShapeType(defaultType == TGIS_ShapeType::Unknown ? TGIS_ShapeType::Polygon : defaultType);
    SetDefaultDimension(m_geometryDims >= 3 ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY);
    // The SRID is taken as an EPSG code.
    if (m_srid > 0)
        SetCSByEPSG(m_srid);

    // Views have no xmin, so only ordinary ("r") and partitioned ("p") tables are read with
    // versions.
    const bool versioned = !m_key.isEmpty() && (relkind == u"r" || relkind == u"p");
    QString select = QStringLiteral("SELECT ");
    if (versioned)
        select += quoted(m_key) + QStringLiteral("::int8, xmin::text::int8, ");
    select += QStringLiteral("ST_AsBinary(%1)").arg(quoted(m_geometry));
    for (size_t i = 0; i < fields.size(); ++i)
        select += QStringLiteral(", %1::%2").arg(quoted(fields[i].name), QString::fromLatin1(fields[i].kind.cast));
    select += QStringLiteral(" FROM ") + table;
    // The column itself, not the cast one of the same name: the key's index gives the order.
    if (versioned)
        select += QStringLiteral(" ORDER BY ") + table + u'.' + quoted(m_key);

    // Compiling the plan takes longer than running it for a plain scan.
    run(conn.get(), QStringLiteral("SET jit = off"), {}, false, *c, nullptr);
    if (!run(conn.get(), QStringLiteral("BEGIN READ ONLY"), {}, false, *c, &error))
        return sqlFail(error);
    {
        const QByteArray copy = (QStringLiteral("COPY (") + select + QStringLiteral(") TO STDOUT (FORMAT binary)")).toUtf8();
        // Sent with PQexec because run() would take the copy-out state for a failure.
        ResultPtr started(PQexec(conn.get(), copy.constData()));
        if (!started || PQresultStatus(started.get()) != PGRES_COPY_OUT)
            return sqlFail(serverText(started ? PQresultErrorMessage(started.get()) : PQerrorMessage(conn.get()), *c));
    }
    // The geometry's place in a row. With versions the row is key, xmin, geometry, fields, so
    // field i sits at 3 + i; without them it is at 1 + i.
    const int first = versioned ? 2 : 0;
    qsizetype badGeometries = 0;
    const int slotCount = int(fields.size());
    // Turns one row into a shape. It runs on the calling thread, from within Feed, so the layer is
    // not touched by the receiving thread.
    auto addRow = [&](const std::vector<FieldBytes>& row) {
        RowKey key;
        if (versioned) {
            if (row[0].length == 8)
                key.key = int8At(row[0].data);
            if (row[1].length == 8)
                key.version = int8At(row[1].data);
        }
        const FieldBytes& g = row[size_t(first)];
        TGIS_ShapeType type = TGIS_ShapeType::Unknown;
        TGIS_DimensionType dim = TGIS_DimensionType::Unknown;
        // A 2D point, little-endian (what the server sends on this machine), is taken as it is.
        const bool plainPoint = g.length == 21 && g.data[0] == 1 && qFromLittleEndian<quint32>(g.data + 1) == 1;
        QByteArrayView view;
        if (plainPoint) {
            // The 21 bytes are 1 for the byte order, 4 for the type and 8 for each coordinate,
            // which puts x at offset 5 and y at 13.
            type = TGIS_ShapeType::Point;
            dim = TGIS_DimensionType::XY;
        } else if (g.length >= 0) {
            view = QByteArrayView(g.data, g.length);
            if (!GisWkbShapeKind(view, &type, &dim, nullptr)) {
                // An unreadable geometry does not lose the row: the shape is added without points,
                // keeps its attributes and is counted.
                ++badGeometries;
                view = {};
            }
        }
        // Also the case for a NULL geometry, which has no kind of its own.
        if (type == TGIS_ShapeType::Unknown)
            type = DefaultShapeType();
        // A positive key becomes the shape's uid. For other keys 0 is passed, and the uid the
        // shape really has is recorded further down.
        TGIS_Shape* shape = addStoredShape(versioned && key.key > 0 ? TGIS_Uid(key.key) : 0, type, dim);
        if (!shape)
            return;
        if (plainPoint) {
            const double x = qFromLittleEndian<double>(g.data + 5), y = qFromLittleEndian<double>(g.data + 13);
            if (!std::isnan(x) && !std::isnan(y)) // POINT EMPTY
                shape->AddPoint(TGIS_Point(x, y));
        } else if (!view.isEmpty() && !GisWkbAppendToShape(view, *shape, nullptr)) {
            ++badGeometries;
        }
        for (int i = 0; i < slotCount; ++i) {
            if (m_columns[size_t(i)].slot < 0)
                continue;
            const FieldBytes& f = row[size_t(first + 1 + i)];
            if (f.length < 0)
                continue;
            const QVariant v = decode(f.data, f.length, fields[size_t(i)].kind.type);
            if (!v.isNull())
                shape->SetFieldBySlot(m_columns[size_t(i)].slot, v);
        }
        // Filling the shape must not count as an edit, or the next save would write back the rows
        // just read.
        shape->ClearModified();
        if (versioned) {
            key.uid = shape->Uid();
            m_keys.push_back(key);
        }
    };
    {
        // The block's end joins the receiving thread before COMMIT uses the same connection.
        CopyRows rows(first + 1 + slotCount);
        CopyStream stream(conn.get());
        std::vector<char> chunk;
        bool parsed = true;
        while (parsed && stream.Next(chunk))
            parsed = rows.Feed(chunk, addRow);
        if (!parsed)
            return sqlFail(rows.Error()); // the stream's destructor drains the rest
        // Tested before the end mark: a server error also leaves the mark out, and its message
        // says more than the general one below.
        if (stream.Failed())
            return sqlFail(serverText(stream.Error().toUtf8().constData(), *c));
        if (!rows.Ended())
            return sqlFail(QStringLiteral("サーバーからの行が途中で終わりました"));
    }
    run(conn.get(), QStringLiteral("COMMIT"), {}, false, *c, &error);
    // Rows arrive in key order and are normally sorted already, but keys of 0 or below do not give
    // their own uid and can break the order findKey needs.
    if (!std::is_sorted(m_keys.begin(), m_keys.end(), [](const RowKey& a, const RowKey& b) { return a.uid < b.uid; }))
        std::sort(m_keys.begin(), m_keys.end(), [](const RowKey& a, const RowKey& b) { return a.uid < b.uid; });
    if (!versioned) {
        SetReadOnly(true);
        m_key.clear();
    }
    m_badGeometries = badGeometries;
    if (Name().isEmpty())
        SetName(c->table);
    return true;
}

// Writes the edits in one transaction: new columns, deletions of rows an import replaced, then the
// modified shapes. An UPDATE or DELETE names both key and version, so a row changed elsewhere
// matches nothing and the save is abandoned. m_keys, m_columns and the shapes' modified flags stay
// untouched until the commit succeeds.
bool TGIS_LayerSqlPgisLibpq::SaveData()
{
    QString error;
    const auto c = connection(&error);
    if (!c) {
        setLastError(error);
        return false;
    }
    if (m_key.isEmpty()) {
        setLastError(QStringLiteral("主キーのないテーブルには保存できません: %1").arg(c->description()));
        return false;
    }
    ConnPtr conn = openConnection(*c, &error);
    if (!conn) {
        setLastError(error);
        return false;
    }
    const QString where = c->description();
    PGconn* db = conn.get();
    // Returns false so that callers can return its result directly. The rollback also takes back
    // added columns, since ALTER TABLE is transactional in PostgreSQL.
    auto abandon = [&](const QString& why) {
        run(db, QStringLiteral("ROLLBACK"), {}, false, *c, nullptr);
        setLastError(why);
        return false;
    };
    auto sqlFail = [&](const QString& why) {
        return abandon(QStringLiteral("PostgreSQL への保存に失敗しました。テーブルは変更されていません (%1): %2")
                           .arg(where, why));
    };
    if (!run(db, QStringLiteral("BEGIN"), {}, false, *c, &error))
        return sqlFail(error);

    // Fields added since the read become columns; columns are never dropped.
    std::vector<Column> added;
    for (const TGIS_FieldInfo& f : Fields()) {
        if (f.Joined)
            continue;
        const bool known = std::any_of(m_columns.begin(), m_columns.end(), [&](const Column& col) {
            return col.name.compare(f.Name, Qt::CaseInsensitive) == 0;
        });
        if (known || f.Name.compare(m_geometry, Qt::CaseInsensitive) == 0)
            continue;
        if (!run(db, QStringLiteral("ALTER TABLE %1.%2 ADD COLUMN %3 %4")
                         .arg(quoted(c->schema), quoted(c->table), quoted(f.Name), columnTypeFor(f)),
                 {}, false, *c, &error))
            return sqlFail(error);
        // Held apart from m_columns until the commit; after a failed save the column does not
        // exist, and the next save has to add it again.
        added.push_back({f.Name, columnTypeFor(f), f.Slot});
    }

    struct Written {
        TGIS_FieldType type;
        int slot;
        QString column;
    };
    std::vector<Written> written;
    for (const std::vector<Column>* list : {&m_columns, &added})
        for (const Column& col : *list) {
            // The key is not written: an UPDATE keeps it and an INSERT leaves it to the column's
            // default, reading it back with RETURNING.
            if (col.name == m_key)
                continue;
            const int index = FindField(col.name);
            // A column whose field is gone from the layer is left out of the statements, so its
            // stored values stay as they are.
            if (index < 0 || FieldInfo(index).Joined)
                continue;
            written.push_back({FieldInfo(index).FieldType, FieldInfo(index).Slot, col.name});
        }

    // The geometry as the column takes it: dimension and single or multi kind.
    const QString base = m_geometryType.toUpper();
    // Builds the expression around parameter n. For a two-dimensional MULTIPOLYGON column with
    // SRID 4326 and n = 3 it is ST_Multi(ST_Force2D(ST_GeomFromWKB($3::bytea, 4326))). WKB carries
    // no SRID, so the column's is given here.
    auto geometryExpr = [&](int n) {
        QString g = QStringLiteral("ST_GeomFromWKB($%1::bytea, %2)").arg(n).arg(m_srid);
        if (m_geometryDims == 2)
            g = QStringLiteral("ST_Force2D(%1)").arg(g);
        else if (m_geometryDims == 3 && base.endsWith(u'M') && !base.endsWith(u"ZM"))
            g = QStringLiteral("ST_Force3DM(%1)").arg(g);
        else if (m_geometryDims == 3)
            g = QStringLiteral("ST_Force3DZ(%1)").arg(g);
        else if (m_geometryDims == 4)
            g = QStringLiteral("ST_Force4D(%1)").arg(g);
        if (base.startsWith(u"MULTI"))
            return QStringLiteral("ST_Multi(%1)").arg(g);
        // A column of a single kind refuses a multi geometry, so one with a single part is
        // unwrapped. With more parts it goes as it is.
        if (base.startsWith(u"POINT") || base.startsWith(u"LINESTRING") || base.startsWith(u"POLYGON"))
            return QStringLiteral("(SELECT CASE WHEN ST_NumGeometries(g) = 1 THEN ST_GeometryN(g, 1) ELSE g END "
                                  "FROM (SELECT %1 AS g) AS one)")
                .arg(g);
        return g;
    };
    auto geometryParam = [](const TGIS_Shape& s) {
        const QByteArray wkb = GisShapeToWkb(s);
        // A shape without geometry is stored as NULL, not as empty bytes, which the server could
        // not read as WKB.
        return wkb.isEmpty() ? Param{{}, true, true} : Param{wkb, false, true};
    };
    auto conflict = [&](TGIS_Uid uid) {
        return abandon(QStringLiteral("読み込んだ後にほかのユーザーが変更または削除した図形があるため、保存を取りやめました。"
                                      "テーブルは変更されていません (UID %1): %2")
                           .arg(uid)
                           .arg(where));
    };

    const QString table = quoted(c->schema) + u'.' + quoted(c->table);
    const QString keyCol = quoted(m_key);
    const QString versionTest = QStringLiteral("xmin::text::int8");
    QString update = QStringLiteral("UPDATE %1 SET ").arg(table);
    for (size_t i = 0; i < written.size(); ++i)
        update += QStringLiteral("%1 = $%2, ").arg(quoted(written[i].column)).arg(i + 1);
    // With two written columns the fields are $1 and $2, the geometry $3, the key $4 and the
    // version $5. The parameter list built below must keep this order. RETURNING gives the new
    // xmin, the version for the next save.
    const int gUpdate = int(written.size()) + 1;
    update += QStringLiteral("%1 = %2 WHERE %3 = $%4 AND %5 = $%6 RETURNING %5")
                  .arg(quoted(m_geometry), geometryExpr(gUpdate), keyCol)
                  .arg(gUpdate + 1)
                  .arg(versionTest)
                  .arg(gUpdate + 2);
    QString insertCols, insertValues;
    for (size_t i = 0; i < written.size(); ++i) {
        insertCols += quoted(written[i].column) + QStringLiteral(", ");
        insertValues += QStringLiteral("$%1, ").arg(i + 1);
    }
    // Uses the same numbers for fields and geometry as the UPDATE, so both share one parameter
    // list and the UPDATE merely appends key and version.
    const QString insert = QStringLiteral("INSERT INTO %1 (%2%3) VALUES (%4%5) RETURNING %6::int8, %7")
                               .arg(table, insertCols, quoted(m_geometry), insertValues, geometryExpr(gUpdate), keyCol,
                                    versionTest);
    const QString remove =
        QStringLiteral("DELETE FROM %1 WHERE %2 = $1 AND %3 = $2").arg(table, keyCol, versionTest);

    struct Change {
        TGIS_Uid uid;
        qint64 key;
        qint64 version;
        bool removed;
    };
    std::vector<Change> changes;
    std::vector<TGIS_Shape*> saved;
    int steps = 0;
    // These go before the inserts, so that values under a unique constraint are free again for the
    // imported shapes.
    for (const RowKey& gone : m_replaced) {
        ResultPtr r = run(db, remove, {text(QString::number(gone.key)), text(QString::number(gone.version))}, false,
                          *c, &error);
        if (!r)
            return sqlFail(error);
        // "0" rows means that the row is gone or has another version: somebody else changed it
        // after the read.
        if (QByteArray(PQcmdTuples(r.get())) != "1")
            return conflict(gone.uid);
        ++steps;
        if (g_saveStepHook)
            g_saveStepHook(steps);
    }
    for (qsizetype i = 0; i < ShapeCount(); ++i) {
        TGIS_Shape* s = ShapeAt(i);
        if (!s->IsModified())
            continue;
        // Null for a shape that has no row in the table yet. m_keys does not change inside this
        // loop, so the pointer stays valid.
        const RowKey* key = findKey(s->Uid());
        if (s->IsDeleted()) {
            // A shape that was both added and deleted since the last save has no row, so nothing
            // is sent for it.
            if (key) {
                ResultPtr r = run(db, remove, {text(QString::number(key->key)), text(QString::number(key->version))},
                                  false, *c, &error);
                if (!r)
                    return sqlFail(error);
                if (QByteArray(PQcmdTuples(r.get())) != "1")
                    return conflict(s->Uid());
                changes.push_back({s->Uid(), key->key, 0, true});
            }
        } else {
            std::vector<Param> params;
            params.reserve(written.size() + 3);
            // The values follow the order of written, the same one the placeholders were numbered
            // in.
            for (const Written& w : written)
                params.push_back(paramOf(s->GetFieldBySlot(w.slot), w.type));
            params.push_back(geometryParam(*s));
            if (key) {
                params.push_back(text(QString::number(key->key)));
                params.push_back(text(QString::number(key->version)));
                // Binary results, so that the returned int8 values are the 8 big-endian bytes
                // int8At reads.
                ResultPtr r = run(db, update, params, true, *c, &error);
                if (!r)
                    return sqlFail(error);
                // RETURNING gives one row for the row updated, so none means that key and version
                // no longer match.
                if (PQntuples(r.get()) != 1)
                    return conflict(s->Uid());
                changes.push_back({s->Uid(), key->key, int8At(PQgetvalue(r.get(), 0, 0)), false});
            } else {
                ResultPtr r = run(db, insert, params, true, *c, &error);
                if (!r)
                    return sqlFail(error);
                if (PQntuples(r.get()) != 1)
                    return sqlFail(QStringLiteral("行を追加できませんでした"));
                // The server's key for the new row is kept next to the shape's uid; the two need
                // not be equal.
                changes.push_back(
                    {s->Uid(), int8At(PQgetvalue(r.get(), 0, 0)), int8At(PQgetvalue(r.get(), 0, 1)), false});
            }
        }
        saved.push_back(s);
        ++steps;
        if (g_saveStepHook)
            g_saveStepHook(steps);
    }
    if (!run(db, QStringLiteral("COMMIT"), {}, false, *c, &error))
        return sqlFail(error);

    // Committed: the layer now holds the rows' new versions.
    for (const Change& ch : changes) {
        // The lower bound is both the place to look and the place to insert, which keeps m_keys
        // sorted for findKey.
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), ch.uid,
                                   [](const RowKey& k, TGIS_Uid u) { return k.uid < u; });
        const bool found = it != m_keys.end() && it->uid == ch.uid;
        if (ch.removed) {
            if (found)
                m_keys.erase(it);
        } else if (found) {
            it->version = ch.version;
        } else {
            m_keys.insert(it, RowKey{ch.uid, ch.key, ch.version});
        }
    }
    // Emptied only now: after a failed save the replaced rows are still in the table and have to
    // be deleted by the next one.
    m_replaced.clear();
    for (TGIS_Shape* s : saved)
        s->ClearModified();
    // From here on the next save treats these columns as known and does not add them again.
    for (const Column& col : added)
        m_columns.push_back(col);
    return true;
}
