#pragma once
// The one way the program talks to SQLite: a connection, prepared statements,
// transactions and the identifier quoting helper. Values always travel as bound
// parameters; a table or column name that has to appear in SQL text goes through
// quoteIdentifier().
//
// Errors are reported by return values and lastError(), never by exceptions.
// A connection and its statements belong to one thread. A statement may outlive
// its connection object: the connection is closed with sqlite3_close_v2, so it
// stays alive until its last statement is finalised.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace platform {

// "x" with inner double quotes doubled: the only form in which a name reaches SQL.
QString quoteIdentifier(const QString& name);

class SqliteStatement;

// A message of another engine over SQLite (GDAL's) that carries SQLite's own
// words for a full disk (SQLITE_FULL).
bool saysDiskFull(const QString& engineText);

// The file at path is an SQLite database by its header (or empty, which
// SQLite takes for an empty database).
bool isDatabaseFile(const QString& path);

// The program's words for a full disk, as our own connections' lastError() gives them.
QString diskFullText();

// Puts back together a database that a writer killed half-way left: a
// rollback journal (or a "-wal" not yet carried into the file) beside it is
// taken by one read-write open, as SQLite does, so that read-only opens later
// (GDAL's, ours) find a whole file instead of a hot journal they cannot roll
// back, and no later step of the user meets the old journal (a file copied
// over the database, a new database made under its name). A journal beside
// no database is left by one that is gone: it is removed. Nothing happens
// for a file that is not an SQLite database, one that may not be written, or
// one whose journal belongs to a live writer (SQLite leaves it alone). Cheap
// when there is no journal.
void recoverInterruptedWrite(const QString& path);

class SqliteDatabase {
public:
    enum class OpenMode {
        ReadOnly,         // the file must exist; nothing can be written
        ReadWrite,        // the file must exist
        ReadWriteCreate,  // a missing file is created as an empty database
    };

    SqliteDatabase();
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&&) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&&) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Closes any open file first. The path is always taken as a file name, never as
    // a URI or ":memory:".
    bool open(const QString& path, OpenMode mode);
    // A private empty database in memory, gone when closed (copies of other
    // databases' tables that queries run on).
    bool openInMemory();
    // Writes a consistent copy of the open database to a new file (SQLite's
    // backup: what other connections committed and is still in a "-wal" file
    // is in the copy). False with lastError() when it cannot; the file is then
    // removed.
    bool copyTo(const QString& path);
    // Writes the whole of the open database over the existing database at
    // path, through SQLite in one transaction of that database (its journal
    // rolls a killed write back; the file stays the same file, so a program
    // that holds it open sees the new content and writes into it, not into a
    // file gone from the folder). False with lastError() when it cannot (held
    // by another program in a read or a write past the wait, a full disk); the
    // database at path is then as it was.
    bool writeOver(const QString& path);
    // A database in WAL mode keeps its "-wal" file when this connection closes
    // (for a connection to a file that has been replaced: the name is the new
    // file's by then).
    void keepWalOnClose();
    void close();
    bool isOpen() const;
    QString path() const;

    // Runs SQL text without parameters (schema statements, fixed commands); may hold
    // several statements separated by ";". Never build this text from outside values.
    bool exec(const QString& sql);
    // An invalid statement when the text does not compile; lastError() says why.
    SqliteStatement prepare(const QString& sql);

    bool beginTransaction();
    bool commit();
    bool rollback();

    // Names compare as SQLite compares identifiers (ASCII case ignored).
    bool tableExists(const QString& table);
    bool columnExists(const QString& table, const QString& column);
    // User tables in the order sqlite_master lists them.
    QStringList tableNames();
    // Columns of a table in their order; empty for a missing table.
    QStringList columnNames(const QString& table);

    qint64 lastInsertRowId() const;
    int changes() const;
    QString lastError() const;

private:
    friend class SqliteStatement;
    struct Private;
    std::unique_ptr<Private> d;
    bool openRaw(const QByteArray& name, int flags, const QString& shownPath);
    bool backupInto(SqliteDatabase& target);
};

class SqliteStatement {
public:
    enum class ColumnType { Integer, Float, Text, Blob, Null };
    enum class StepResult { Row, Done, Error };

    SqliteStatement();
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&&) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const;

    // Parameters count from 1. Named parameters are given as written in the SQL
    // (":id", "@id", "$id"); a bare "id" is looked up as ":id".
    bool bindText(int index, const QString& value);
    bool bindInt64(int index, qint64 value);
    bool bindDouble(int index, double value);
    bool bindBlob(int index, const QByteArray& value);
    bool bindNull(int index);
    // Null or invalid -> NULL, integral and bool -> integer, floating -> real,
    // QByteArray -> blob, anything else -> its text.
    bool bind(int index, const QVariant& value);
    bool bindText(const QString& name, const QString& value);
    bool bindInt64(const QString& name, qint64 value);
    bool bindDouble(const QString& name, double value);
    bool bindBlob(const QString& name, const QByteArray& value);
    bool bindNull(const QString& name);
    bool bind(const QString& name, const QVariant& value);
    int parameterIndex(const QString& name) const;  // 0 when there is none
    int parameterCount() const;

    StepResult step();
    // step() == Row; false at the end and on an error (see lastError()).
    bool next();
    // Runs the statement to its end; for statements that return no rows.
    bool exec();
    // Makes the statement ready to run again; bindings are kept unless cleared.
    bool reset();
    void clearBindings();

    // Column access is valid after step() returned Row.
    int columnCount() const;
    QString columnName(int column) const;
    // Case-insensitive, as SQLite compares names; -1 when there is none.
    int columnIndex(const QString& name) const;
    // The type the column was declared with in its table ("VARCHAR(20)"), empty for
    // an expression.
    QString declaredType(int column) const;
    ColumnType columnType(int column) const;
    bool isNull(int column) const;
    QString text(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QByteArray blob(int column) const;
    // The column's bytes (text as UTF-8) without a copy, valid until the next
    // step() or reset(); empty for NULL.
    QByteArrayView blobView(int column) const;
    QByteArrayView textView(int column) const;
    // One column of the current row as SQLite holds it: its type and the
    // value of that type (bytes for text, as UTF-8, and blobs; a zero-length
    // blob has no data). The bytes are valid until the next step() or reset().
    struct Held {
        ColumnType type = ColumnType::Null;
        qint64 integer = 0;
        double real = 0.0;
        QByteArrayView bytes;
    };
    // The columns [first, first + count) of the current row, each read with
    // one look at its type and one at its value: for loops over many rows.
    void held(int first, int count, Held* out) const;
    // qlonglong, double, QString, QByteArray, or a null QVariant.
    QVariant value(int column) const;
    // By name; a missing column reads as null.
    QVariant value(const QString& name) const;

    QString lastError() const;

private:
    friend class SqliteDatabase;
    struct Private;
    std::unique_ptr<Private> d;
    bool checkBind(int rc);
    int namedIndex(const QString& name);
};

// Rolls back on destruction unless committed.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool isActive() const { return m_active; }
    bool commit();

private:
    SqliteDatabase& m_db;
    bool m_active = false;
};

} // namespace platform
