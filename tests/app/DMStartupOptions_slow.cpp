// The saved DM reading mode reaches a DM import that the real program runs at
// start-up from its command line, and one sent over its command socket: the sheet's
// line lands in the layer of its kind ("sheet_Line") or of its code
// ("sheet_E23101") as the settings file says, seen from outside by exporting the
// layer of that name to SQLite. Offscreen and non-interactive, in a copy of the
// program in a folder of its own.
#include "platform/SysInfo.h"
#include "platform/inifile/IniFile.h"
#include "app/ProgramRunSupport.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Value right-aligned in the 1-based columns first..last of an 84-column line.
void put(QByteArray& line, int first, int last, const QByteArray& value)
{
    const int width = last - first + 1;
    line.replace(first - 1, width, QByteArray(width - value.size(), ' ') + value);
}

// A 1:1000 sheet in millimetres with one line of layer code 31, item code 01.
QByteArray sheet()
{
    QByteArray m(84, ' '), l2(84, ' '), blank(84, ' '), e(84, ' '), c(84, ' ');
    m.replace(0, 2, "M ");
    put(m, 31, 35, "1000");
    put(l2, 1, 7, "-12000");
    put(l2, 8, 14, "30000");
    put(l2, 45, 47, "1");
    e.replace(0, 6, "E23101");
    put(e, 13, 16, "1");
    put(e, 21, 21, "2");
    put(e, 28, 31, "2");
    put(e, 32, 35, "1");
    put(c, 1, 7, "1000");
    put(c, 8, 14, "2000");
    put(c, 15, 21, "3000");
    put(c, 22, 28, "4000");
    QByteArray out;
    for (const QByteArray& line : {m, l2, blank, blank, blank, e, c})
        out += line + "\r\n";
    return out;
}

struct DMStartupRun : ::testing::Test {
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QString program;
    QString dm;
    QString out;
    QByteArray oldRuntime;

    void SetUp() override
    {
        // This process talks to the program's socket in the same runtime folder.
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        program = dir.filePath("brevant");
        ASSERT_TRUE(QFile::copy(testsupport::binaryDir() + "/bin/brevant", program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
        dm = dir.filePath("data/sheet.dm");
        out = dir.filePath("out");
        ASSERT_TRUE(testsupport::writeFile(dm, sheet()));
    }

    void TearDown() override { qputenv("XDG_RUNTIME_DIR", oldRuntime); }

    void saveMode(int mode)
    {
        const QString folder = dir.filePath(platform::computerName() + "_" + platform::networkUserName());
        ASSERT_TRUE(QDir().mkpath(folder));
        platform::IniFile ini(folder + "/brevant.ini");
        ini.WriteString("作業環境", "DM読み込み時のモード", QString::number(mode));
        ASSERT_TRUE(ini.save());
    }

    QProcessEnvironment environment() const { return ProgramRunEnvironment(runtime.path()); }

    std::unique_ptr<QProcess> start(const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->start(program, args);
        return p;
    }

    int send(const QString& text) { return SendProgramCommand(environment(), text); }

    // The SQLite files written, upper-cased (the command line is upper-cased on the way).
    QStringList exported() const
    {
        QStringList names;
        for (const QString& f : QDir(out).entryList(QDir::Files))
            names << f.toUpper();
        return names;
    }
};

TEST_F(DMStartupRun, CommandLineImportHonoursTheSavedMode)
{
    struct Row {
        int mode;
        const char* made;
        const char* notMade;
    } rows[] = {{1, "SHEET_E23101.SQLITE", "SHEET_LINE.SQLITE"}, {0, "SHEET_LINE.SQLITE", "SHEET_E23101.SQLITE"}};
    for (const Row& r : rows) {
        saveMode(r.mode);
        for (const QString& f : QDir(out).entryList(QDir::Files))
            QFile::remove(QDir(out).filePath(f));
        auto p = start({"NOSPLASH", "@READ_LAYER@" + dm, "@EXPORT_SQLITE@sheet_E23101@" + out,
                        "@EXPORT_SQLITE@sheet_Line@" + out, "@CLOSE_BREVANT"});
        ASSERT_TRUE(p->waitForFinished(testsupport::kPatienceMs)) << "still running";
        const QByteArray err = p->readAllStandardError();
        EXPECT_EQ(p->exitCode(), 0) << err.constData();
        EXPECT_TRUE(exported().contains(QString::fromLatin1(r.made))) << r.mode << " " << err.constData();
        EXPECT_FALSE(exported().contains(QString::fromLatin1(r.notMade))) << r.mode;
    }
}

TEST_F(DMStartupRun, SocketImportHonoursTheSavedMode)
{
    ASSERT_TRUE(QFile::exists(testsupport::binaryDir() + "/bin/brevant-send")) << "build the brevant-send target first";
    saveMode(1);
    auto p = start({"NOSPLASH"});
    ASSERT_TRUE(WaitUntilCommandSocketAnswers(*p)) << p->readAllStandardError().constData();
    EXPECT_EQ(send("READ_LAYER@" + dm), 0);
    EXPECT_EQ(send("EXPORT_SQLITE@sheet_E23101@" + out), 0);
    EXPECT_EQ(send("EXPORT_SQLITE@sheet_Line@" + out), 0);
    EXPECT_EQ(send("CLOSE_BREVANT"), 0);
    ASSERT_TRUE(p->waitForFinished(testsupport::kPatienceMs));
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_TRUE(exported().contains("SHEET_E23101.SQLITE")) << p->readAllStandardError().constData();
    EXPECT_FALSE(exported().contains("SHEET_LINE.SQLITE"));
}

} // namespace
