// The twist check and the overlap window driven over the command socket of a
// running brevant (offscreen, non-interactive, so every box would be written to
// standard error): CHECK_TWISTPOLYGON writes its report under the name as
// given (twist.txt, not TWIST.TXT), also the no-error
// line, without a box; the overlap words fill and start the open window, and
// names of no layer give the window's messages.
#include "app/MainCloseSave.h"
#include "app/ProgramRunSupport.h"
#include "platform/TextCodec.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A MapInfo interchange file (.mif and .mid) of boxes.
void writeBoxes(const QString& base, const QList<QList<double>>& boxes)
{
    QByteArray mif = "Version 300\nCharset \"WindowsLatin1\"\nDelimiter \",\"\n"
                     "CoordSys NonEarth Units \"m\" Bounds (-1000, -1000) (1000, 1000)\n"
                     "Columns 1\n  no Integer\nData\n";
    QByteArray mid;
    for (int i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        mif += QStringLiteral("Region 1\n  5\n%1 %2\n%3 %2\n%3 %4\n%1 %4\n%1 %2\n")
                   .arg(b[0])
                   .arg(b[1])
                   .arg(b[2])
                   .arg(b[3])
                   .toLatin1();
        mid += QByteArray::number(i + 1) + "\n";
    }
    ASSERT_TRUE(testsupport::writeFile(base + ".mif", mif));
    ASSERT_TRUE(testsupport::writeFile(base + ".mid", mid));
}

struct CheckToolsMacroRun : ::testing::Test {
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QString program;
    QByteArray oldRuntime;

    void SetUp() override
    {
        program = dir.filePath("brevant");
        ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/bin/brevant", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::exists(testsupport::binaryDir() + "/bin/brevant-send"));
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        writeBoxes(dir.filePath("data/parcels"), {{0, 0, 10, 10}, {5, 5, 15, 15}, {40, 40, 50, 50}});
        writeBoxes(dir.filePath("data/overlay"), {{8, 8, 45, 45}});
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", oldRuntime); }

    QProcessEnvironment environment() const { return ProgramRunEnvironment(runtime.path()); }
    int send(const QString& text) { return SendProgramCommand(environment(), text); }

    // The report under the very name the command gave (no file of that name in
    // another case beside it).
    QByteArray report(const QString& name) const
    {
        const QDir data(dir.filePath("data"));
        for (const QString& f : data.entryList(QDir::Files))
            if (f.compare(name, Qt::CaseInsensitive) == 0 && f != name)
                ADD_FAILURE() << "written as " << f.toStdString() << " instead of " << name.toStdString();
        return testsupport::readFile(data.filePath(name));
    }
};

TEST_F(CheckToolsMacroRun, TwistCheckAndOverlapOverTheSocket)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(program, {"NOSPLASH"});
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(p)) << p.readAllStandardError().constData();
    EXPECT_EQ(send("READ_LAYER@" + dir.filePath("data/parcels.mif")), 0);
    EXPECT_EQ(send("READ_LAYER@" + dir.filePath("data/overlay.mif")), 0);

    EXPECT_EQ(send("CHECK_TWISTPOLYGON@" + dir.filePath("data/twist.txt") + "@"), 0);
    const QString found = platform::decodeCp932(report("twist.txt"));
    EXPECT_TRUE(found.contains("15.0000000000,5.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差\r\n")) << found.toStdString();
    EXPECT_EQ(send("CHECK_TWISTPOLYGON@" + dir.filePath("data/none.txt") + "@GIS_UID = 3"), 0);
    EXPECT_EQ(platform::decodeCp932(report("none.txt")), QStringLiteral("エラーは検出されませんでした\r\n"));
    // With the dialog open the macro run uses it as it is and closes it afterwards.
    EXPECT_EQ(send("DIALOG_OPEN_CHECKTWIST"), 0);
    EXPECT_EQ(send("CHECK_TWISTPOLYGON@" + dir.filePath("data/open.txt") + "@"), 0);
    EXPECT_EQ(platform::decodeCp932(report("open.txt")).toStdString(), found.toStdString());
    EXPECT_EQ(send("DIALOG_OPEN_CHECKTWIST"), 0);
    EXPECT_EQ(send("DIALOG_CLOSE_CHECKTWIST"), 0);

    EXPECT_EQ(send("DIALOG_OPEN_OVERLAP"), 0);
    EXPECT_EQ(send("SET_OVERLAP_VALUE_INPUTLAYERNAME@nosuch"), 0);
    EXPECT_EQ(send("SET_OVERLAP_VALUE_OVERLAYLAYERNAME@overlay"), 0);
    // A run that warned did not run: the sender is told (brevant-send's 7).
    EXPECT_EQ(send("START_OVERLAP"), 7);
    EXPECT_EQ(send("SET_OVERLAP_VALUE_INPUTLAYERNAME@parcels"), 0);
    EXPECT_EQ(send("SET_OVERLAP_VALUE_OVERLAYLAYERNAME@nosuch"), 0);
    EXPECT_EQ(send("START_OVERLAP"), 7);
    EXPECT_EQ(send("SET_OVERLAP_VALUE_OVERLAYLAYERNAME@overlay"), 0);
    EXPECT_EQ(send("START_OVERLAP"), 0);
    EXPECT_EQ(send("DIALOG_CLOSE_OVERLAP"), 0);
    // The copies are in the output layer: a check of the ticked layers now sees them too.
    EXPECT_EQ(send("CHECK_TWISTPOLYGON@" + dir.filePath("data/after.txt") + "@"), 0);
    EXPECT_GT(platform::decodeCp932(report("after.txt")).count("\r\n"), found.count("\r\n"))
        << platform::decodeCp932(report("after.txt")).toStdString();

    EXPECT_EQ(send("CLOSE_BREVANT"), 0);
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(err.count(QStringLiteral("対象のレイヤーを選択してください")), 1) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("オーバーレイのレイヤーを選択してください")), 1) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("件のエラーがあります"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("処理完了"))) << err.toStdString();
    // The checks' and the overlap's results are held only in memory: nobody is
    // there to let them go, so they are kept in recovery files and the run says so.
    EXPECT_EQ(p.exitCode(), kUnsavedWorkExitStatus) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("/recovery/"))) << err.toStdString();
}

} // namespace
