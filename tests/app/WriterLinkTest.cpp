// Files the application writes beside the user's data (projection files of GML
// layers, the project check's list of missing data) to a name another user
// turned into a link: the new file replaces the link, its target is never
// written.
#include "app/GmlPrjFiles.h"
#include "app/ProjectFile.h"

#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct WriterCase {
    const char* name;
    // Makes the input in the folder and returns the name the writer writes.
    std::function<QString(const QDir&)> prepare;
    std::function<bool(const QDir&)> write;
};

} // namespace

TEST(AppWriterLink, ALinkAtTheNameIsReplacedItsTargetKept)
{
    const WriterCase cases[] = {
        {"GML projection file", [](const QDir& d) { return GmlPrjFileName(d.filePath(QStringLiteral("a.gml"))); },
         [](const QDir& d) { return WriteGmlPrjJgd2011(d.filePath(QStringLiteral("a.gml"))); }},
        {"XML projection file", [](const QDir& d) { return XmlPrjFileName(d.filePath(QStringLiteral("a.xml"))); },
         [](const QDir& d) { return WriteXmlPrjJgd2000(d.filePath(QStringLiteral("a.xml"))); }},
        {"missing data of a project",
         [](const QDir& d) {
             const QString project = d.filePath(QStringLiteral("案件.ttkgp"));
             testsupport::writeFile(project, platform::encodeCp932(QStringLiteral("[Layer1]\r\nPath=道路.shp\r\n")));
             return ProjectErrorFileName(project);
         },
         [](const QDir& d) { return CheckProjectFile(d.filePath(QStringLiteral("案件.ttkgp"))).size() == 1; }},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedMessageFake messages;
        QTemporaryDir dir;
        const QDir d(dir.path());
        d.mkpath(QStringLiteral("home"));
        const QString victim = d.filePath(QStringLiteral("home/.bashrc"));
        ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
        const QString path = c.prepare(d);
        ASSERT_TRUE(QFile::link(victim, path));

        ASSERT_TRUE(c.write(d));
        EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_FALSE(testsupport::readFile(path).isEmpty());
    }
}
