/*
 * Wraps SQLite connections, statements and transactions in owning handles that report failure by
 * return value plus a message. A SqliteDatabase opens a file or a memory database; prepare() hands
 * out a statement, which is bound, stepped and then read column by column. Parameters count from
 * 1, columns from 0. Statement and connection each keep their own error text, and a later success
 * does not clear it, so read lastError() right after a failure. SqliteTransaction ties BEGIN to a
 * scope, and recoverInterruptedWrite() settles journal files left beside a database.
 */
#include "platform/sqlite/Sqlite.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <limits>

namespace platform {
namespace {

struct DbCloser {
    // close_v2: statements still alive keep the connection until they finalise.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// Finalising the last statement of a connection that was already closed also completes that
// connection's delayed close.
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// The driver of the Windows edition waited this long on a locked database.
constexpr int kBusyTimeoutMs = 10000;

QString notOpen()
{
    return QStringLiteral("データベースが開かれていません");
}

QString noStatement()
{
    return QStringLiteral("SQL文が準備されていません");
}

// SQLite's text of the last error (or the one given), with the reason in the
// program's words where the user can act on it.
QString errorOf(sqlite3* db, const char* given = nullptr)
{
    // A statement that was never prepared has no connection pointer either, so null is answered
    // here before SQLite is asked.
    if (!db)
        return notOpen();
    const QString text = QString::fromUtf8(given ? given : sqlite3_errmsg(db));
    // The reason a user can act on, in the program's words.
    const int code = sqlite3_extended_errcode(db) & 0xff;
    // The mask above cuts an extended code down to its primary one: 778 (a failed write) & 0xff is
    // 10, SQLITE_IOERR. The system errno then tells a full disk or an exhausted quota from other
    // I/O failures.
    const int system = sqlite3_system_errno(db);
    if (code == SQLITE_FULL || (code == SQLITE_IOERR && (system == ENOSPC || system == EDQUOT)))
        return diskFullText() + QStringLiteral(" (%1)").arg(text);
    // EFBIG means the file itself may not grow further, which freeing disk space would not cure,
    // so it gets its own message.
    if (code == SQLITE_IOERR && system == EFBIG)
        return QStringLiteral("ファイルの大きさの上限を超えるため書き込めません (%1)").arg(text);
    return text;
}

} // namespace

// Looks for SQLite's own wording of SQLITE_FULL. It also matches text from errorOf() that carries
// this wording in parentheses, but not an I/O error that was put down to ENOSPC, whose engine text
// is different.
bool saysDiskFull(const QString& engineText)
{
    return engineText.contains(QString::fromUtf8(sqlite3_errstr(SQLITE_FULL)));
}

// Judges by content, not by file extension. An empty file counts as a database because SQLite
// itself treats a zero-length file as a new, empty one.
bool isDatabaseFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // The signature is 16 bytes: 15 visible characters and a zero byte. A shorter file gives a
    // shorter head and does not match.
    const QByteArray head = file.read(16);
    return head.isEmpty() || head == QByteArrayLiteral("SQLite format 3\0");
}

QString diskFullText()
{
    return QStringLiteral("ディスクの空き容量が足りません");
}

// For names that have to be written into SQL text, where a parameter cannot stand. Inner quotes
// are doubled, so a"b becomes "a""b" and cannot end the identifier early.
QString quoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// --- SqliteDatabase

struct SqliteStatement::Private {
    StmtHandle stmt;
    // Needed for error texts, since errorOf() asks the connection and not the statement.
    sqlite3* db = nullptr;  // not owned; kept alive by close_v2 while stmt lives
    QString error;
};

struct SqliteDatabase::Private {
    DbHandle db;
    QString path;
    QString error;
};

// Does its work by opening and reading the database once, which makes SQLite recover it. Nothing
// is reported: when recovery cannot run, the files stay as they are and the next real open meets
// the same state.
void recoverInterruptedWrite(const QString& path)
{
    const QString journal = path + QStringLiteral("-journal");
    const QString wal = path + QStringLiteral("-wal");
    // Without a journal or a "-wal" there is nothing to recover, so the usual case costs two
    // existence checks and no open.
    if (!QFileInfo::exists(journal) && !QFileInfo::exists(wal))
        return;
    // exists() follows links, so a link whose target is absent looks missing. The isSymLink() test
    // keeps such a path out of the cleanup below: the target may only be unreachable for now, and
    // its journal would still be needed.
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink()) {
        // The database is gone (removed, or renamed away by a save): its journal
        // must never be played into a new file of that name.
        for (const QString& leftover : {journal, wal, path + QStringLiteral("-shm")})
            if (QFileInfo(leftover).isFile() && !QFileInfo(leftover).isSymLink())
                QFile::remove(leftover);
        return;
    }
    // Directories, dangling links and empty files stop here with their side files untouched.
    if (!fi.isFile() || fi.size() == 0)
        return;
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.read(16) != QByteArray("SQLite format 3", 16))
            return;
    }
    // ReadWrite because a rollback has to write to the file, and without the create flag so that a
    // file vanishing in between is not made anew.
    SqliteDatabase db;
    if (!db.open(path, SqliteDatabase::OpenMode::ReadWrite))
        return;
    // The first read of the schema rolls a hot journal back (or recovers the
    // "-wal") under SQLite's own locks.
    SqliteStatement st = db.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    // The result does not matter, as the read itself triggers the recovery. If prepare() failed,
    // st is invalid and next() just returns false.
    st.next();
}

SqliteDatabase::SqliteDatabase() : d(std::make_unique<Private>()) {}
SqliteDatabase::~SqliteDatabase() = default;
// A move leaves the source without its Private. Afterwards it may be destroyed, assigned to or
// asked isOpen(); the other methods dereference d.
SqliteDatabase::SqliteDatabase(SqliteDatabase&&) noexcept = default;
SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&&) noexcept = default;

bool SqliteDatabase::open(const QString& path, OpenMode mode)
{
    // The old connection goes first, so after a failed open the object is closed and does not
    // still point at the previous database.
    close();
    int flags = 0;
    switch (mode) {
    case OpenMode::ReadOnly: flags = SQLITE_OPEN_READONLY; break;
    case OpenMode::ReadWrite: flags = SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadWriteCreate: flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    if (path.isEmpty()) {
        d->error = QStringLiteral("データベースのファイル名がありません");
        return false;
    }
    // An absolute path starts with "/", so SQLite never reads it as a "file:" URI
    // or as ":memory:", whatever the name is.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The path goes to SQLite in the file system's encoding, while the absolute QString is kept
    // for path().
    return openRaw(QFile::encodeName(absolute), flags, absolute);
}

bool SqliteDatabase::openInMemory()
{
    close();
    return openRaw(QByteArrayLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, QStringLiteral(":memory:"));
}

bool SqliteDatabase::openRaw(const QByteArray& name, int flags, const QString& shownPath)
{
    sqlite3* raw = nullptr;
    // A connection belongs to one thread (see the header): SQLite need not
    // lock it around every call, which a scan of millions of rows feels.
    const int rc = sqlite3_open_v2(name.constData(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually returns a handle even when opening fails, and it must still be closed. Taking
    // ownership before the check covers both outcomes.
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        // raw is null only when SQLite could not allocate the connection; then the text has to
        // come from the bare result code.
        d->error = raw ? errorOf(raw) : QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    // From here on result codes carry detail in their upper bits, so comparing one with a primary
    // code needs the low byte, as errorOf() does.
    sqlite3_extended_result_codes(raw, 1);
    // By default SQLite reads a double-quoted name that matches no column as a
    // string literal, so a quoted identifier with a typo would compare against its
    // own text. Turned off for queries; schema text of existing files may still
    // rely on it.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    // A locked database makes a call wait and retry up to this limit before it fails as busy. It
    // may therefore block the calling thread for 10 seconds.
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The members are set only now, so no failure path above leaves a half-configured connection
    // behind.
    d->db = std::move(db);
    d->path = shownPath;
    d->error.clear();
    return true;
}

// Replaces the content of target's main database with this one's. Both connections must be open,
// which copyTo() and writeOver() see to. The error lands in this object, so callers may drop
// target at once.
bool SqliteDatabase::backupInto(SqliteDatabase& target)
{
    sqlite3_backup* backup = sqlite3_backup_init(target.d->db.get(), "main", d->db.get(), "main");
    // A backup that cannot start records its reason on the destination connection, not on the
    // source.
    int rc = backup ? SQLITE_OK : sqlite3_errcode(target.d->db.get());
    if (backup) {
        // -1 copies the remaining pages in one step, so success is SQLITE_DONE and not SQLITE_OK.
        rc = sqlite3_backup_step(backup, -1);
        // finish must run after a failed step too: it frees the backup and rolls back the
        // unfinished write to the target. Its code counts only after DONE; otherwise the step's
        // own error is the one to report.
        const int finish = sqlite3_backup_finish(backup);
        if (rc == SQLITE_DONE)
            rc = finish;
    }
    if (rc == SQLITE_OK)
        return true;
    d->error = errorOf(target.d->db.get());
    // A failing step does not always leave its code on the target connection. When the two differ,
    // that connection's message belongs to something else, so the generic text for rc is used
    // instead.
    if (d->error.isEmpty() || rc != sqlite3_errcode(target.d->db.get()))
        d->error = QString::fromUtf8(sqlite3_errstr(rc));
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        d->error = QStringLiteral("データベースが他のプログラムで使用中です (%1)").arg(d->error);
    return false;
}

// Creates the file if needed. If the copy fails, the file at path is removed even when it existed
// before the call, so pass a path whose old content may be lost; writeOver() is the variant that
// keeps the file.
bool SqliteDatabase::copyTo(const QString& path)
{
    if (!d->db) {
        d->error = QStringLiteral("database not open");
        return false;
    }
    SqliteDatabase target;
    if (!target.open(path, OpenMode::ReadWriteCreate)) {
        d->error = target.lastError();
        return false;
    }
    if (!backupInto(target)) {
        // Closed before the removal so that SQLite no longer holds the file or its journal. The
        // message is already in this object's error.
        target.close();
        QFile::remove(path);
        return false;
    }
    target.close();
    return true;
}

// Unlike copyTo(), this needs an existing file and never deletes it. The backup writes inside a
// transaction of the target, so a failed copy is rolled back to the old content.
bool SqliteDatabase::writeOver(const QString& path)
{
    if (!d->db) {
        d->error = QStringLiteral("database not open");
        return false;
    }
    SqliteDatabase target;
    // A journal a killed writer left beside it is rolled back by this open.
    if (!target.open(path, OpenMode::ReadWrite)) {
        d->error = target.lastError();
        return false;
    }
    return backupInto(target);
}

// Normally the last connection to close deletes the "-wal" and "-shm" files. This setting belongs
// to the open connection, so it has to be made again after each open.
void SqliteDatabase::keepWalOnClose()
{
    if (!d->db)
        return;
    int on = 1;
    sqlite3_file_control(d->db.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &on);
}

// The error text survives, so lastError() can still explain a failure after closing. Statements
// still alive stay usable, as the closer defers the real close until they are gone.
void SqliteDatabase::close()
{
    d->db.reset();
    d->path.clear();
}

bool SqliteDatabase::isOpen() const
{
    return d && d->db != nullptr;
}

QString SqliteDatabase::path() const
{
    return d->path;
}

// Runs one or several statements separated by semicolons, drops their rows and stops at the first
// failure. What ran before the failure stays in effect unless a transaction surrounds it.
bool SqliteDatabase::exec(const QString& sql)
{
    if (!d->db) {
        d->error = notOpen();
        return false;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(d->db.get(), sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // errorOf() copies the message into a QString, so it can be freed right after. A null
        // message falls back to the connection's own text.
        d->error = errorOf(d->db.get(), message);
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Returns a statement in each case; check isValid() before relying on it. A failure is recorded in
// both the connection and the statement, so either can be asked.
SqliteStatement SqliteDatabase::prepare(const QString& sql)
{
    SqliteStatement st;
    if (!d->db) {
        d->error = notOpen();
        st.d->error = d->error;
        return st;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(d->db.get(), utf8.constData(), int(utf8.size()), &raw, &tail);
    StmtHandle stmt(raw);
    // Text holding just spaces or a comment compiles without error to no statement at all, so the
    // null test is needed beside the result code.
    if (rc != SQLITE_OK || !raw) {
        d->error = rc != SQLITE_OK ? errorOf(d->db.get()) : QStringLiteral("SQL文が空です");
        st.d->error = d->error;
        return st;
    }
    // A second statement after the first would be silently ignored: refuse it.
    for (; tail && *tail; ++tail) {
        // "SELECT 1; ;" passes, "SELECT 1; SELECT 2" is refused, and so is a comment after the
        // semicolon. The uchar cast keeps bytes above 127 from turning into huge code points.
        if (!QChar::isSpace(uchar(*tail)) && *tail != ';') {
            d->error = QStringLiteral("SQL文が複数あります");
            st.d->error = d->error;
            return st;
        }
    }
    st.d->stmt = std::move(stmt);
    st.d->db = d->db.get();
    return st;
}

// Plain BEGIN is deferred: it takes no lock yet, so a database busy elsewhere shows up at the
// first read or write and not here.
bool SqliteDatabase::beginTransaction()
{
    return exec(QStringLiteral("BEGIN"));
}

bool SqliteDatabase::commit()
{
    return exec(QStringLiteral("COMMIT"));
}

bool SqliteDatabase::rollback()
{
    return exec(QStringLiteral("ROLLBACK"));
}

// Views do not count, and NOCASE folds only ASCII letters. False also covers a closed database or
// a failed query; lastError() tells more.
bool SqliteDatabase::tableExists(const QString& table)
{
    SqliteStatement st = prepare(QStringLiteral(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    return st.bindText(1, table) && st.next();
}

bool SqliteDatabase::columnExists(const QString& table, const QString& column)
{
    SqliteStatement st = prepare(QStringLiteral(
        "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE"));
    return st.bindText(1, table) && st.bindText(2, column) && st.next();
}

QStringList SqliteDatabase::tableNames()
{
    QStringList names;
    SqliteStatement st = prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    // The loop ends on an error as it does on the last row, so a failure midway gives a shorter
    // list. SQLite's internal tables, such as sqlite_sequence, are listed as well.
    while (st.next())
        names << st.text(0);
    return names;
}

// Names come in declaration order. An unknown table gives an empty list, not an error.
QStringList SqliteDatabase::columnNames(const QString& table)
{
    QStringList names;
    SqliteStatement st = prepare(QStringLiteral("SELECT name FROM pragma_table_info(?1) ORDER BY cid"));
    if (!st.bindText(1, table))
        return names;
    while (st.next())
        names << st.text(0);
    return names;
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return d->db ? sqlite3_last_insert_rowid(d->db.get()) : 0;
}

int SqliteDatabase::changes() const
{
    return d->db ? sqlite3_changes(d->db.get()) : 0;
}

// A text recorded by this object wins over SQLite's current state; the connection is asked only
// while none has been recorded since the last open.
QString SqliteDatabase::lastError() const
{
    // A statement of the connection that failed last says why (a full disk
    // among the reasons), also to callers that ask the connection.
    if (d->error.isEmpty() && d->db && sqlite3_errcode(d->db.get()) != SQLITE_OK)
        return errorOf(d->db.get());
    return d->error;
}

// --- SqliteStatement

SqliteStatement::SqliteStatement() : d(std::make_unique<Private>()) {}
SqliteStatement::~SqliteStatement() = default;
SqliteStatement::SqliteStatement(SqliteStatement&&) noexcept = default;
SqliteStatement& SqliteStatement::operator=(SqliteStatement&&) noexcept = default;

bool SqliteStatement::isValid() const
{
    return d && d->stmt != nullptr;
}

// Common end of the bind methods. SQLite also refuses to bind while a statement is partway through
// its rows, so call reset() before binding for the next run.
bool SqliteStatement::checkBind(int rc)
{
    if (rc == SQLITE_OK)
        return true;
    d->error = rc == SQLITE_RANGE ? QStringLiteral("SQLのパラメータ番号が範囲外です") : errorOf(d->db);
    return false;
}

bool SqliteStatement::bindText(int index, const QString& value)
{
    if (!isValid()) {
        d->error = noStatement();
        return false;
    }
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy; utf8 is gone when this method returns, long
    // before step() reads the value.
    return checkBind(sqlite3_bind_text64(d->stmt.get(), index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool SqliteStatement::bindInt64(int index, qint64 value)
{
    if (!isValid()) {
        d->error = noStatement();
        return false;
    }
    return checkBind(sqlite3_bind_int64(d->stmt.get(), index, value));
}

bool SqliteStatement::bindDouble(int index, double value)
{
    if (!isValid()) {
        d->error = noStatement();
        return false;
    }
    // SQLite has no NaN: binding one stores NULL.
    return checkBind(sqlite3_bind_double(d->stmt.get(), index, value));
}

bool SqliteStatement::bindBlob(int index, const QByteArray& value)
{
    if (!isValid()) {
        d->error = noStatement();
        return false;
    }
    // A null pointer would bind NULL; an empty blob stays an empty blob.
    static const char empty = 0;
    const char* data = value.isEmpty() ? &empty : value.constData();
    return checkBind(
        sqlite3_bind_blob64(d->stmt.get(), index, data, sqlite3_uint64(value.size()), SQLITE_TRANSIENT));
}

bool SqliteStatement::bindNull(int index)
{
    if (!isValid()) {
        d->error = noStatement();
        return false;
    }
    return checkBind(sqlite3_bind_null(d->stmt.get(), index));
}

// Picks the storage class from the variant's type, and value() is its counterpart for reading.
bool SqliteStatement::bind(int index, const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return bindNull(index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return bindInt64(index, value.toLongLong());
    // 9223372036854775807 still fits and stays an integer; 9223372036854775808 goes in as a real
    // and may lose its low digits when it is not exactly representable.
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Values above the signed range are stored as real rather than wrapped.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            return bindDouble(index, value.toDouble());
        return bindInt64(index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return bindDouble(index, value.toDouble());
    case QMetaType::QByteArray:
        return bindBlob(index, value.toByteArray());
    // Strings arrive here, and so do types such as dates, stored in whatever form toString() gives
    // them.
    default:
        return bindText(index, value.toString());
    }
}

// Returns 0 for an unknown name and leaves the error text alone. SQLite keeps the prefix as part
// of the name, so a bare "id" finds nothing at first and is then tried as ":id"; "@id" is looked
// up just once.
int SqliteStatement::parameterIndex(const QString& name) const
{
    if (!isValid() || name.isEmpty())
        return 0;
    int i = sqlite3_bind_parameter_index(d->stmt.get(), name.toUtf8().constData());
    if (i == 0 && name.front() != QLatin1Char(':') && name.front() != QLatin1Char('@') &&
        name.front() != QLatin1Char('$') && name.front() != QLatin1Char('?'))
        i = sqlite3_bind_parameter_index(d->stmt.get(), (QLatin1Char(':') + name).toUtf8().constData());
    return i;
}

// This is the highest parameter number, not the count of places: a statement using only ?5 gives
// 5.
int SqliteStatement::parameterCount() const
{
    return isValid() ? sqlite3_bind_parameter_count(d->stmt.get()) : 0;
}

int SqliteStatement::namedIndex(const QString& name)
{
    if (!isValid()) {
        d->error = noStatement();
        return 0;
    }
    const int index = parameterIndex(name);
    if (index == 0)
        d->error = QStringLiteral("SQLのパラメータがありません: %1").arg(name);
    return index;
}

// The named overloads resolve the name and pass on to the numbered ones. Stopping at index 0 keeps
// namedIndex()'s message, which names the parameter, from being replaced by a range error.
bool SqliteStatement::bindText(const QString& name, const QString& value)
{
    const int i = namedIndex(name);
    return i > 0 && bindText(i, value);
}

bool SqliteStatement::bindInt64(const QString& name, qint64 value)
{
    const int i = namedIndex(name);
    return i > 0 && bindInt64(i, value);
}

bool SqliteStatement::bindDouble(const QString& name, double value)
{
    const int i = namedIndex(name);
    return i > 0 && bindDouble(i, value);
}

bool SqliteStatement::bindBlob(const QString& name, const QByteArray& value)
{
    const int i = namedIndex(name);
    return i > 0 && bindBlob(i, value);
}

bool SqliteStatement::bindNull(const QString& name)
{
    const int i = namedIndex(name);
    return i > 0 && bindNull(i);
}

bool SqliteStatement::bind(const QString& name, const QVariant& value)
{
    const int i = namedIndex(name);
    return i > 0 && bind(i, value);
}

// Moves to the next row. Views taken from the previous row are invalid once this is called.
SqliteStatement::StepResult SqliteStatement::step()
{
    if (!isValid()) {
        d->error = noStatement();
        return StepResult::Error;
    }
    const int rc = sqlite3_step(d->stmt.get());
    if (rc == SQLITE_ROW)
        return StepResult::Row;
    if (rc == SQLITE_DONE)
        return StepResult::Done;
    d->error = errorOf(d->db);
    return StepResult::Error;
}

// False means either the end or an error. Use step() where the two must be told apart.
bool SqliteStatement::next()
{
    return step() == StepResult::Row;
}

// Steps through to the end, dropping rows, because a statement left on a row is still active and
// can hold its locks. It does not reset first, so a statement to be run again needs reset().
bool SqliteStatement::exec()
{
    StepResult r = step();
    while (r == StepResult::Row)
        r = step();
    return r == StepResult::Done;
}

// Makes the statement ready to run again. Bound values stay; clearBindings() sets them back to
// NULL.
bool SqliteStatement::reset()
{
    if (!isValid()) {
        d->error = noStatement();
        return false;
    }
    // reset() repeats the last step's error; that was reported already.
    sqlite3_reset(d->stmt.get());
    return true;
}

void SqliteStatement::clearBindings()
{
    if (isValid())
        sqlite3_clear_bindings(d->stmt.get());
}

int SqliteStatement::columnCount() const
{
    return isValid() ? sqlite3_column_count(d->stmt.get()) : 0;
}

QString SqliteStatement::columnName(int column) const
{
    if (!isValid())
        return {};
    const char* name = sqlite3_column_name(d->stmt.get(), column);
    return name ? QString::fromUtf8(name) : QString();
}

// Scans the columns by name, so in a loop over many rows look the index up once beforehand. If a
// join yields the same name twice, the first column wins.
int SqliteStatement::columnIndex(const QString& name) const
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        if (columnName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Empty for an expression such as count(*), since only a column taken straight from a table has a
// declared type.
QString SqliteStatement::declaredType(int column) const
{
    if (!isValid())
        return {};
    const char* type = sqlite3_column_decltype(d->stmt.get(), column);
    return type ? QString::fromUtf8(type) : QString();
}

SqliteStatement::ColumnType SqliteStatement::columnType(int column) const
{
    // This guard also protects the readers that go through isNull(): an invalid statement or a
    // column out of range reads as NULL there.
    if (!isValid() || column < 0 || column >= columnCount())
        return ColumnType::Null;
    switch (sqlite3_column_type(d->stmt.get(), column)) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
    }
}

bool SqliteStatement::isNull(int column) const
{
    return columnType(column) == ColumnType::Null;
}

QString SqliteStatement::text(int column) const
{
    if (isNull(column))
        return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(d->stmt.get(), column));
    // The size must be asked after the text: fetching the text may convert the value, and the byte
    // count then refers to the converted form.
    const int size = sqlite3_column_bytes(d->stmt.get(), column);
    return QString::fromUtf8(data, size);
}

qint64 SqliteStatement::int64(int column) const
{
    // SQLite converts other types itself, so the text '12abc' reads as 12.
    return isNull(column) ? 0 : sqlite3_column_int64(d->stmt.get(), column);
}

double SqliteStatement::real(int column) const
{
    return isNull(column) ? 0.0 : sqlite3_column_double(d->stmt.get(), column);
}

// Avoids a copy by pointing into SQLite's memory. The view ends with the next step(), reset() or
// destruction of the statement, or when the same column is read as another type. An empty blob and
// NULL both give a null view; blob() tells them apart.
QByteArrayView SqliteStatement::blobView(int column) const
{
    const void* data = sqlite3_column_blob(d->stmt.get(), column);
    const int size = sqlite3_column_bytes(d->stmt.get(), column);
    return data ? QByteArrayView(static_cast<const char*>(data), size) : QByteArrayView();
}

// Raw UTF-8 bytes with the same short life as blobView(). Here empty text keeps a non-null
// pointer, so only NULL gives a null view.
QByteArrayView SqliteStatement::textView(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(d->stmt.get(), column));
    const int size = sqlite3_column_bytes(d->stmt.get(), column);
    return data ? QByteArrayView(data, size) : QByteArrayView();
}

// Reads count neighbouring columns in one pass, checking the statement and its column count once
// for the whole row. out needs room for count entries, and their bytes are borrowed from SQLite
// just as in the view methods.
void SqliteStatement::held(int first, int count, Held* out) const
{
    sqlite3_stmt* stmt = isValid() ? d->stmt.get() : nullptr;
    const int columns = stmt ? sqlite3_column_count(stmt) : 0;
    for (int i = 0; i < count; ++i) {
        Held& h = out[i];
        // Cleared first, so an array reused from row to row keeps nothing of the previous row
        // where a column is NULL or out of range.
        h = Held{};
        const int column = first + i;
        // With first 2 and count 3 on a row of 4 columns, out[0] and out[1] are filled and out[2]
        // stays cleared.
        if (column < 0 || column >= columns)
            continue;
        switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            h.type = ColumnType::Integer;
            h.integer = sqlite3_column_int64(stmt, column);
            break;
        case SQLITE_FLOAT:
            h.type = ColumnType::Float;
            h.real = sqlite3_column_double(stmt, column);
            break;
        case SQLITE_TEXT: {
            h.type = ColumnType::Text;
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            if (data)
                h.bytes = QByteArrayView(data, sqlite3_column_bytes(stmt, column));
            break;
        }
        case SQLITE_BLOB: {
            h.type = ColumnType::Blob;
            const void* data = sqlite3_column_blob(stmt, column);
            if (data)
                h.bytes = QByteArrayView(static_cast<const char*>(data), sqlite3_column_bytes(stmt, column));
            break;
        }
        default:
            break;
        }
    }
}

QByteArray SqliteStatement::blob(int column) const
{
    if (isNull(column))
        return {};
    const void* data = sqlite3_column_blob(d->stmt.get(), column);
    const int size = sqlite3_column_bytes(d->stmt.get(), column);
    // SQLite gives a null pointer for an empty blob. Returning "" makes the result empty but not
    // null, unlike the null array returned above for NULL.
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray("");
}

QVariant SqliteStatement::value(int column) const
{
    // The type is asked before the value is read, because a conversion by a reader could make
    // SQLite's answer about the type meaningless.
    switch (columnType(column)) {
    case ColumnType::Integer: return QVariant(qlonglong(int64(column)));
    case ColumnType::Float: return QVariant(real(column));
    case ColumnType::Text: return QVariant(text(column));
    case ColumnType::Blob: return QVariant(blob(column));
    case ColumnType::Null: break;
    }
    return {};
}

QVariant SqliteStatement::value(const QString& name) const
{
    // An unknown name gives -1, which columnType() treats as NULL, so a missing column and a NULL
    // value both return an invalid QVariant.
    return value(columnIndex(name));
}

QString SqliteStatement::lastError() const
{
    return d->error;
}

// --- SqliteTransaction

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : m_db(db), m_active(db.beginTransaction()) {}

// Leaving the scope without a successful commit undoes the work. If BEGIN itself failed, for
// example inside a transaction already open, m_active is false and the outer transaction is left
// alone. The database must outlive this object.
SqliteTransaction::~SqliteTransaction()
{
    if (m_active)
        m_db.rollback();
}

bool SqliteTransaction::commit()
{
    if (!m_active)
        return false;
    // A failed COMMIT, for instance on a busy database, leaves m_active set: the caller may try
    // again, and otherwise the destructor rolls back.
    m_active = !m_db.commit();
    return !m_active;
}

} // namespace platform
