/*
 * Reads tables of Access databases through mdbtools and hands them out as typed rows, with
 * filtering, sorting and a row limit done here. Opening a database collects its user tables in a
 * connection that recordsets share, so a recordset keeps working after the database is closed.
 * select() binds a buffer to each column and converts the condition values once; next() then
 * fetches rows until one matches. With sort keys, select() loads all matching rows first and
 * next() walks that list. Values can be read only after next() has returned true.
 */
#include "platform/access/AccessDb.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QtEndian>

#include <mdbtools.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {
namespace {

struct MdbCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
// For memory that mdbtools allocates with malloc and leaves to the caller, as mdb_ole_read_full()
// does.
struct MallocFreer {
    void operator()(void* p) const { std::free(p); }
};
using MdbPtr = std::unique_ptr<MdbHandle, MdbCloser>;
using TablePtr = std::unique_ptr<MdbTableDef, TableFreer>;
using MallocPtr = std::unique_ptr<void, MallocFreer>;

// Text and memo values are converted into buffers of this size; a memo of 65535
// characters in UTF-8 fits.
constexpr size_t kBindSize = 256 * 1024;
// Every other type is converted to a short text (numbers, a GUID, a 12-byte OLE
// header, a binary field of at most 510 bytes).
constexpr size_t kSmallBindSize = 1024;
// Row offsets in a page carry flags in their top bits.
constexpr int kRowOffsetMask = 0x1fff;

// A type code not listed here becomes Unknown, and fetch() then leaves that column null in each
// row.
AccessFieldType fieldType(int mdbType)
{
    switch (mdbType) {
    case MDB_BOOL: return AccessFieldType::Boolean;
    case MDB_BYTE: return AccessFieldType::Byte;
    case MDB_INT: return AccessFieldType::Integer;
    case MDB_LONGINT: return AccessFieldType::LongInteger;
    case MDB_MONEY: return AccessFieldType::Currency;
    case MDB_FLOAT: return AccessFieldType::Single;
    case MDB_DOUBLE: return AccessFieldType::Double;
    case MDB_DATETIME: return AccessFieldType::DateTime;
    case MDB_BINARY: return AccessFieldType::Binary;
    case MDB_TEXT: return AccessFieldType::Text;
    case MDB_OLE: return AccessFieldType::OleObject;
    case MDB_MEMO: return AccessFieldType::Memo;
    case MDB_REPID: return AccessFieldType::ReplicationId;
    case MDB_NUMERIC: return AccessFieldType::Decimal;
    case MDB_COMPLEX: return AccessFieldType::Complex;
    default: return AccessFieldType::Unknown;
    }
}

// Types whose values are compared as double. Complex belongs here because fetch() reads it as a
// 32-bit integer.
bool isNumeric(AccessFieldType t)
{
    switch (t) {
    case AccessFieldType::Byte:
    case AccessFieldType::Integer:
    case AccessFieldType::LongInteger:
    case AccessFieldType::Currency:
    case AccessFieldType::Single:
    case AccessFieldType::Double:
    case AccessFieldType::Decimal:
    case AccessFieldType::Complex:
        return true;
    default:
        return false;
    }
}

bool isTextual(AccessFieldType t)
{
    return t == AccessFieldType::Text || t == AccessFieldType::Memo || t == AccessFieldType::ReplicationId;
}

// Jet keeps dates as days since 1899-12-30; the fraction is the time of day even
// for days before the base (-1.25 is 1899-12-29 06:00).
QDateTime fromJetDate(double value)
{
    const double whole = std::trunc(value);
    qint64 seconds = std::llround(std::fabs(value - whole) * 86400.0);
    QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    // Rounding can reach a full day: 0.999999 of a day is 86399.91 seconds, which rounds to 86400.
    // QTime::addSecs() would wrap that to midnight of the same day, so the day is moved on by
    // hand.
    if (seconds >= 86400) {
        seconds -= 86400;
        date = date.addDays(1);
    }
    return QDateTime(date, QTime(0, 0).addSecs(int(seconds)));
}

// Text is parsed in the C locale, so the decimal separator is a point whatever the user's
// settings. Nullopt means there is no usable number, which makes select() refuse the condition.
std::optional<double> toNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = QLocale::c().toDouble(v.toString().trimmed(), &ok);
        return ok ? std::optional<double>(d) : std::nullopt;
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Words are tried first, then numbers, so the text "-1" is true and "0" is false. Other text gives
// nullopt instead of counting as false.
std::optional<bool> toSwitch(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        for (const char* yes : {"true", "yes", "on"}) {
            if (s.compare(QLatin1String(yes), Qt::CaseInsensitive) == 0)
                return true;
        }
        for (const char* no : {"false", "no", "off"}) {
            if (s.compare(QLatin1String(no), Qt::CaseInsensitive) == 0)
                return false;
        }
    }
    // Access writes True as -1; any number other than 0 is true.
    if (const auto n = toNumber(v))
        return *n != 0.0;
    return std::nullopt;
}

// The formats are tried in turn and must fit the whole text: "2024/01/05 9:30:00" fails the first
// and fits the second. A value without a time means midnight, so an Equal condition on a plain
// date matches only rows stored at exactly 00:00:00.
std::optional<QDateTime> toDateTime(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        for (const char* format : {"yyyy/MM/dd HH:mm:ss", "yyyy/MM/dd H:mm:ss", "yyyy/MM/dd", "yyyy-MM-dd HH:mm:ss",
                                   "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
            const QDateTime dt = QDateTime::fromString(s, QLatin1String(format));
            if (dt.isValid())
                return dt;
            const QDate d = QDate::fromString(s, QLatin1String(format));
            if (d.isValid())
                return QDateTime(d, QTime(0, 0));
        }
    }
    return std::nullopt;
}

// "%" and "_" as OLE DB providers take them; everything else literal.
QRegularExpression likePattern(const QString& pattern)
{
    // The pattern "a.b_%" becomes "a\.b..*". There is no way to write a literal "%" or "_".
    QString rx;
    for (QChar c : pattern) {
        if (c == QLatin1Char('%'))
            rx += QLatin1String(".*");
        else if (c == QLatin1Char('_'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the pattern cover the whole value, not just a part of it. The dot must also
    // match line breaks, or "%" would stop at the first line of a memo.
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}

QString formatNumber(double d)
{
    // Fifteen significant digits hide the binary rounding of a double, so 0.1 + 0.2 shows as 0.3.
    // From 1e15 up the result has an exponent.
    return QString::number(d, 'g', 15);
}

} // namespace

QString accessWriteRefusal()
{
    return QStringLiteral("この環境では Access データベース（.mdb / .accdb）の作成と書き込みはできません（読み込みのみ可能です）。");
}

QString accessTypeName(AccessFieldType type)
{
    // Without a default label the compiler can warn when a new enumerator has no name here.
    switch (type) {
    case AccessFieldType::Boolean: return QStringLiteral("Yes/No");
    case AccessFieldType::Byte: return QStringLiteral("Byte");
    case AccessFieldType::Integer: return QStringLiteral("Integer");
    case AccessFieldType::LongInteger: return QStringLiteral("Long Integer");
    case AccessFieldType::Currency: return QStringLiteral("Currency");
    case AccessFieldType::Single: return QStringLiteral("Single");
    case AccessFieldType::Double: return QStringLiteral("Double");
    case AccessFieldType::DateTime: return QStringLiteral("Date/Time");
    case AccessFieldType::Binary: return QStringLiteral("Binary");
    case AccessFieldType::Text: return QStringLiteral("Text");
    case AccessFieldType::OleObject: return QStringLiteral("OLE Object");
    case AccessFieldType::Memo: return QStringLiteral("Memo");
    case AccessFieldType::ReplicationId: return QStringLiteral("Replication ID");
    case AccessFieldType::Decimal: return QStringLiteral("Decimal");
    case AccessFieldType::Complex: return QStringLiteral("Complex");
    case AccessFieldType::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

// --- connection

struct AccessDatabase::Connection {
    // The handle closes when the last owner of the connection, database or recordset, lets go of
    // it.
    MdbPtr mdb;
    QString path;
    // Catalogue entries of the user tables; owned by mdb.
    std::vector<MdbCatalogEntry*> tables;

    // An exact match is looked for in the whole list before case is ignored, so of two names that
    // differ only in case the one asked for wins. The entry belongs to mdb; do not free it.
    MdbCatalogEntry* find(const QString& name) const
    {
        for (MdbCatalogEntry* e : tables) {
            if (QString::fromUtf8(e->object_name) == name)
                return e;
        }
        for (MdbCatalogEntry* e : tables) {
            if (QString::fromUtf8(e->object_name).compare(name, Qt::CaseInsensitive) == 0)
                return e;
        }
        return nullptr;
    }
};

AccessDatabase::AccessDatabase() = default;
AccessDatabase::~AccessDatabase() = default;
AccessDatabase::AccessDatabase(AccessDatabase&&) noexcept = default;
AccessDatabase& AccessDatabase::operator=(AccessDatabase&&) noexcept = default;

// Any earlier database is closed first and d is set only at the end, so a failed open leaves the
// object closed with the reason in m_error. On the early returns MdbPtr closes the handle.
bool AccessDatabase::open(const QString& path)
{
    close();
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_error = QStringLiteral("Access データベースが見つかりません: %1").arg(path);
        return false;
    }
    const QString cannotOpen = QStringLiteral("Access データベースを開けません: %1").arg(path);
    MdbPtr mdb(mdb_open(QFile::encodeName(info.absoluteFilePath()).constData(), MDB_NOFLAGS));
    if (!mdb) {
        m_error = cannotOpen;
        return false;
    }
    // Jet 3 keeps text in the code page of the machine that wrote it; mdbtools
    // assumes Western European unless told otherwise. Files written on Japanese
    // Windows say 932 in their header.
    if (mdb->f->jet_version == MDB_VER_JET3 && mdb->f->code_page == 932 && !std::getenv("MDB_JET3_CHARSET")) {
        // iconv_open() takes the target first, so "in" turns the file's text into UTF-8. Both
        // converters must exist before the library's own pair is closed; if one fails, the other
        // is released and the old pair stays in use.
        iconv_t in = iconv_open("UTF-8", "CP932");
        iconv_t out = iconv_open("CP932", "UTF-8");
        if (in != reinterpret_cast<iconv_t>(-1) && out != reinterpret_cast<iconv_t>(-1)) {
            mdb_iconv_close(mdb.get());
            mdb->iconv_in = in;
            mdb->iconv_out = out;
        } else {
            if (in != reinterpret_cast<iconv_t>(-1))
                iconv_close(in);
            if (out != reinterpret_cast<iconv_t>(-1))
                iconv_close(out);
        }
    }
    // This must not exceed the size of the large buffers that select() binds, because the library
    // takes it as the room it has when writing converted text.
    mdb_set_bind_size(mdb.get(), kBindSize);
    // Makes booleans arrive as "1" or "0"; fetch() tests for the character '1'.
    mdb_set_boolean_fmt_numbers(mdb.get());
    GPtrArray* catalog = mdb_read_catalog(mdb.get(), MDB_TABLE);
    // Every Access file lists its system tables; an empty catalogue means the
    // file could not be read.
    if (!catalog || catalog->len == 0) {
        m_error = cannotOpen;
        return false;
    }
    auto c = std::make_shared<Connection>();
    for (guint i = 0; i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (mdb_is_user_table(entry))
            c->tables.push_back(entry);
    }
    // Only ownership moves. The handle stays at its address, so the catalogue entries collected
    // above remain valid.
    c->mdb = std::move(mdb);
    c->path = info.absoluteFilePath();
    d = std::move(c);
    m_error.clear();
    return true;
}

void AccessDatabase::close()
{
    // Recordsets hold their own reference, so an open one keeps the file open until it is
    // destroyed.
    d.reset();
}

bool AccessDatabase::isOpen() const
{
    return d != nullptr;
}

QString AccessDatabase::path() const
{
    return d ? d->path : QString();
}

QString AccessDatabase::lastError() const
{
    return m_error;
}

QStringList AccessDatabase::tableNames() const
{
    QStringList names;
    if (d) {
        for (MdbCatalogEntry* e : d->tables)
            names << QString::fromUtf8(e->object_name);
    }
    return names;
}

// Returns the name as the file spells it, which can differ in case from the one asked for.
std::optional<QString> AccessDatabase::findTable(const QString& table) const
{
    if (!d)
        return std::nullopt;
    if (MdbCatalogEntry* e = d->find(table))
        return QString::fromUtf8(e->object_name);
    return std::nullopt;
}

// --- recordset

struct AccessRecordset::Private {
    // Declared before table, since members are destroyed in reverse order: the table is also freed
    // first when a move assignment drops the old Private.
    std::shared_ptr<AccessDatabase::Connection> connection;
    TablePtr table;
    QString tableName;
    QList<AccessColumn> columns;
    // One buffer per column. mdbtools keeps raw pointers into these and into lengths, so neither
    // may be resized once the columns are bound. Moving the recordset is fine, because Private
    // stays where it is on the heap.
    std::vector<std::vector<char>> buffers;
    std::vector<int> lengths;
    AccessQuery query;
    // This list, whereValues and likes run parallel to query.where: entry i of each belongs to
    // condition i, even where it is unused.
    std::vector<int> whereColumns;
    std::vector<QVariant> whereValues;   // converted to the field's kind
    std::vector<QRegularExpression> likes;
    std::vector<int> sortColumns;
    QString error;

    // Rows are read one at a time unless they must be sorted.
    bool materialised = false;
    std::vector<std::vector<QVariant>> rows;
    size_t nextRow = 0;
    std::vector<QVariant> current;
    // True only while current holds a row that next() delivered; false before the first call and
    // after the end.
    bool onRow = false;
    // Rows handed out so far, counted against the query's limit.
    int delivered = 0;

    bool fetch(std::vector<QVariant>& out);
    bool matches(const std::vector<QVariant>& row) const;
};

namespace {

// -1, 0, 1, or nullopt when the two cannot be compared.
std::optional<int> compareValues(AccessFieldType type, const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull())
        return std::nullopt;
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (type == AccessFieldType::Boolean)
        return sign(int(a.toBool()), int(b.toBool()));
    // Stored integers and converted condition values meet as double, so 12 and 12.0 are equal.
    if (isNumeric(type))
        return sign(a.toDouble(), b.toDouble());
    if (type == AccessFieldType::DateTime)
        return sign(a.toDateTime(), b.toDateTime());
    if (type == AccessFieldType::Binary || type == AccessFieldType::OleObject)
        return sign(a.toByteArray(), b.toByteArray());
    // Text, including a replication ID, compares without regard to case, so an Equal condition on
    // "abc" also finds "ABC".
    const int c = a.toString().compare(b.toString(), Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// All conditions must hold, so a query without conditions accepts every row. Relies on select()
// having filled the parallel lists.
bool AccessRecordset::Private::matches(const std::vector<QVariant>& row) const
{
    using Op = AccessCondition::Op;
    for (qsizetype i = 0; i < query.where.size(); ++i) {
        const AccessCondition& c = query.where[i];
        const QVariant& v = row[size_t(whereColumns[size_t(i)])];
        if (c.op == Op::IsNull) {
            if (!v.isNull())
                return false;
            continue;
        }
        if (c.op == Op::IsNotNull) {
            if (v.isNull())
                return false;
            continue;
        }
        // As in SQL, a null fails every comparison, NotEqual included; only IsNull finds such
        // rows.
        if (v.isNull())
            return false;
        if (c.op == Op::Like) {
            if (!likes[size_t(i)].match(v.toString()).hasMatch())
                return false;
            continue;
        }
        const auto cmp = compareValues(columns[whereColumns[size_t(i)]].type, v, whereValues[size_t(i)]);
        if (!cmp)
            return false;
        bool ok = false;
        switch (c.op) {
        case Op::Equal: ok = *cmp == 0; break;
        case Op::NotEqual: ok = *cmp != 0; break;
        case Op::Less: ok = *cmp < 0; break;
        case Op::LessEqual: ok = *cmp <= 0; break;
        case Op::Greater: ok = *cmp > 0; break;
        case Op::GreaterEqual: ok = *cmp >= 0; break;
        default: break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Reads the next stored row, unfiltered, and returns false at the end of the table. Each value
// comes either from the bound text or from the raw bytes in the page buffer, depending on its
// type.
bool AccessRecordset::Private::fetch(std::vector<QVariant>& out)
{
    MdbTableDef* t = table.get();
    MdbHandle* mdb = connection->mdb.get();
    if (!mdb_fetch_row(t))
        return false;

    // mdbtools gives NULL and an empty text alike as ""; the row's null mask
    // tells them apart. The row just read is the one before cur_row on pg_buf.
    const int n = int(t->num_cols);
    std::vector<unsigned char> nulls(size_t(n), 0);
    bool nullsKnown = false;
    int rowStart = 0;
    size_t rowSize = 0;
    if (t->cur_row > 0 && mdb_find_row(mdb, int(t->cur_row) - 1, &rowStart, &rowSize) == 0) {
        std::vector<MdbField> fields(static_cast<size_t>(n));
        // The mask removes the flag bits, for example 0x4f80 becomes 0x0f80, the real offset of
        // the row in the page.
        if (mdb_crack_row(t, rowStart & kRowOffsetMask, rowSize, fields.data()) >= 0) {
            nullsKnown = true;
            for (int i = 0; i < n; ++i) {
                // A field is matched to its column by colnum rather than by position, and a number
                // outside the table is skipped so that it cannot index past nulls.
                if (fields[size_t(i)].colnum >= 0 && fields[size_t(i)].colnum < n)
                    nulls[size_t(fields[size_t(i)].colnum)] = fields[size_t(i)].is_null;
            }
        }
    }

    out.assign(size_t(n), QVariant());
    for (int i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, guint(i)));
        const AccessFieldType type = columns[i].type;
        const char* bound = buffers[size_t(i)].data();
        if (type == AccessFieldType::Boolean) {
            out[size_t(i)] = QVariant(bound[0] == '1');   // the null bit is the value
            continue;
        }
        // Without a readable null mask the stored length decides, and an empty text then counts as
        // null too.
        const bool null = nullsKnown ? nulls[size_t(i)] != 0 : col->cur_value_len == 0;
        if (null)
            continue;
        // Most numbers and dates are taken from these little-endian bytes, so nothing is lost by
        // formatting them as text and parsing them back.
        const unsigned char* raw = mdb->pg_buf + col->cur_value_start;
        const int len = col->cur_value_len;
        switch (type) {
        case AccessFieldType::Byte:
            out[size_t(i)] = QVariant(qlonglong(raw[0]));
            break;
        case AccessFieldType::Integer:
            out[size_t(i)] = QVariant(qlonglong(qFromLittleEndian<qint16>(raw)));
            break;
        case AccessFieldType::LongInteger:
        case AccessFieldType::Complex:
            out[size_t(i)] = QVariant(qlonglong(qFromLittleEndian<qint32>(raw)));
            break;
        case AccessFieldType::Currency:
            // Currency is a 64-bit count of ten-thousandths: 123400 is 12.34.
            out[size_t(i)] = QVariant(double(qFromLittleEndian<qint64>(raw)) / 10000.0);
            break;
        case AccessFieldType::Single:
            out[size_t(i)] = QVariant(double(qFromLittleEndian<float>(raw)));
            break;
        case AccessFieldType::Double:
            out[size_t(i)] = QVariant(qFromLittleEndian<double>(raw));
            break;
        case AccessFieldType::DateTime:
            out[size_t(i)] = QVariant(fromJetDate(qFromLittleEndian<double>(raw)));
            break;
        case AccessFieldType::Decimal:
            // A Decimal has no matching machine type, so it is parsed from the bound text and
            // keeps only the precision of a double.
            out[size_t(i)] = QVariant(QLocale::c().toDouble(QString::fromLatin1(bound)));
            break;
        case AccessFieldType::Binary:
            // The bound copy stops at the first zero byte; take the stored bytes.
            out[size_t(i)] = QVariant(QByteArray(reinterpret_cast<const char*>(raw), len));
            break;
        case AccessFieldType::OleObject: {
            // Too short for the header that describes the object's data, so there is nothing to
            // load. The field is not null, hence an empty array rather than a null value.
            if (len < MDB_MEMO_OVERHEAD) {
                out[size_t(i)] = QVariant(QByteArray(""));
                break;
            }
            size_t size = 0;
            // The row holds just a header; this follows it to the data and returns a block that we
            // must free.
            MallocPtr data(mdb_ole_read_full(mdb, col, &size));
            out[size_t(i)] = QVariant(data ? QByteArray(static_cast<const char*>(data.get()), qsizetype(size))
                                           : QByteArray(""));
            break;
        }
        case AccessFieldType::Text:
        case AccessFieldType::Memo:
        case AccessFieldType::ReplicationId:
            out[size_t(i)] = QVariant(QString::fromUtf8(bound, lengths[size_t(i)]));
            break;
        case AccessFieldType::Boolean:
        case AccessFieldType::Unknown:
            break;
        }
    }
    return true;
}

// Prepares a recordset positioned before its first row. It always returns one: after a failure
// isOpen() is false and the message is in both the recordset and the database.
AccessRecordset AccessDatabase::select(const QString& table, const AccessQuery& query)
{
    AccessRecordset rs;
    auto& p = *rs.d;
    auto fail = [&](const QString& message) {
        m_error = message;
        p.error = message;
        p.table.reset();
        // rs is captured by reference, so it would not be moved implicitly, and a recordset cannot
        // be copied.
        return std::move(rs);
    };
    if (!d)
        return fail(QStringLiteral("Access データベースが開かれていません"));
    MdbCatalogEntry* entry = d->find(table);
    if (!entry)
        return fail(QStringLiteral("テーブルがありません: %1").arg(table));
    TablePtr t(mdb_read_table(entry));
    if (!t || !mdb_read_columns(t.get()))
        return fail(QStringLiteral("テーブルを読み込めません: %1").arg(table));

    p.connection = d;
    p.tableName = QString::fromUtf8(entry->object_name);
    const int n = int(t->num_cols);
    p.buffers.resize(size_t(n));
    p.lengths.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, guint(i)));
        AccessColumn c;
        c.name = QString::fromUtf8(col->name);
        c.type = fieldType(col->col_type);
        c.size = col->col_size;
        // An unknown type gets a large buffer as well, since nothing limits the length of its
        // converted text.
        const bool large = isTextual(c.type) || c.type == AccessFieldType::OleObject || c.type == AccessFieldType::Unknown;
        p.buffers[size_t(i)].assign(large ? kBindSize : kSmallBindSize, '\0');
        // mdbtools counts columns from 1 here, while the lists in this code count from 0.
        mdb_bind_column(t.get(), i + 1, p.buffers[size_t(i)].data(), &p.lengths[size_t(i)]);
        p.columns << c;
    }
    p.table = std::move(t);

    auto columnOf = [&](const QString& name) { return rs.fieldIndex(name); };
    using Op = AccessCondition::Op;
    for (const AccessCondition& c : query.where) {
        const int col = columnOf(c.field);
        if (col < 0)
            return fail(QStringLiteral("フィールドがありません: %1").arg(c.field));
        p.whereColumns.push_back(col);
        const AccessFieldType type = p.columns[col].type;
        QVariant converted;
        if (c.op == Op::Like) {
            p.likes.push_back(likePattern(c.value.toString()));
        } else {
            // An empty expression keeps likes in step with the conditions; matches() uses it only
            // for Like.
            p.likes.emplace_back();
            if (c.op != Op::IsNull && c.op != Op::IsNotNull) {
                std::optional<QVariant> v;
                if (type == AccessFieldType::Boolean) {
                    if (auto b = toSwitch(c.value))
                        v = QVariant(*b);
                } else if (isNumeric(type)) {
                    if (auto x = toNumber(c.value))
                        v = QVariant(*x);
                } else if (type == AccessFieldType::DateTime) {
                    if (auto dt = toDateTime(c.value))
                        v = QVariant(*dt);
                } else if (type == AccessFieldType::Binary || type == AccessFieldType::OleObject) {
                    // A text value is turned into its UTF-8 bytes by this conversion.
                    v = QVariant(c.value.toByteArray());
                } else {
                    v = QVariant(c.value.toString());
                }
                // Text and binary conversions accept a null value, so it is tested separately. A
                // comparison with null could match no row; IsNull is the way to ask for it. "abc"
                // against a Long Integer field also ends here.
                if (!v || c.value.isNull())
                    return fail(QStringLiteral("条件の値がフィールドの型に合いません: %1").arg(c.field));
                converted = *v;
            }
        }
        p.whereValues.push_back(converted);
    }
    for (const AccessSortKey& k : query.orderBy) {
        const int col = columnOf(k.field);
        if (col < 0)
            return fail(QStringLiteral("フィールドがありません: %1").arg(k.field));
        p.sortColumns.push_back(col);
    }
    // A copy, because next() and matches() use the query after the caller's object may be gone.
    p.query = query;
    mdb_rewind_table(p.table.get());

    // Sorting needs all matching rows in memory. The limit is left to next(), so it cuts the
    // sorted list and not the rows in file order.
    if (!query.orderBy.isEmpty()) {
        std::vector<QVariant> row;
        while (p.fetch(row)) {
            if (p.matches(row))
                p.rows.push_back(row);
        }
        // Stable, so rows with equal keys keep the order in which they were read.
        std::stable_sort(p.rows.begin(), p.rows.end(), [&](const auto& a, const auto& b) {
            for (size_t k = 0; k < p.sortColumns.size(); ++k) {
                const int col = p.sortColumns[k];
                const QVariant& x = a[size_t(col)];
                const QVariant& y = b[size_t(col)];
                int c = 0;
                // Null sorts before any value: null against 5 gives 0 - 1 = -1, and two nulls give
                // 0. A descending key turns this round and puts nulls last.
                if (x.isNull() || y.isNull())
                    c = int(!x.isNull()) - int(!y.isNull());
                else
                    c = compareValues(p.columns[col].type, x, y).value_or(0);
                if (query.orderBy[qsizetype(k)].descending)
                    c = -c;
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        p.materialised = true;
    }
    m_error.clear();
    return rs;
}

QList<AccessColumn> AccessDatabase::columns(const QString& table)
{
    // Without sort keys select() reads the table definition but no rows. If it fails, the list is
    // empty and lastError() has the reason.
    AccessRecordset rs = select(table, AccessQuery{{}, {}, 0});
    QList<AccessColumn> list;
    for (int i = 0; i < rs.fieldCount(); ++i)
        list << rs.field(i);
    return list;
}

AccessRecordset::AccessRecordset() : d(std::make_unique<Private>()) {}
AccessRecordset::~AccessRecordset()
{
    // The table definition goes before the connection that owns its pages.
    if (d)
        d->table.reset();
}
// Defined here because moving may destroy a Private, which needs its full type. The object moved
// from has no Private; isOpen() still works on it and answers false.
AccessRecordset::AccessRecordset(AccessRecordset&&) noexcept = default;
AccessRecordset& AccessRecordset::operator=(AccessRecordset&&) noexcept = default;

bool AccessRecordset::isOpen() const
{
    return d && d->table != nullptr;
}

QString AccessRecordset::lastError() const
{
    return d->error;
}

QString AccessRecordset::tableName() const
{
    return d->tableName;
}

int AccessRecordset::fieldCount() const
{
    // A failed select() may already have filled the column list, so a closed recordset reports 0
    // regardless.
    return isOpen() ? int(d->columns.size()) : 0;
}

AccessColumn AccessRecordset::field(int index) const
{
    return index >= 0 && index < fieldCount() ? d->columns[index] : AccessColumn{};
}

// Ignores case, and the first match wins. The -1 for an unknown name passes through value() as an
// invalid QVariant, so a misspelt name reads like a null field.
int AccessRecordset::fieldIndex(const QString& name) const
{
    for (int i = 0; i < int(d->columns.size()); ++i) {
        if (d->columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool AccessRecordset::next()
{
    // Cleared first, so that after the end value() returns nothing instead of the last row. A
    // negative limit means no limit, and 0 delivers no rows.
    d->onRow = false;
    if (!isOpen() || (d->query.limit >= 0 && d->delivered >= d->query.limit))
        return false;
    if (d->materialised) {
        if (d->nextRow >= d->rows.size())
            return false;
        // The row is moved out of the list, so a recordset can be walked only once, forwards.
        d->current = std::move(d->rows[d->nextRow++]);
    } else {
        std::vector<QVariant> row;
        bool found = false;
        while (d->fetch(row)) {
            if (d->matches(row)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        d->current = std::move(row);
    }
    // Only rows that passed the conditions are counted, so a limit of 10 means ten matches,
    // however many rows were skipped.
    ++d->delivered;
    d->onRow = true;
    return true;
}

QVariant AccessRecordset::value(int index) const
{
    if (!d->onRow || index < 0 || size_t(index) >= d->current.size())
        return {};
    return d->current[size_t(index)];
}

QVariant AccessRecordset::value(const QString& name) const
{
    return value(fieldIndex(name));
}

bool AccessRecordset::isNull(int index) const
{
    // Also true when there is no current row or the index is out of range.
    return value(index).isNull();
}

QString AccessRecordset::text(int index) const
{
    const QVariant v = value(index);
    if (v.isNull())
        return {};
    // Chosen by the type fetch() stored, not by the column type. Currency and Decimal are doubles
    // and print like 12.34, bytes 01 AB become "01ab", and integers and text take the default
    // branch.
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double: return formatNumber(v.toDouble());
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray().toHex());
    default: return v.toString();
    }
}

QString AccessRecordset::text(const QString& name) const
{
    return text(fieldIndex(name));
}

} // namespace platform
