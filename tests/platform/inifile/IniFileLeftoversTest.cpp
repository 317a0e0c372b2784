// What killed saves leave beside a settings file, and files of many sections.
#include "platform/inifile/IniFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>


#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using platform::IniFile;

namespace {

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The copy of a save that was killed is removed by the next save or start; a
// copy that a running save still writes, and the user's own files, stay.
TEST(IniFileLeftovers, CopiesOfKilledSavesGoAndEverythingElseStays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    ASSERT_TRUE(testsupport::writeFile(path, "[s]\r\nk=old\r\n"));
    const QString dead = dir.filePath(".settings.ini.saving-AbCdEf");
    const QString dead2 = dir.filePath(".settings.ini.saving-QwErTy");
    const QString live = dir.filePath(".settings.ini.saving-LiVeOn");
    for (const QString& p : {dead, dead2, live})
        ASSERT_TRUE(testsupport::writeFile(p, "[s]\r\nk=half"));
    // Files that only look alike: the user's backup, another file's copy, a
    // link and a folder of the pattern.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("settings.ini.backup"), "mine"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath(".other.ini.saving-AbCdEf"), "other"));
    ASSERT_EQ(::symlink(QFile::encodeName(path).constData(),
                        QFile::encodeName(dir.filePath(".settings.ini.saving-LnKlnK")).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(".settings.ini.saving-FoLdEr"));

    // A save still running holds its copy.
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    IniFile::RemoveLeftoverCopies(path);
    const QStringList expected{".other.ini.saving-AbCdEf",   ".settings.ini.saving-FoLdEr", ".settings.ini.saving-LiVeOn",
                               ".settings.ini.saving-LnKlnK", "settings.ini",                "settings.ini.backup"};
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(testsupport::readFile(path), "[s]\r\nk=old\r\n");

    // The save ended (its process died): the next save takes its copy away too,
    // and, as every save of a file into a folder does, the copy another file's
    // killed save left there.
    ::close(held);
    IniFile ini(path);
    ini.WriteString("s", "k", "new");
    ASSERT_TRUE(ini.save()) << ini.errorString().toStdString();
    QStringList afterSave = expected;
    afterSave.removeAll(".settings.ini.saving-LiVeOn");
    afterSave.removeAll(".other.ini.saving-AbCdEf");
    EXPECT_EQ(entries(dir.path()), afterSave);
    EXPECT_EQ(IniFile(path).ReadString("s", "k", {}), "new");
}

// Each look-up finds its section without walking the file: a project of tens
// of thousands of groups reads and writes whole, and edits in the middle of
// the file keep every look-up right.
namespace {

// Writes and reads back `sections` groups of three keys. How the time grows
// with the count is measured by bench_growth.
void fillAndRead(IniFile& ini, int sections)
{
    for (int i = 1; i <= sections; ++i) {
        const QString s = QStringLiteral("Group%1").arg(i);
        ini.WriteString(s, "Name", QString::number(i));
        ini.WriteString(s, "Parent", QString::number(i - 1));
        ini.WriteBool(s, "Active", true);
    }
    const IniFile read(QStringLiteral("/nowhere/many.ini"), ini.toBytes());
    qint64 sum = 0;
    for (int i = 1; i <= sections; ++i)
        sum += read.ReadInteger(QStringLiteral("GROUP%1").arg(i), "name", 0);
    EXPECT_EQ(sum, qint64(sections) * (sections + 1) / 2);
}

} // namespace

TEST(IniFileLeftovers, ManySectionsReadAndWriteWhole)
{
    constexpr int kSections = 24000;
    IniFile ini(QStringLiteral("/nowhere/many.ini"), QByteArray());
    fillAndRead(ini, kSections);

    // Keys added to an early section, a section erased, a key deleted.
    ini.WriteString("Group2", "Extra", "x");
    ini.EraseSection("group3");
    ini.DeleteKey("Group1", "Parent");
    ini.WriteString("Group3", "Name", "again");
    EXPECT_EQ(ini.ReadString("Group2", "Extra", {}), "x");
    EXPECT_EQ(ini.ReadString("Group4", "Name", {}), "4");
    EXPECT_EQ(ini.ReadString("Group1", "Parent", "none"), "none");
    EXPECT_EQ(ini.ReadString("Group3", "Name", {}), "again");
    EXPECT_EQ(ini.ReadSections().last(), "Group3");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Group%1").arg(kSections), "Name", {}), QString::number(kSections));
}
