// Files the views write (layer definitions, smart projects) to a name another
// user turned into a link: the new file replaces the link, its target is never
// written.
#include "views/CreateLIDARProjectFrm.h"
#include "views/ExportPixelStoreFrm.h"
#include "views/WMTSFrm.h"

#include "kernel/GisLayerWMTS.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One writer under test: a label for the failure trace, the file name to write, and a call that
// takes the full path and returns whether it succeeded.
struct WriterCase {
    const char* name;
    const char* file;
    std::function<bool(const QString&)> write;
};

} // namespace

// Runs every writer against a path that is already a link, then checks three things: the target's
// bytes, that the path is no longer a link, and that it holds content.
TEST(ViewsWriterLink, ALinkAtTheNameIsReplacedItsTargetKept)
{
    const WriterCase cases[] = {
        {"WMTS layer file", "tiles.ttkwp",
         [](const QString& path) {
             TGIS_WmtsDefinition d;
             d.Url = QStringLiteral("http://127.0.0.1:1/wmts");
             d.Layer = QStringLiteral("std");
             QString error;
             return WriteWmtsLayerFile(path, d, &error);
         }},
        {"pixel store definition", "store.ttkps",
         [](const QString& path) { return WritePixelStoreDefinition(path, QStringLiteral("ortho"), true); }},
        {"point-cloud smart project", "cloud.ttkproject",
         [](const QString& path) {
             TLidarProjectRequest r;
             // The point file is only named and never created, so the writer has to succeed
             // without it.
             r.Files = {QFileInfo(path).absolutePath() + QStringLiteral("/a.las")};
             QString error;
             return WriteLidarSmartProject(r, path, &error);
         }},
    };
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so every writer meets an untouched target and a fresh link.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
        ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        // The first argument is the existing file, the second the link's name.
        ASSERT_TRUE(QFile::link(victim, path));

        ASSERT_TRUE(c.write(path));
        // Writing through the link would have changed these bytes.
        EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        // A path with no file is not a link either, so the check above would also pass if the link
        // had merely been removed.
        EXPECT_FALSE(testsupport::readFile(path).isEmpty());
    }
}
