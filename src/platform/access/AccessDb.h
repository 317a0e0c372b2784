#pragma once
// Reading Microsoft Access files (".mdb" Jet 3/4, ".accdb" ACE) through mdbtools,
// in the shape of an ADO connection and a forward-only recordset.
//
// Files are only ever opened read-only. Writing to or creating Access files is
// not possible on this platform; the routines that would do it call
// accessWriteRefusal() for their message and change nothing.
//
// Row filters are plain conditions evaluated here, row by row; no SQL text is
// built or parsed, so no value or name can change what a query does. Text
// comparisons ignore case, as Jet's default sort order does.
//
// A connection and its recordsets belong to one thread. A recordset keeps the
// file open until it is destroyed, even when its connection is closed first.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

// The message of every routine that would write or create an Access file.
QString accessWriteRefusal();

enum class AccessFieldType {
    Boolean,        // bool
    Byte,           // qlonglong
    Integer,        // qlonglong (16 bit)
    LongInteger,    // qlonglong (32 bit; also AutoNumber)
    Currency,       // double
    Single,         // double
    Double,         // double
    DateTime,       // QDateTime (local time, as Jet stores no zone)
    Binary,         // QByteArray
    Text,           // QString
    OleObject,      // QByteArray
    Memo,           // QString
    ReplicationId,  // QString "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    Decimal,        // double
    Complex,        // qlonglong (the id of an attachment or multi-value list)
    Unknown,        // null
};

struct AccessColumn {
    QString name;
    AccessFieldType type = AccessFieldType::Unknown;
    int size = 0;  // bytes as stored (characters times two for Jet 4 text)
};

// The name Access shows for a field type ("Long Integer", "Date/Time", ...).
QString accessTypeName(AccessFieldType type);

struct AccessCondition {
    enum class Op { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Like, IsNull, IsNotNull };
    QString field;       // compared without case
    Op op = Op::Equal;
    // Numbers may come as numbers or as text with "."; dates as QDateTime, QDate or
    // "yyyy/MM/dd[ HH:mm:ss]" text. Like takes "%" (any run) and "_" (one character).
    QVariant value;
};

struct AccessSortKey {
    QString field;
    bool descending = false;
};

struct AccessQuery {
    QList<AccessCondition> where;  // all must hold; a comparison with NULL never holds
    QList<AccessSortKey> orderBy;  // NULL sorts first, as in Jet
    int limit = -1;                // at most this many rows; negative for all
};

class AccessRecordset;

class AccessDatabase {
public:
    AccessDatabase();
    ~AccessDatabase();
    AccessDatabase(AccessDatabase&&) noexcept;
    AccessDatabase& operator=(AccessDatabase&&) noexcept;
    AccessDatabase(const AccessDatabase&) = delete;
    AccessDatabase& operator=(const AccessDatabase&) = delete;

    // Read-only. False with lastError() when the file is missing, unreadable or
    // not an Access file this version of mdbtools can read.
    bool open(const QString& path);
    void close();
    bool isOpen() const;
    QString path() const;
    QString lastError() const;

    // User tables, system tables left out, in catalogue order.
    QStringList tableNames() const;
    // The table's name as the file spells it, found without case; nullopt if none.
    std::optional<QString> findTable(const QString& table) const;
    // Empty when the table does not exist (see lastError()).
    QList<AccessColumn> columns(const QString& table);

    // An unopened recordset with lastError() when the table, a field of the query
    // or a condition value does not fit.
    AccessRecordset select(const QString& table, const AccessQuery& query = {});

private:
    friend class AccessRecordset;
    struct Connection;
    std::shared_ptr<Connection> d;
    QString m_error;
};

class AccessRecordset {
public:
    AccessRecordset();
    ~AccessRecordset();
    AccessRecordset(AccessRecordset&&) noexcept;
    AccessRecordset& operator=(AccessRecordset&&) noexcept;
    AccessRecordset(const AccessRecordset&) = delete;
    AccessRecordset& operator=(const AccessRecordset&) = delete;

    bool isOpen() const;
    QString lastError() const;
    QString tableName() const;

    int fieldCount() const;
    AccessColumn field(int index) const;
    // Without case; -1 when there is none.
    int fieldIndex(const QString& name) const;

    // Moves to the next row that meets the query; the first call moves to the first.
    bool next();

    // Values of the current row; a NULL is a null QVariant.
    QVariant value(int index) const;
    QVariant value(const QString& name) const;
    bool isNull(int index) const;
    // Numbers with "." and up to 15 digits, dates "yyyy/MM/dd HH:mm:ss",
    // switches "True"/"False", bytes as hexadecimal, NULL as an empty text.
    QString text(int index) const;
    QString text(const QString& name) const;

private:
    friend class AccessDatabase;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
