/*
 * Checks password comparison, login, layer rights and the search for the user database. LoginUser
 * and HasLayerRight get path and user as arguments, whereas LayerRightGranted and
 * RequireLayerRight decide by the global session. BeginLoginSession makes that session pending,
 * and a successful TAuthUserLogin::login fills brevant_setting and moves it to logged in, so tests
 * must keep this order. The fixtures reset these globals before each test. Several tests also
 * compare the database file before and after, because reading it must neither change nor create
 * it.
 */
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"

#include "platform/dialogs/MessageFake.h"

#include "support/TestSupport.h"
#include "data/users/UserDbFixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace authtest;

namespace {

// These 16 bytes are also the salt of the ready-made hash below, where they appear in Base64 as
// "MDEyMzQ1Njc4OWFiY2RlZg==".
const QByteArray kSalt("0123456789abcdef");

// ---- Password forms

struct PasswordCase {
    // Printed when a case fails, since the loop reports the same source line for all of them.
    const char* name;
    QString stored;
    QString typed;
    bool matches;
};

TEST(PasswordMatches, ClearTextAndSaltedHashForms)
{
    // The password is not plain ASCII, so the match also depends on both sides turning text into
    // the same bytes.
    const QString hash = pbkdf2Text(QStringLiteral("秘密pw"), kSalt, 1000);
    QString unpadded = pbkdf2Text(QStringLiteral("pw"), QByteArray("salt1"), 10);  // "c2FsdDE=" -> "c2FsdDE"
    // "salt1" has 5 bytes, so its Base64 form ends in one "=". Only the salt loses its padding
    // here; that of the hash stays.
    unpadded.replace(QStringLiteral("c2FsdDE="), QStringLiteral("c2FsdDE"));
    const PasswordCase cases[] = {
        {"clear equal", QStringLiteral("abc123"), QStringLiteral("abc123"), true},
        {"clear other", QStringLiteral("abc123"), QStringLiteral("abc124"), false},
        {"clear case counts", QStringLiteral("Secret"), QStringLiteral("secret"), false},
        {"clear prefix only", QStringLiteral("abc123"), QStringLiteral("abc"), false},
        {"clear empty", QString(), QString(), true},
        {"clear japanese", QStringLiteral("パスワード"), QStringLiteral("パスワード"), true},
        {"hash right", hash, QStringLiteral("秘密pw"), true},
        {"hash wrong", hash, QStringLiteral("秘密pW"), false},
        {"hash text typed as password", hash, hash, false},
        {"unpadded base64", unpadded, QStringLiteral("pw"), true},
        // Written by Python's hashlib.pbkdf2_hmac, as the README shows administrators.
        {"value from another tool",
         QStringLiteral("pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$g4BiOBrcHGnGTAdCcoA+WrLOFA69L2c9HA5vVpt2o7A="),
         QStringLiteral("pw"), true},
    };
    for (const PasswordCase& c : cases)
        EXPECT_EQ(PasswordMatches(c.stored, c.typed), c.matches) << c.name;
}

TEST(PasswordMatches, MalformedHashTextMatchesNothing)
{
    const QString good = pbkdf2Text(QStringLiteral("pw"), kSalt, 10);
    // The stored form has four parts: scheme, iteration count, salt and hash. Base64 contains no
    // "$", so the split is unambiguous.
    const QStringList parts = good.split(u'$');
    const QString salt = parts[2];
    const QString hash = parts[3];
    // 8 bytes, where SHA-256 yields 32. The Base64 is valid, so only a check of the length can
    // refuse it.
    const QString shortHash = QString::fromLatin1(QByteArray(8, 'x').toBase64());
    // Each entry breaks one rule: missing or surplus parts; a count that is zero, negative, not a
    // number, too large for 32 bits or one above the maximum; an empty or undecodable salt; an
    // empty or short hash; a blank in place of the last "$".
    const QStringList malformed = {
        QStringLiteral("pbkdf2-sha256$"),
        QStringLiteral("pbkdf2-sha256$10$") + salt,
        QStringLiteral("pbkdf2-sha256$10$%1$%2$extra").arg(salt, hash),
        QStringLiteral("pbkdf2-sha256$0$%1$%2").arg(salt, hash),
        QStringLiteral("pbkdf2-sha256$-10$%1$%2").arg(salt, hash),
        QStringLiteral("pbkdf2-sha256$ten$%1$%2").arg(salt, hash),
        QStringLiteral("pbkdf2-sha256$99999999999$%1$%2").arg(salt, hash),
        QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(kMaxPbkdf2Iterations + 1).arg(salt, hash),
        QStringLiteral("pbkdf2-sha256$10$$%1").arg(hash),
        QStringLiteral("pbkdf2-sha256$10$%1$").arg(salt),
        QStringLiteral("pbkdf2-sha256$10$!!notbase64!!$%1").arg(hash),
        QStringLiteral("pbkdf2-sha256$10$%1$%2").arg(salt, shortHash),
        QStringLiteral("pbkdf2-sha256$10$%1$ %2").arg(salt, hash),
    };
    for (const QString& stored : malformed) {
        EXPECT_FALSE(PasswordMatches(stored, QStringLiteral("pw"))) << stored.toStdString();
        // Never falls back to a clear-text comparison.
        EXPECT_FALSE(PasswordMatches(stored, stored)) << stored.toStdString();
    }
    // The counterpart to the refusals: the same salt, hash and count of 10 are accepted when
    // intact, so neither a wrong hash nor the low count explains the results above.
    EXPECT_TRUE(PasswordMatches(good, QStringLiteral("pw")));
}

// ---- Login

class LoginTest : public ::testing::Test {
protected:
    UserDb db;
    // Kept as a member because one test types the stored text itself as the password.
    QString hashed = pbkdf2Text(QStringLiteral("h-pass"), kSalt, 1000);

    void SetUp() override
    {
        resetState();
        db.create();
        db.user(QStringLiteral("taro"), QStringLiteral("t-pass"), QStringLiteral("山田太郎"), QStringLiteral("g1"));
        db.user(QStringLiteral("hana"), hashed, QStringLiteral("花子"), QStringLiteral("g1"));
        // Starts like a hash but is malformed. Typing exactly this text must not log the user in.
        db.user(QStringLiteral("broken"), QStringLiteral("pbkdf2-sha256$1$bad"), QStringLiteral("壊れ"),
                QStringLiteral("g1"));
        // A row with empty name and password really exists, so refusing an empty login cannot rest
        // on finding no row.
        db.user(QString(), QString(), QStringLiteral("名無し"), QStringLiteral("all"));
        // QVariant() stores SQL NULL, which has to differ from an empty password: an empty entry
        // must not match it.
        db.user(QStringLiteral("nullpw"), QVariant(), QStringLiteral("空"), QStringLiteral("g1"));
        // The same name twice with different passwords. The second password must work too, so the
        // search may not stop at the first row of that name.
        db.user(QStringLiteral("twice"), QStringLiteral("first"), QStringLiteral("一番"), QStringLiteral("g1"));
        db.user(QStringLiteral("twice"), QStringLiteral("second"), QStringLiteral("二番"), QStringLiteral("g1"));
    }
};

TEST_F(LoginTest, RightAndWrongCredentials)
{
    struct Case {
        const char* name;
        QString user;
        QString password;
        int result;
        QString display;
    } cases[] = {
        {"clear right", QStringLiteral("taro"), QStringLiteral("t-pass"), 1, QStringLiteral("山田太郎")},
        {"clear wrong", QStringLiteral("taro"), QStringLiteral("t-pas"), -1, {}},
        {"name case differs", QStringLiteral("Taro"), QStringLiteral("t-pass"), -1, {}},
        {"unknown user", QStringLiteral("jiro"), QStringLiteral("t-pass"), -1, {}},
        {"hashed right", QStringLiteral("hana"), QStringLiteral("h-pass"), 1, QStringLiteral("花子")},
        {"hashed wrong", QStringLiteral("hana"), QStringLiteral("h-pas"), -1, {}},
        {"hash text typed", QStringLiteral("hana"), hashed, -1, {}},
        {"malformed hash", QStringLiteral("broken"), QStringLiteral("pbkdf2-sha256$1$bad"), -1, {}},
        {"empty name, empty password", QString(), QString(), -1, {}},
        {"blank name", QStringLiteral("  "), QString(), -1, {}},
        {"NULL password", QStringLiteral("nullpw"), QString(), -1, {}},
        {"second row of a name", QStringLiteral("twice"), QStringLiteral("second"), 1, QStringLiteral("二番")},
        {"bound, not pasted", QStringLiteral("' OR '1'='1"), QStringLiteral("' OR '1'='1"), -1, {}},
    };
    for (const Case& c : cases) {
        QString display = QStringLiteral("unchanged");
        // 7 is neither result of the flag, so a value that was never written would show up.
        int flag = 7;
        EXPECT_EQ(LoginUser(display, flag, db.path, c.password, c.user), c.result) << c.name;
        // The flag tells whether the project table exists, not whether the login worked, so it is
        // 1 for refused logins too.
        EXPECT_EQ(flag, 1) << c.name;
        // The display name is compared only after a success; for refusals the table leaves it
        // open.
        if (c.result == 1) {
            EXPECT_EQ(display, c.display) << c.name;
        }
    }
}

TEST_F(LoginTest, ProjectTableFlagAndUnreadableDatabases)
{
    UserDb plain;
    plain.create(false);
    plain.user(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("U"), QStringLiteral("g"));
    QString display;
    int flag = 7;
    EXPECT_EQ(LoginUser(display, flag, plain.path, QStringLiteral("p"), QStringLiteral("u")), 1);
    // The login succeeds, and the flag alone reports the missing project table.
    EXPECT_EQ(flag, 0);

    // Missing and broken files: -1, the flag as it was, and nothing created.
    const QString missing = QDir(plain.folder).filePath(QStringLiteral("missing.sqlite"));
    const QString garbage = QDir(plain.folder).filePath(QStringLiteral("garbage.sqlite"));
    // Without the header of an SQLite file this cannot be read as a database.
    ASSERT_TRUE(testsupport::writeFile(garbage, QByteArray(4096, '\x5a')));
    // Three ways to fail: no file, a file that is no database, and a folder. The path reaches
    // LoginUser unchecked in each case.
    for (const QString& path : {missing, garbage, plain.folder}) {
        flag = 7;
        EXPECT_EQ(LoginUser(display, flag, path, QStringLiteral("p"), QStringLiteral("u")), -1);
        // Still 7: a caller can tell "no project table" (0) from "could not be read" (untouched).
        EXPECT_EQ(flag, 7);
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(testsupport::readFile(garbage), QByteArray(4096, '\x5a'));
}

TEST_F(LoginTest, LoginLogicSetsTheStateOnlyOnSuccess)
{
    BeginLoginSession(db.path);
    TAuthUserLogin login(db.path);
    // A failed try must leave name, path and pending state as they were, because other parts of
    // the program read them as proof of a login.
    EXPECT_FALSE(login.login(QStringLiteral("taro"), QStringLiteral("wrong")).ok);
    EXPECT_TRUE(brevant_setting.AUTH_USERNAME.isEmpty());
    EXPECT_TRUE(brevant_setting.AUTH_USERDB.isEmpty());
    EXPECT_TRUE(LoginPending());

    // The same login object is used again, so a failed try does not spoil it for the next one.
    const TAuthUserLogin::Result r = login.login(QStringLiteral("taro"), QStringLiteral("t-pass"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.displayName, QStringLiteral("山田太郎"));
    EXPECT_TRUE(r.hasProjectTable);
    EXPECT_EQ(brevant_setting.AUTH_USERNAME, QStringLiteral("taro"));
    // The path is stored in absolute form, so it keeps its meaning if the working directory
    // changes.
    EXPECT_EQ(brevant_setting.AUTH_USERDB, QFileInfo(db.path).absoluteFilePath());
    EXPECT_EQ(LoginSession().state, TLoginState::LoggedIn);

    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 2));
    // Month and day have no leading zero, the time has: 5 March 2024, 9:07:02 becomes "2024/3/5
    // 09:07:02".
    EXPECT_EQ(TAuthUserLogin::statusText(r.displayName, when), QStringLiteral("山田太郎様 認証されました:2024/3/5 09:07:02"));
}

TEST_F(LoginTest, NoPasswordReachesTheLogOrAMessage)
{
    // A message handler is a plain function pointer, so the lambda cannot capture anything; it
    // reaches the list because that is static. A static list survives repeated runs, hence the
    // clear().
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    platform::ScopedMessageFake messages;
    const QString typed = QStringLiteral("zq-unique-typed-1");
    QString display;
    int flag = 0;
    // The same wrong password is tried against a clear-text entry, a hash and a malformed hash,
    // since each is compared on a different path.
    LoginUser(display, flag, db.path, typed, QStringLiteral("taro"));
    LoginUser(display, flag, db.path, typed, QStringLiteral("hana"));
    LoginUser(display, flag, db.path, typed, QStringLiteral("broken"));
    RequireLayerRight(QStringLiteral("道路"), kRightModifyShape, QStringLiteral("拒否"));
    // Put back before the checks, so that nothing logged from here on lands in the list.
    qInstallMessageHandler(previous);
    for (const QString& line : logged + messages.texts()) {
        EXPECT_FALSE(line.contains(typed)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("t-pass"))) << line.toStdString();
    }
}

// ---- Rights

class RightsTest : public ::testing::Test {
protected:
    UserDb db;

    void SetUp() override
    {
        resetState();
        db.create();
        // Each group gets one user named after it, such as "u_two" in "two", all with the password
        // "p". A test case picks a form of right list by its user name.
        const QStringList groups = {"all", "two", "spaced", "one", "empty", "null", "ghost"};
        for (const QString& g : groups)
            db.user(QStringLiteral("u_") + g, QStringLiteral("p"), g, g);
        db.user(QString(), QString(), QStringLiteral("名無し"), QStringLiteral("all"));
        // The second argument is the list for changing shapes, the third the list for changing
        // attributes. "*" stands for all layers, so this group may change every shape but only the
        // attributes of 河川.
        db.group(QStringLiteral("all"), QStringLiteral("*"), QStringLiteral("河川"));
        db.group(QStringLiteral("two"), QStringLiteral("道路,河川"), QStringLiteral("Road"));
        db.group(QStringLiteral("spaced"), QStringLiteral(" 道路 ,　河川 , Road"), QString());
        db.group(QStringLiteral("one"), QStringLiteral("建物"), QStringLiteral("*"));
        db.group(QStringLiteral("empty"), QString(), QString());
        // NULL in both lists, in contrast to the empty text above. Neither grants a layer.
        db.group(QStringLiteral("null"), QVariant(), QVariant());
        // "ghost" has no T_group row.
    }
    bool has(const char* user, const QString& layer, QLatin1StringView right = kRightModifyShape)
    {
        return HasLayerRight(db.path, QString::fromUtf8(user), layer, right);
    }
};

TEST_F(RightsTest, GroupListsGrantTheirLayers)
{
    // The table covers whole-entry comparison ("道" does not match "道路"), Latin letters without
    // regard to case ("ROAD" matches "Road"), and a list typed as a layer name, which matches
    // nothing.
    struct Case {
        const char* user;
        const char* layer;
        QLatin1StringView right;
        bool granted;
    } cases[] = {
        {"u_all", "道路", kRightModifyShape, true},
        {"u_all", "anything", kRightModifyShape, true},
        {"u_all", "道路", kRightModifyAttribute, false},
        {"u_all", "河川", kRightModifyAttribute, true},
        {"u_two", "道路", kRightModifyShape, true},
        {"u_two", "河川", kRightModifyShape, true},
        {"u_two", "建物", kRightModifyShape, false},
        {"u_two", "道", kRightModifyShape, false},
        {"u_two", "道路,河川", kRightModifyShape, false},
        {"u_two", "road", kRightModifyAttribute, true},
        {"u_two", "ROAD", kRightModifyAttribute, true},
        // Blanks around an entry are part of its name.
        {"u_spaced", "河川", kRightModifyShape, false},
        {"u_spaced", "道路", kRightModifyShape, false},
        {"u_spaced", "rOaD", kRightModifyShape, false},
        {"u_spaced", " 河川 ", kRightModifyShape, false},
        {"u_spaced", " 道路 ", kRightModifyShape, true},
        {"u_spaced", " rOaD", kRightModifyShape, true},
        {"u_one", "建物", kRightModifyShape, true},
        {"u_one", "建物2", kRightModifyShape, false},
        {"u_one", "何でも", kRightModifyAttribute, true},
        {"u_empty", "道路", kRightModifyShape, false},
        {"u_empty", "", kRightModifyShape, false},
        {"u_null", "道路", kRightModifyShape, false},
        {"u_ghost", "道路", kRightModifyShape, false},
        {"nobody", "道路", kRightModifyShape, false},
        // The row with an empty name belongs to a "*" group but grants nothing.
        {"", "道路", kRightModifyShape, false},
    };
    for (const Case& c : cases) {
        // Starts with a leftover text to show that a successful read clears it. A plain refusal,
        // even for an unknown user or a missing group, is not an error.
        QString error = QStringLiteral("stale");
        EXPECT_EQ(HasLayerRight(db.path, QString::fromUtf8(c.user), QString::fromUtf8(c.layer), c.right, &error),
                  c.granted)
            << c.user << " " << c.layer << " " << c.right.data();
        EXPECT_TRUE(error.isEmpty()) << c.user;
    }
}

TEST_F(RightsTest, GroupRightListSplitsAndTrims)
{
    QStringList list{QStringLiteral("old")};
    EXPECT_EQ(GetGroupRightList(list, db.path, QStringLiteral("spaced"), kRightModifyShape), 1);
    EXPECT_EQ(list, (QStringList{" 道路 ", "　河川 ", " Road"}));
    // An empty text still counts as read and gives one empty entry. A missing group returns -1 and
    // an empty list, which keeps the two cases apart.
    EXPECT_EQ(GetGroupRightList(list, db.path, QStringLiteral("empty"), kRightModifyShape), 1);
    EXPECT_EQ(list, QStringList{QString()});
    EXPECT_EQ(GetGroupRightList(list, db.path, QStringLiteral("ghost"), kRightModifyShape), -1);
    EXPECT_TRUE(list.isEmpty());

    platform::SqliteDatabase c;
    ASSERT_TRUE(OpenUserDatabase(c, db.path));
    QString value = QStringLiteral("old");
    EXPECT_EQ(GetUserFieldValue(value, c, QStringLiteral("u_two"), QStringLiteral("group")), 1);
    EXPECT_EQ(value, QStringLiteral("two"));
    EXPECT_EQ(GetUserFieldValue(value, c, QStringLiteral("nobody"), QStringLiteral("group")), -1);
    EXPECT_TRUE(value.isEmpty());
    // A column that does not exist gives the same -1 as an unknown user, so the return value does
    // not tell them apart.
    EXPECT_EQ(GetUserFieldValue(value, c, QStringLiteral("u_two"), QStringLiteral("no_such_column")), -1);
}

TEST_F(RightsTest, UnreadableDatabaseRefusesWithAReason)
{
    const QString garbage = QDir(db.folder).filePath(QStringLiteral("garbage.sqlite"));
    ASSERT_TRUE(testsupport::writeFile(garbage, QByteArray("not a database at all, just text\n").repeated(100)));
    UserDb noGroups;
    {
        // The inner block closes this writing connection before the checks open the file for
        // reading.
        platform::SqliteDatabase c;
        ASSERT_TRUE(c.open(noGroups.path, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        // The user row exists but there is no T_group table, so the failure comes only at the
        // second lookup. The brackets are needed because GROUP is an SQL keyword.
        ASSERT_TRUE(c.exec(QStringLiteral("CREATE TABLE T_user(username, password, displayname, [group]);"
                                          "INSERT INTO T_user VALUES ('u', 'p', 'U', 'g');")));
    }
    const QString missing = QDir(db.folder).filePath(QStringLiteral("gone.sqlite"));
    for (const QString& path : {garbage, noGroups.path, missing}) {
        QString error;
        EXPECT_FALSE(HasLayerRight(path, QStringLiteral("u"), QStringLiteral("道路"), kRightModifyShape, &error));
        // With a reason set, the caller can tell an unreadable database from a group that lacks
        // the right.
        EXPECT_EQ(error, kUserDatabaseUnreadableMessage) << path.toStdString();
    }
    // A right column the site's table lacks is a read failure too, not a silent "no".
    QString error;
    EXPECT_FALSE(HasLayerRight(db.path, QStringLiteral("u_all"), QStringLiteral("道路"), QStringLiteral("modify_x"),
                               &error));
    EXPECT_EQ(error, kUserDatabaseUnreadableMessage);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(RightsTest, TheUserDatabaseIsNeverWrittenOrCreated)
{
    // The snapshot is taken after SetUp has written its rows, so a difference can only stem from
    // the calls below.
    const FileState before = fileState(db.path);
    QString display;
    int flag = 0;
    LoginUser(display, flag, db.path, QStringLiteral("p"), QStringLiteral("u_two"));
    HasLayerRight(db.path, QStringLiteral("u_two"), QStringLiteral("道路"), kRightModifyShape);
    QStringList list;
    GetGroupRightList(list, db.path, QStringLiteral("two"), kRightModifyShape);
    EXPECT_EQ(fileState(db.path), before);

    // Deleted after the login: the next check refuses and leaves no new file behind.
    BeginLoginSession(db.path);
    // The session must be logged in first; a pending one would refuse regardless of the file.
    ASSERT_TRUE(TAuthUserLogin(db.path).login(QStringLiteral("u_all"), QStringLiteral("p")).ok);
    ASSERT_TRUE(QFile::remove(db.path));
    // "u_all" has "*" for shapes, so the refusal shows that the right is read from the file at the
    // time of asking and not remembered from the login.
    EXPECT_FALSE(LayerRightGranted(QStringLiteral("道路"), kRightModifyShape));
    EXPECT_FALSE(QFileInfo::exists(db.path));
}

TEST_F(RightsTest, SessionDecidesWhetherRightsAreAsked)
{
    platform::ScopedMessageFake messages;
    // No user database at start: everything is allowed, nothing is read.
    EXPECT_TRUE(LayerRightGranted(QStringLiteral("道路"), kRightModifyShape));
    // Allowed without a message, since the reset session knows of no user database.
    EXPECT_TRUE(RequireLayerRight(QStringLiteral("道路"), kRightModifyShape, QStringLiteral("拒否")));

    // Found at start, nobody logged in yet: nothing may change.
    BeginLoginSession(db.path);
    EXPECT_TRUE(LoginPending());
    EXPECT_FALSE(LayerRightGranted(QStringLiteral("道路"), kRightModifyShape));

    ASSERT_TRUE(TAuthUserLogin(db.path).login(QStringLiteral("u_two"), QStringLiteral("p")).ok);
    EXPECT_FALSE(LoginPending());
    EXPECT_TRUE(LayerRightGranted(QStringLiteral("河川"), kRightModifyShape));
    EXPECT_TRUE(RequireLayerRight(QStringLiteral("道路"), kRightModifyShape, QStringLiteral("拒否")));
    EXPECT_TRUE(messages.texts().isEmpty());
    // The group "two" lists 道路 and 河川 for shapes but not 建物.
    EXPECT_FALSE(RequireLayerRight(QStringLiteral("建物"), kRightModifyShape,
                                   QStringLiteral("このレイヤーを編集する権限がありません")));
    // The database was readable, so the message is the caller's text alone with no reason added.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("このレイヤーを編集する権限がありません")});

    // The database turned unreadable: the caller's refusal with the reason under it.
    messages.clear();
    // Overwrites the database while the session stays logged in.
    ASSERT_TRUE(testsupport::writeFile(db.path, QByteArray(2048, 'x')));
    // The same layer was granted a moment ago, so only the unreadable file can explain the
    // refusal.
    EXPECT_FALSE(RequireLayerRight(QStringLiteral("河川"), kRightModifyShape, QStringLiteral("拒否")));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("拒否\r") + kUserDatabaseUnreadableMessage});
    EXPECT_EQ(messages.messages().value(0).kind, platform::MsgKind::Warning);
}

TEST(UserDatabasePath, FoundBesideTheProgramWhateverTheCase)
{
    QTemporaryDir dir;
    EXPECT_FALSE(UserDatabaseExists(dir.path()));
    // With no file present the lower-case default name is returned, so callers still get a path
    // they can name.
    EXPECT_EQ(UserDatabasePath(dir.path()), QDir(dir.path()).filePath(QStringLiteral("auth_user.sqlite")));
    // A folder of that name is no user database.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("auth_user.sqlite")));
    EXPECT_FALSE(UserDatabaseExists(dir.path()));
    QTemporaryDir other;
    // The content is a single letter: only the name and being a file count here, not whether it is
    // a valid database.
    ASSERT_TRUE(testsupport::writeFile(QDir(other.path()).filePath(QStringLiteral("AUTH_USER.SQLITE")), "x"));
    EXPECT_TRUE(UserDatabaseExists(other.path()));
    // The spelling found on disk is returned, because on a case-sensitive file system the default
    // name would not open this file.
    EXPECT_EQ(UserDatabasePath(other.path()), QDir(other.path()).filePath(QStringLiteral("AUTH_USER.SQLITE")));
}

} // namespace
