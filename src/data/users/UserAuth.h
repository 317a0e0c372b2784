#pragma once
// Users, login and per-layer rights, read from the user database
// "auth_user.sqlite" in the program folder.
//
// The file's presence turns the login on. The program only ever reads it: every
// connection is opened read-only and a missing file is never created, so a site
// can maintain it with other tools while the program runs. Every looked-up value
// (user name, group name, project code) travels as a bound parameter.
//
// Passwords: the `password` column holds either the clear text (as existing
// databases do) or "pbkdf2-sha256$<iterations>$<salt>$<hash>", salt and hash in
// base64, hash being PBKDF2-HMAC-SHA256 of the UTF-8 password. Both forms are
// compared in code in constant time. A typed password is never logged, shown or
// kept after the check.
//
// Tables (names exact; `group` is an SQL keyword and always reaches SQL quoted):
//   T_user(username, password, displayname, group)
//   T_group(group, modify_shape, modify_attribute, display_projectcode)
//   T_project(id, code, projectname, projectfilepath, picturefilepath,
//             attributefilepath, activegridfilepath, memo)   -- optional
//
// UI thread only, like brevant_setting, which the login writes (AUTH_USERNAME,
// AUTH_USERDB).

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

class QDateTime;

namespace platform {
class SqliteDatabase;
}

inline constexpr QLatin1StringView kUserDatabaseFileName{"auth_user.sqlite"};
// Right columns of T_group that editing paths ask for.
inline constexpr QLatin1StringView kRightModifyShape{"modify_shape"};
inline constexpr QLatin1StringView kRightModifyAttribute{"modify_attribute"};
inline constexpr QLatin1StringView kRightDisplayProjectCode{"display_projectcode"};

// Iteration counts above this are treated as a broken value rather than spending
// seconds of the user's time on one try.
inline constexpr int kMaxPbkdf2Iterations = 2'000'000;

// programFolder/auth_user.sqlite; a file whose name differs only in case is
// taken too (sites copy it from Windows). The path is given even when no file is
// there. The per-user data folder is never looked at: a user who can write there
// must not be able to bring their own user database.
QString UserDatabasePath(const QString& programFolder);
// A plain file (not a folder) at UserDatabasePath.
bool UserDatabaseExists(const QString& programFolder);

// Opens the database read-only; false when it is missing or cannot be opened.
bool OpenUserDatabase(platform::SqliteDatabase& connection, const QString& database);

// True when stored (the `password` column) accepts typed. A stored value that
// starts with "pbkdf2-sha256$" is only ever checked as a hash: when it is
// malformed (bad numbers or base64, iterations outside 1..kMaxPbkdf2Iterations,
// hash shorter than 16 or longer than 64 bytes, empty salt) nothing matches it.
bool PasswordMatches(const QString& stored, const QString& typed);

// 1 when a T_user row has that user name and accepts the password, else -1; on
// success displayName is its `displayname`. projectTableFlag is set to 1 when the
// database has a table T_project, else 0, whenever the database could be opened
// and read. An empty (or blank) user name never logs in.
int LoginUser(QString& displayName, int& projectTableFlag, const QString& database, const QString& password,
              const QString& userName);

// 1 when the user's row exists (value := the column, empty when NULL), else -1
// (value empty). -1 also when the column or table does not exist.
int GetUserFieldValue(QString& value, platform::SqliteDatabase& connection, const QString& userName,
                      const QString& column);

// Clears list and fills it with the entries of the group's column: split at
// every ",", each entry as written, blanks included. A text without
// "," is one entry, also when empty. 1 when the group row exists, else -1.
int GetGroupRightList(QStringList& list, const QString& database, const QString& groupName,
                      const QString& column);
// The same over an open connection; error (when given) says why a read failed.
int GetGroupRightList(QStringList& list, platform::SqliteDatabase& connection, const QString& groupName,
                      const QString& column, QString* error = nullptr);

// True when the user's group grants the right column for the layer: an entry "*"
// or an entry equal to the layer name without regard to case. A missing
// user or group row, or an empty column, grants nothing. A database that cannot
// be read grants nothing either; then error (when given) says so, in words the
// caller can show.
bool HasLayerRight(const QString& database, const QString& userName, const QString& layerName,
                   const QString& rightColumn, QString* error = nullptr);

// ---- The login state of the run ---------------------------------------------

enum class TLoginState {
    NoUserDatabase,  // no user database at start: no login, no rights checks
    Pending,         // a user database was found; nobody has logged in yet
    LoggedIn,
};

// Program-wide, like brevant_setting; the main window's creation sets it once.
struct TLoginSession {
    TLoginState state = TLoginState::NoUserDatabase;
    QString userDatabase;  // the file found at start
};

const TLoginSession& LoginSession();
// A user database was found at start: rights are checked from now on, and the
// program waits for a login.
void BeginLoginSession(const QString& userDatabase);
// Back to the state without a user database (tests; a start without the file).
void ResetLoginSession();
// While true, no command of any source may run (arguments, auto-run, command
// files, console, IPC) and no project may be opened.
bool LoginPending();

// The question every path that changes shapes or attributes asks before it
// changes anything. Without a user database at start: true. While the login is
// pending: false. Logged in: HasLayerRight on the database found at start with
// AUTH_USERNAME.
bool LayerRightGranted(const QString& layerName, const QString& rightColumn, QString* error = nullptr);
// RequireLayerRight (LayerRightCheck.h) asks the same and shows the refusal.
// The refusal said when the right to change a layer's attributes is missing.
inline const QString kAttributeNoRightMessage = QStringLiteral("このレイヤーを編集する権限がありません");

// ---- Login logic of TfrmAuthUser ----------------------------------------------

class TAuthUserLogin {
public:
    struct Result {
        bool ok = false;
        QString displayName;
        bool hasProjectTable = false;
    };

    explicit TAuthUserLogin(QString userDatabase) : m_database(std::move(userDatabase)) {}

    const QString& userDatabase() const { return m_database; }

    // LoginUser. On success AUTH_USERNAME := userName, AUTH_USERDB := the database
    // and the session is logged in; on failure nothing changes.
    Result login(const QString& userName, const QString& password);

    // "<display name>様 認証されました:<yyyy/m/d hh:nn:ss>" for the status bar.
    static QString statusText(const QString& displayName, const QDateTime& when);

private:
    QString m_database;
};

// Messages of the login.
inline const QString kLoginFailedMessage = QStringLiteral("ユーザー名またはパスワードが異なっているようです");
inline const QString kUserDatabaseUnreadableMessage =
    QStringLiteral("ユーザーデータベース(auth_user.sqlite)を読み込めません");
