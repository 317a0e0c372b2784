/*
 * Checks passwords and layer rights against the user database and keeps the login state of the
 * running program. TAuthUserLogin::login verifies the user through LoginUser and moves the session
 * from pending to logged in. LayerRightGranted then answers from that state, and for a logged-in
 * user it goes from the user to the group and on to the group's list in the asked column. Lookups
 * share lookupColumn, which keeps a missing row apart from a database that cannot be read, so that
 * callers can give a reason.
 */
#include "data/users/UserAuth.h"

#include "platform/LocalPath.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPasswordDigestor>

#include <algorithm>
#include <optional>

using platform::quoteIdentifier;
using platform::SqliteDatabase;
using platform::SqliteStatement;

namespace {

// Marks a stored hash with four parts split by "$": this name, the iteration count, the salt and
// the hash, the last two in Base64.
constexpr QLatin1StringView kPbkdf2Prefix{"pbkdf2-sha256$"};

// Shared by the login and the rights checks, without a lock: UI thread only.
TLoginSession g_session;

// Missing means the query ran and found no row; only Error sets the caller's error text.
enum class Lookup { Found, Missing, Error };

// No early exit: the time taken does not tell how many leading bytes matched.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    // This exit does show a difference in length, so callers pass values of equal length: digests
    // of one kind, or a key derived to the length of the stored hash.
    if (a.size() != b.size())
        return false;
    unsigned diff = 0;
    // Differing bits pile up in diff and are never cleared: 0x41 against 0x43 adds 0x02, and the
    // result stays unequal whatever follows.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= unsigned(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return diff == 0;
}

std::optional<QByteArray> strictBase64(const QString& text)
{
    // toLatin1() below would replace characters it cannot hold, so text outside ASCII is turned
    // away before the conversion.
    if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7f; }))
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

bool pbkdf2Matches(const QString& stored, const QString& typed)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4)
        return false;
    const QString& iterationText = parts[1];
    // Nine digits at most, 999999999, fit an int; a longer number could overflow in toInt().
    if (!IsDigitsOnly(iterationText) || iterationText.size() > 9)
        return false;
    const int iterations = iterationText.toInt();
    // The upper limit keeps a wrong entry in the database from freezing the login for a very long
    // time.
    if (iterations < 1 || iterations > kMaxPbkdf2Iterations)
        return false;
    const auto salt = strictBase64(parts[2]);
    const auto hash = strictBase64(parts[3]);
    if (!salt || !hash || salt->isEmpty() || hash->size() < 16 || hash->size() > 64)
        return false;
    // The derived length follows the stored hash, 16 to 64 bytes, so the comparison gets equal
    // sizes.
    const QByteArray derived = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, typed.toUtf8(), *salt,
                                                                  iterations, quint64(hash->size()));
    return constantTimeEquals(derived, *hash);
}

// SQLite's own text is English and says little to a user; the message names the
// file to look at instead.
void setUnreadable(QString* error)
{
    if (error)
        *error = kUserDatabaseUnreadableMessage;
}

// One column of the row whose key column holds key (the first such row).
// The table and key column are fixed names of ours; column is quoted.
Lookup lookupColumn(QString& value, SqliteDatabase& connection, const char* table, const char* keyColumn,
                    const QString& key, const QString& column, QString* error)
{
    value.clear();
    // For a user's group this becomes SELECT "group" FROM "T_user" WHERE "username" = ?1 LIMIT 1.
    // The names go in through a single arg() call, so a "%2" inside the column name is not
    // replaced in turn.
    SqliteStatement st = connection.prepare(QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"%3\" = ?1 LIMIT 1")
                                                .arg(quoteIdentifier(column), QLatin1String(table),
                                                     QLatin1String(keyColumn)));
    if (!st.isValid() || !st.bindText(1, key)) {
        setUnreadable(error);
        return Lookup::Error;
    }
    switch (st.step()) {
    case SqliteStatement::StepResult::Row:
        // A NULL cell counts as found and reads as empty, the same as an empty text.
        value = st.isNull(0) ? QString() : st.text(0);
        return Lookup::Found;
    case SqliteStatement::StepResult::Done:
        return Lookup::Missing;
    case SqliteStatement::StepResult::Error:
        break;
    }
    setUnreadable(error);
    return Lookup::Error;
}

Lookup lookupUserField(QString& value, SqliteDatabase& connection, const QString& userName, const QString& column,
                       QString* error)
{
    return lookupColumn(value, connection, "T_user", "username", userName, column, error);
}

QStringList splitRightList(const QString& text)
{
    QStringList entries;
    // One more entry than commas: "河川,道路" has one comma and gives tokens 1 and 2. An empty text
    // still gives one entry, which BuildProjectFilter relies on.
    const int count = CountChar(text, QStringLiteral(",")) + 1;
    for (int i = 1; i <= count; ++i)
        entries.append(GetToken(u',', text, i));
    return entries;
}

Lookup lookupGroupList(QStringList& list, SqliteDatabase& connection, const QString& groupName, const QString& column,
                       QString* error)
{
    list.clear();
    QString text;
    const Lookup found = lookupColumn(text, connection, "T_group", "group", groupName, column, error);
    if (found == Lookup::Found)
        list = splitRightList(text);
    return found;
}

} // namespace

QString UserDatabasePath(const QString& programFolder)
{
    return platform::resolvePathCase(QDir(programFolder).filePath(kUserDatabaseFileName));
}

bool UserDatabaseExists(const QString& programFolder)
{
    return QFileInfo(UserDatabasePath(programFolder)).isFile();
}

bool OpenUserDatabase(SqliteDatabase& connection, const QString& database)
{
    // ReadOnly never creates: a missing file stays missing instead of becoming an
    // empty database that would lock every user out at the next start.
    if (!QFileInfo(database).isFile())
        return false;
    return connection.open(database, SqliteDatabase::OpenMode::ReadOnly);
}

bool PasswordMatches(const QString& stored, const QString& typed)
{
    // The prefix alone decides the form. A damaged hash entry is refused by pbkdf2Matches and
    // never compared as plain text.
    if (stored.startsWith(kPbkdf2Prefix))
        return pbkdf2Matches(stored, typed);
    // Equal-length digests, so neither the content nor the length of the stored
    // text shows in the time taken.
    return constantTimeEquals(QCryptographicHash::hash(stored.toUtf8(), QCryptographicHash::Sha256),
                              QCryptographicHash::hash(typed.toUtf8(), QCryptographicHash::Sha256));
}

int LoginUser(QString& displayName, int& projectTableFlag, const QString& database, const QString& password,
              const QString& userName)
{
    SqliteDatabase db;
    if (!OpenUserDatabase(db, database))
        return -1;
    SqliteStatement st = db.prepare(
        QStringLiteral("SELECT \"password\", \"displayname\" FROM \"T_user\" WHERE \"username\" = ?1"));
    if (!st.isValid() || !st.bindText(1, userName))
        return -1;
    // Set before the password is checked, so it can hold a value after a failed login too;
    // displayName changes only on success.
    projectTableFlag = db.tableExists(QStringLiteral("T_project")) ? 1 : 0;
    // A row with an empty name must not become a way in that turns every right
    // check off.
    if (TrimZenkaku(userName).isEmpty())
        return -1;
    bool matched = false;
    QString name;
    // Runs through each row even after a match, so a read error further on still fails the login.
    // With several matching rows the first one gives the display name.
    for (;;) {
        const SqliteStatement::StepResult r = st.step();
        if (r == SqliteStatement::StepResult::Error)
            return -1;
        if (r == SqliteStatement::StepResult::Done)
            break;
        if (st.isNull(0))
            continue;  // NULL never equalled anything in the old SQL comparison either
        // PasswordMatches stands before !matched so that it is worked out for the later rows as
        // well.
        if (PasswordMatches(st.text(0), password) && !matched) {
            matched = true;
            name = st.isNull(1) ? QString() : st.text(1);
        }
    }
    if (!matched)
        return -1;
    displayName = name;
    return 1;
}

int GetUserFieldValue(QString& value, SqliteDatabase& connection, const QString& userName, const QString& column)
{
    return lookupUserField(value, connection, userName, column, nullptr) == Lookup::Found ? 1 : -1;
}

// error is written only when the database cannot be read and is not cleared here, so pass an empty
// string to tell that case from a missing group.
int GetGroupRightList(QStringList& list, SqliteDatabase& connection, const QString& groupName, const QString& column,
                      QString* error)
{
    return lookupGroupList(list, connection, groupName, column, error) == Lookup::Found ? 1 : -1;
}

int GetGroupRightList(QStringList& list, const QString& database, const QString& groupName, const QString& column)
{
    list.clear();
    SqliteDatabase db;
    if (!OpenUserDatabase(db, database))
        return -1;
    return GetGroupRightList(list, db, groupName, column);
}

bool HasLayerRight(const QString& database, const QString& userName, const QString& layerName,
                   const QString& rightColumn, QString* error)
{
    if (error)
        error->clear();
    SqliteDatabase db;
    if (!OpenUserDatabase(db, database)) {
        setUnreadable(error);
        return false;
    }
    // Refused with error left empty: this is a plain refusal, not a failure to read.
    if (TrimZenkaku(userName).isEmpty())
        return false;
    QString group;
    if (lookupUserField(group, db, userName, QStringLiteral("group"), error) != Lookup::Found)
        return false;
    QStringList entries;
    if (lookupGroupList(entries, db, group, rightColumn, error) != Lookup::Found)
        return false;
    // Blanks belong to the names: " 河川" is not the layer 河川.
    for (const QString& entry : entries) {
        // Unlike in the project list, "*" grants the right wherever it stands among the entries.
        if (entry == QLatin1String("*"))
            return true;
        // Stray commas give empty entries; skipping them keeps a layer without a name from
        // matching one.
        if (!entry.isEmpty() && entry.compare(layerName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---- Session

const TLoginSession& LoginSession()
{
    return g_session;
}

void BeginLoginSession(const QString& userDatabase)
{
    // From here LayerRightGranted refuses and OpenCatalogueProject does nothing until login()
    // succeeds.
    g_session.state = TLoginState::Pending;
    g_session.userDatabase = userDatabase;
}

void ResetLoginSession()
{
    g_session = TLoginSession{};
}

bool LoginPending()
{
    return g_session.state == TLoginState::Pending;
}

bool LayerRightGranted(const QString& layerName, const QString& rightColumn, QString* error)
{
    if (error)
        error->clear();
    // Without a user database there is nothing to restrict, so each right is granted. While the
    // login is pending the answer is no, with error empty, so a caller shows only its own refusal.
    switch (g_session.state) {
    case TLoginState::NoUserDatabase:
        return true;
    case TLoginState::Pending:
        return false;
    case TLoginState::LoggedIn:
        break;
    }
    // The database is opened anew for each question, so a changed right counts from the next check
    // on, without a new login.
    return HasLayerRight(g_session.userDatabase, brevant_setting.AUTH_USERNAME, layerName, rightColumn, error);
}

// ---- TAuthUserLogin

TAuthUserLogin::Result TAuthUserLogin::login(const QString& userName, const QString& password)
{
    Result result;
    QString displayName;
    int projectTable = 0;
    // A failed try changes neither the session nor the settings; the login stays pending and can
    // be repeated.
    if (LoginUser(displayName, projectTable, m_database, password, userName) != 1)
        return result;
    result.ok = true;
    result.displayName = displayName;
    result.hasProjectTable = projectTable == 1;
    brevant_setting.AUTH_USERNAME = userName;
    // Stored as an absolute path, since later rights checks and relative project paths depend on
    // it even if the working folder changes.
    brevant_setting.AUTH_USERDB = QFileInfo(m_database).absoluteFilePath();
    g_session.state = TLoginState::LoggedIn;
    g_session.userDatabase = brevant_setting.AUTH_USERDB;
    return result;
}

QString TAuthUserLogin::statusText(const QString& displayName, const QDateTime& when)
{
    // Both values go in through one arg() call, so a "%2" in a display name stays as it is. Month
    // and day carry no leading zero, while the time does.
    return QStringLiteral("%1様 認証されました:%2").arg(displayName, when.toString(QStringLiteral("yyyy/M/d hh:mm:ss")));
}
