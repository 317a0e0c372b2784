// Names that are no plain file, put where the program reads data: a pipe
// planted in a shared folder in place of "roads.shp" or its table, named by a
// project, or standing in for the project itself. Nothing waits on it: the
// layer or project fails with a message naming it. (Each read runs in a child
// process, so that a read that waited would be ended and seen.)
#include "kernel/GisMap.h"
#include "kernel/GisProjectFile.h"
#include "kernel/GisStorage.h"

#include "support/TestChild.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const QString kNotPlain = QStringLiteral("通常のファイルではないため開きません");

// The child: opens what the arguments name ("layer" or "project", the path,
// the pipe's path); 0 when it failed with a message naming the pipe.
int openNamingPipe(const QStringList& arguments)
{
    if (arguments.size() != 3)
        return 2;
    GisRegisterStorage();
    QString error;
    bool opened = false;
    if (arguments[0] == QLatin1String("layer")) {
        auto l = GisCreateLayer(QString(), arguments[1], &error);
        opened = l && l->Open();
        if (l && !opened)
            error = l->LastError();
    } else {
        TGIS_Map map;
        opened = GisReadProject(map, arguments[1], nullptr, &error);
    }
    return !opened && error.contains(arguments[2]) && error.contains(kNotPlain) ? 0 : 3;
}
const bool registered = testsupport::registerChild("open-naming-pipe", &openNamingPipe);

bool makePipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0666) == 0;
}

void expectRefused(const char* what, const QString& path, const QString& pipe)
{
    const testsupport::ChildStatus status =
        testsupport::runChild("open-naming-pipe", {QString::fromLatin1(what), path, pipe});
    EXPECT_FALSE(status.timedOut) << "waited on the pipe";
    EXPECT_TRUE(status.exited && status.exitCode == 0) << status.exitCode;
}

} // namespace

TEST(GisPlainFiles, APipeInPlaceOfADataFileItsTableOrAProjectIsRefusedWithItsName)
{
    QTemporaryDir dir;
    // The data file itself.
    const QString roads = dir.filePath(QStringLiteral("roads.shp"));
    ASSERT_TRUE(makePipe(roads));
    expectRefused("layer", roads, roads);

    // A part of the set: a real ".shp" whose ".dbf" is a pipe.
    QDir().mkpath(dir.filePath(QStringLiteral("set")));
    const QString sheet = dir.filePath(QStringLiteral("set/sheet.shp"));
    {
        TGIS_LayerVector l;
        l.SetDefaultShapeType(TGIS_ShapeType::Point);
        l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
        l.CreateShape(TGIS_ShapeType::Point)->AddPoint({1, 2});
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(l, sheet, issues)) << GisIssueErrorText(issues).toStdString();
    }
    const QString table = dir.filePath(QStringLiteral("set/sheet.dbf"));
    ASSERT_TRUE(QFile::remove(table));
    ASSERT_TRUE(makePipe(table));
    expectRefused("layer", sheet, table);

    // A project that names the pipe as a layer, and a pipe in place of a project.
    const QString project = dir.filePath(QStringLiteral("map.ttkgp"));
    ASSERT_TRUE(testsupport::writeFile(project, "[TTKProject]\r\nVersion=1\r\nLayers=1\r\n\r\n[Layer1]\r\nName=roads\r\n"
                                                "Class=TGIS_LayerSHP\r\nPath=roads.shp\r\n"));
    expectRefused("project", project, roads);
    const QString pipedProject = dir.filePath(QStringLiteral("team.ttkgp"));
    ASSERT_TRUE(makePipe(pipedProject));
    expectRefused("project", pipedProject, pipedProject);
}

TEST(GisPlainFiles, AProjectThatCannotBeSavedSaysItIsTheProject)
{
    QTemporaryDir dir;
    // A folder stands at the project's name.
    const QString project = dir.filePath(QStringLiteral("map.ttkgp"));
    ASSERT_TRUE(QDir().mkpath(project));
    TGIS_Map map;
    QString error;
    EXPECT_FALSE(GisWriteProject(map, project, TGIS_ProjectView(), true, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("プロジェクトファイル"))) << error.toStdString();
    EXPECT_TRUE(error.contains(project)) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("設定ファイル"))) << error.toStdString();
}
