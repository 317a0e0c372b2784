// An unattended run (offscreen, non-interactive) whose close cannot save an
// edit: the real program ends with a status the script sees, says why on
// standard error, and leaves the edit in a recovery file another program reads.
#include "FileFixtures.h"
#include "app/MainCloseSave.h"
#include "app/ProgramRunSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using fixtures::namesInFile;

QStringList filesNamed(const QString& folder, const QString& pattern)
{
    QStringList out;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// The machine is busy: a long wait that only a hung program reaches.
constexpr int kPatience = 240000;

TEST(UnattendedCloseRun, AnEditThatCannotBeSavedEndsTheRunWithAStatusAndARecoveryFile)
{
    QTemporaryDir dir;
    QTemporaryDir runtime;
    const TProgramCopy copy(dir.path(), runtime.path());
    ASSERT_TRUE(copy.ok());
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    const QString shp = dir.filePath("data/roads.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", shp));
    const QProcessEnvironment env = ProgramRunEnvironment(runtime.path());

    QProcess p;
    p.setProcessEnvironment(env);
    p.start(copy.program(), {"NOSPLASH"});
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(p, kPatience)) << p.readAllStandardError().constData();
    EXPECT_EQ(SendProgramCommand(env, "READ_LAYER@" + shp), 0);
    EXPECT_EQ(SendProgramCommand(env, "SEARCH_MAIN@roads@GIS_UID = 1@"), 0);
    EXPECT_EQ(SendProgramCommand(env, QStringLiteral("SET_FIELDVALUE@NAME=変更")), 0);
    // The layer's folder goes away (root writes anywhere, so a missing folder
    // stands for one that may not be written): its save at close fails.
    ASSERT_TRUE(QDir(dir.path()).rename("data", "moved"));
    EXPECT_EQ(SendProgramCommand(env, "CLOSE_BREVANT"), 0);

    ASSERT_TRUE(p.waitForFinished(kPatience)) << "the run waits for an answer nobody gives";
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), kUnsavedWorkExitStatus) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("次のレイヤーを保存できなかったので終了しません"))) << err.toStdString();

    const QStringList kept = filesNamed(dir.path(), "roads.gpkg");
    ASSERT_EQ(kept.size(), 1) << err.toStdString();
    EXPECT_TRUE(kept.first().contains("/recovery/")) << kept.first().toStdString();
    EXPECT_TRUE(err.contains(kept.first())) << "the log says where the edit is: " << err.toStdString();
    EXPECT_TRUE(namesInFile(kept.first()).contains(QStringLiteral("変更")))
        << namesInFile(kept.first()).join(',').toStdString();
    // The file the layer was read from is as it was.
    EXPECT_FALSE(namesInFile(dir.filePath("moved/roads.shp")).contains(QStringLiteral("変更")));
    EXPECT_FALSE(QFileInfo::exists(shp));
}

} // namespace
