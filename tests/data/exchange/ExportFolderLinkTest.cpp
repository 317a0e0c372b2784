// Exports into a shared folder where another user planted a link to a folder:
// the link would send the files into this user's own folder, over the user's
// own files. The save refuses and says why; the user's files stay as they were.
// A link of the user's own in the same shared folder is followed as before.
#include "data/exchange/AttributeExport.h"
#include "data/exchange/SQLiteExport.h"
#include "data/formats/VrxWriter.h"

#include "SQLiteExportRoundTrip.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/dialogs/MessageService.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace sqliteexporttest;

namespace {

constexpr uid_t kOtherUser = 65534;

QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : entries(folder))
        files.insert(name, QFileInfo(folder + u'/' + name).isDir() ? QByteArray("<folder>")
                                                                  : testsupport::readFile(folder + u'/' + name));
    return files;
}

struct Export {
    const char* name;
    const char* file;
    std::function<int(const QString& path, Viewer& viewer)> run;
};

const Export kExports[] = {
    {"csv", "roads.csv",
     [](const QString& path, Viewer& v) {
         return ExportLayerAttributes(path, *v.layers.front(), {}, ",", "0", "0", "0", "0", 0, 0);
     }},
    {"vrx", "roads.vrx",
     [](const QString& path, Viewer& v) {
         // The writer gives the text of the box its caller shows.
         QString failure;
         const int r =
             vrx::WriteVRXFile(*v.layers.front(), {}, path, 0, 0, false, {}, vrx::VrxFileMode::Replace, &failure);
         if (r != 0)
             platform::showError(failure);
         return r;
     }},
    {"sqlite", "roads.sqlite",
     [](const QString& path, Viewer& v) { return ExportLayerToSQLite(path, "roads", {}, v.lookup()); }},
};

class ExportFolderLink : public testing::Test {
protected:
    QTemporaryDir tmp;
    QString work;   // the user's own folder
    QString shared; // a folder every user may write to (sticky, as /tmp)
    Viewer viewer;

    void SetUp() override
    {
        ASSERT_EQ(::geteuid(), 0u) << "the test plays the other user by giving a link to another owner";
        work = tmp.filePath(QStringLiteral("home/work"));
        shared = tmp.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/sub")));
        ASSERT_TRUE(QDir().mkpath(shared));
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        for (const char* name : {"roads.csv", "roads.vrx", "roads.sqlite", "roads.ttkls", "sub/roads.csv",
                                 "sub/roads.vrx", "sub/roads.sqlite", "sub/roads.ttkls"})
            ASSERT_TRUE(testsupport::writeFile(work + u'/' + QLatin1String(name), "the user's own work"));
        viewer.add(QStringLiteral("roads"), TGIS_ShapeType::Arc);
    }

    // A link in the shared folder to the user's folder, owned by owner.
    void plantLink(const QString& name, uid_t owner)
    {
        const QString link = shared + u'/' + name;
        ASSERT_TRUE(QFile::link(work, link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), owner, owner), 0);
    }
};

TEST_F(ExportFolderLink, ALinkAnotherUserPlantedInASharedFolderIsRefusedAndSaid)
{
    plantLink(QStringLiteral("proj"), kOtherUser);
    const QMap<QString, QByteArray> before = contentsOf(work);
    const QMap<QString, QByteArray> beforeSub = contentsOf(work + QStringLiteral("/sub"));
    // The link as the folder saved into, and as a folder further up.
    for (const QString& folder : {shared + QStringLiteral("/proj"), shared + QStringLiteral("/proj/sub")}) {
        for (const Export& e : kExports) {
            SCOPED_TRACE(testing::Message() << e.name << " into " << folder.toStdString());
            platform::ScopedMessageFake fake;
            EXPECT_EQ(e.run(folder + u'/' + QLatin1String(e.file), viewer), 1);
            ASSERT_EQ(fake.messages().size(), 1);
            EXPECT_EQ(fake.messages()[0].kind, platform::MsgKind::Error);
            EXPECT_TRUE(fake.messages()[0].text.contains(QStringLiteral("他のユーザーが共有フォルダに置いたフォルダへのリンク")))
                << fake.messages()[0].text.toStdString();
            EXPECT_TRUE(fake.messages()[0].text.contains(shared + QStringLiteral("/proj")))
                << fake.messages()[0].text.toStdString();
            EXPECT_EQ(contentsOf(work), before);
            EXPECT_EQ(contentsOf(work + QStringLiteral("/sub")), beforeSub);
        }
    }
}

TEST_F(ExportFolderLink, TheUsersOwnLinkInASharedFolderIsFollowed)
{
    plantLink(QStringLiteral("mine"), ::geteuid());
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.name);
        platform::ScopedMessageFake fake;
        const QString path = shared + QStringLiteral("/mine/") + QLatin1String(e.file);
        EXPECT_EQ(e.run(path, viewer), 0) << fake.texts().join(u'\n').toStdString();
        EXPECT_NE(testsupport::readFile(work + u'/' + QLatin1String(e.file)), QByteArray("the user's own work"));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
    }
}

} // namespace
