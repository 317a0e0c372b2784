/*
 * Builds a throwaway SQLite file of users, groups and optional projects, and stands in for the
 * main window so that a test can check the calls made on it. resetState clears the global settings
 * and the login session, and create must make the tables before the insert helpers run. Each
 * helper uses its own database object on the shared path. Two fileState results, taken before and
 * after an action, compare equal when the file and its folder look untouched.
 */
#pragma once
// A user database built by the test in a temporary folder, and a main window
// stand-in that records what the login and the catalogue ask of it.

#include "data/users/AuthMainWindow.h"
#include "data/users/UserAuth.h"
#include "platform/sqlite/Sqlite.h"
#include "shared/brevant_header.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

namespace authtest {

// "pbkdf2-sha256$<iterations>$<salt>$<hash>", base64 as a site's script writes it.
inline QString pbkdf2Text(const QString& password, const QByteArray& salt, int iterations, int length = 32)
{
    // The password goes in as UTF-8 and the salt as raw bytes; base64 is applied only to the
    // printed text. The length counts bytes, so 32 keeps one whole SHA-256 block.
    const QByteArray hash = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                               iterations, quint64(length));
    // The first arg fills %1, the second call fills %2 and %3 together. For salt "salt" and 1000
    // iterations the text starts pbkdf2-sha256$1000$c2FsdA==$. Base64 has no $, so the separators
    // stay unambiguous.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

class UserDb {
public:
    UserDb() : folder(dir.path()), path(QDir(dir.path()).filePath(QStringLiteral("auth_user.sqlite"))) {}

    // The three tables as sites keep them; withProjects false leaves T_project out.
    void create(bool withProjects = true)
    {
        platform::SqliteDatabase db;
        // ASSERT_TRUE returns from the enclosing function without a value, so these helpers must
        // stay void. A failure ends the helper, not the test that called it.
        ASSERT_TRUE(db.open(path, platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        // GROUP is an SQL keyword, hence the brackets. Nothing here says IF NOT EXISTS, so a
        // second create on the same path fails. No column is unique, so duplicate users can be
        // inserted.
        ASSERT_TRUE(db.exec(QStringLiteral(
            "PRAGMA synchronous = OFF;"
            "CREATE TABLE T_user(username TEXT, password TEXT, displayname TEXT, [group] TEXT);"
            "CREATE TABLE T_group([group] TEXT, modify_shape TEXT, modify_attribute TEXT,"
            " display_projectcode TEXT);")))
            << db.lastError().toStdString();
        if (withProjects) {
            ASSERT_TRUE(db.exec(QStringLiteral(
                "CREATE TABLE T_project(id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT, projectname TEXT,"
                " projectfilepath TEXT, picturefilepath TEXT, attributefilepath TEXT,"
                " activegridfilepath TEXT, memo TEXT);")));
        }
    }
    void run(const QString& sql, const QVariantList& values)
    {
        platform::SqliteDatabase db;
        ASSERT_TRUE(db.open(path, platform::SqliteDatabase::OpenMode::ReadWrite));
        // SQLite keeps this setting per connection, so the one made in create does not carry over.
        ASSERT_TRUE(db.exec(QStringLiteral("PRAGMA synchronous = OFF")));  // fixtures need no fsync
        platform::SqliteStatement st = db.prepare(sql);
        ASSERT_TRUE(st.isValid()) << db.lastError().toStdString();
        // SQL parameters count from 1: values[0] fills the first question mark.
        for (int i = 0; i < values.size(); ++i)
            ASSERT_TRUE(st.bind(i + 1, values[i]));
        ASSERT_TRUE(st.exec()) << st.lastError().toStdString();
    }
    void user(const QVariant& name, const QVariant& password, const QString& display, const QString& group)
    {
        run(QStringLiteral("INSERT INTO T_user VALUES (?, ?, ?, ?)"), {name, password, display, group});
    }
    void group(const QString& name, const QVariant& shape, const QVariant& attribute, const QVariant& codes = {})
    {
        run(QStringLiteral("INSERT INTO T_group VALUES (?, ?, ?, ?)"), {name, shape, attribute, codes});
    }
    void project(const QString& code, const QString& name, const QString& file, const QString& palette)
    {
        // Naming the columns lets SQLite number id itself and leaves the unnamed ones NULL. It
        // needs the table that create(false) omits.
        run(QStringLiteral("INSERT INTO T_project(code, projectname, projectfilepath, activegridfilepath)"
                           " VALUES (?, ?, ?, ?)"),
            {code, name, file, palette});
    }

    // A session logged in as user "u" of group "g", who may change the shapes of
    // shapeLayers and the attributes of attributeLayers (lists as sites write them).
    void logIn(const QString& shapeLayers, const QString& attributeLayers)
    {
        // Makes the tables itself, so it must run on a path where create has not.
        create(false);
        user("u", pbkdf2Text("p", "salt", 1000), "U", "g");
        group("g", shapeLayers, attributeLayers);
        BeginLoginSession(path);
        ASSERT_TRUE(TAuthUserLogin(path).login("u", "p").ok);
    }

    // Must stay declared before folder and path, which are initialised from it. Its destructor
    // deletes the folder with the database.
    QTemporaryDir dir;
    QString folder;
    QString path;
};

// Bytes, time stamp and the folder's file list: what "never written" means.
struct FileState {
    QByteArray bytes;
    QDateTime modified;
    QStringList folder;
    // The folder list also catches side files, such as a journal left beside the database. A
    // missing file and an empty one both give empty bytes, but differ in the list.
    bool operator==(const FileState&) const = default;
};

inline FileState fileState(const QString& path)
{
    QFile f(path);
    FileState s;
    if (f.open(QIODevice::ReadOnly))
        s.bytes = f.readAll();
    s.modified = QFileInfo(path).lastModified();
    s.folder = QFileInfo(path).dir().entryList(QDir::Files | QDir::Hidden);
    return s;
}

// Every test starts from the state of a fresh start.
inline void resetState()
{
    brevant_setting = Tbrevant_setting{};
    ResetLoginSession();
}

// Actions and extent reads are appended to calls in order, so tests can check the sequence. Status
// texts and the plain getters leave no entry there.
class FakeMainWindow : public AuthMainWindow {
public:
    QWidget* ownerWindow() override { return owner; }
    void showMainWindow() override { calls << QStringLiteral("showMainWindow"); }
    void closeMainWindow() override { calls << QStringLiteral("closeMainWindow"); }
    void setStatusPanelText(int panel, const QString& text) override { status[panel] = text; }
    void setProjectTabVisible(bool visible) override
    {
        calls << (visible ? QStringLiteral("projectTab:on") : QStringLiteral("projectTab:off"));
    }
    void showFirstProjectLegendPage() override { calls << QStringLiteral("firstPage"); }
    void loginSucceeded() override { calls << QStringLiteral("loginSucceeded"); }
    TGIS_Extent visibleExtent() override
    {
        calls << QStringLiteral("getExtent");
        return extent;
    }
    void setVisibleExtent(const TGIS_Extent& e) override
    {
        calls << QStringLiteral("setExtent");
        extent = e;
    }
    void setViewerVisible(bool visible) override
    {
        calls << (visible ? QStringLiteral("viewer:on") : QStringLiteral("viewer:off"));
    }
    bool openProjectFile(const QString& path, QString& error) override
    {
        calls << QStringLiteral("openProject:") + path;
        // Set even when projectError makes the open fail. As the initial extent is 100, 200, 300,
        // 400, a test can tell whether the caller put the earlier view back.
        extent = TGIS_Extent{0, 0, 1, 1};  // a project brings its own extent
        // An empty projectError means success; any other text is handed back as the error and the
        // call returns false.
        error = projectError;
        return projectError.isEmpty();
    }
    bool openActiveGridOnProjectOpen() override { return activeGridOption; }
    bool openActiveGrid(const QString& file, QString& error) override
    {
        calls << QStringLiteral("openActiveGrid:") + file;
        error = paletteError;
        return paletteError.isEmpty();
    }
    QString settingsFile() override { return settings; }
    QString fallbackSettingsFile() override { return fallback; }

    QWidget* owner = nullptr;
    QStringList calls;
    QMap<int, QString> status;
    TGIS_Extent extent{100, 200, 300, 400};
    QString projectError;
    QString paletteError;
    bool activeGridOption = false;
    QString settings;
    QString fallback;
};

} // namespace authtest
