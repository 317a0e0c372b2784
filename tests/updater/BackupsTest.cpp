/*
 * Checks the making, pruning and renumbering of backup archives on real files in temporary
 * folders. One test makes two backups on one fixed day and opens the second archive to see what it
 * holds; the other runs a table of folders through DeleteOldBackups and then RenumberBackups and
 * compares the names left. File contents serve as identity there, because renumbering can give a
 * surviving archive the name of a deleted one.
 */
#include "updater/Backups.h"
#include "updater/ZipArchive.h"

#include "FolderSnapshot.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using updatertest::put;

namespace {

// Takes files of any extension, sorted by name, so note.txt counts in the table below and a stray
// file would fail a comparison.
QStringList zipNames(const QString& folder)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
    return names;
}

TEST(Backups, DatedGenerationsHoldTheExecutableAndLeaveNoWorkNames)
{
    QTemporaryDir tmp;
    const QString exe = tmp.filePath(QStringLiteral("brevant"));
    put(exe, "version 1");
    const QString backups = tmp.filePath(QStringLiteral("brevant_bkup"));
    // Leftovers of an interrupted backup must not block this one.
    put(tmp.filePath(QStringLiteral("$$$_process_bkup_/brevant")), "stale");
    put(tmp.filePath(QStringLiteral("$$$_create.zip")), "stale");

    const QDate day(2025, 3, 1);
    QString first;
    QString second;
    QString error;
    ASSERT_TRUE(updater::BackupCurrentVersion(exe, backups, day, &first, &error)) << error.toStdString();
    ASSERT_TRUE(updater::BackupCurrentVersion(exe, backups, day, &second, &error)) << error.toStdString();
    EXPECT_EQ(zipNames(backups), (QStringList{QStringLiteral("250301_01.zip"), QStringLiteral("250301_02.zip")}));
    // The stale work folder and archive must be gone afterwards, not merely worked around.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("brevant"), QStringLiteral("brevant_bkup")}));

    QList<updater::ZipEntryInfo> entries;
    ASSERT_TRUE(updater::listZipEntries(second, &entries, &error));
    ASSERT_EQ(entries.size(), 1);
    // The entry is the bare file name with no folder part, so unpacking puts the program straight
    // into the target folder.
    EXPECT_EQ(entries[0].name, QStringLiteral("brevant"));
    QTemporaryDir out;
    ASSERT_TRUE(updater::UnzipToFolder(second, out.path()));
    EXPECT_EQ(updatertest::snapshot(out.path()).value(QStringLiteral("brevant")), "version 1");

    EXPECT_FALSE(updater::BackupCurrentVersion(tmp.filePath(QStringLiteral("missing")), backups, day, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(zipNames(backups).size(), 2);
}

TEST(Backups, PruningAndRenumberingTable)
{
    struct Case {
        const char* what;
        QStringList before;
        int count;
        QStringList after;
        QByteArray firstAfterHolds = {}; // content of the first remaining name, when checked
    };
    // In the row with 99 and 100, plain text order puts 250301_100 before 250301_99, and pruning
    // by it would delete the newer archive. Keeping one must leave the file holding 2, which then
    // becomes 250301_01.zip.
    const Case cases[] = {
        {"two on one day, keep one", {"250301_01.zip", "250301_02.zip"}, 1, {"250301_01.zip"}, "2"},
        {"four dates, keep two",
         {"250101_01.zip", "250201_01.zip", "250301_01.zip", "250401_01.zip"}, 2,
         {"250301_01.zip", "250401_01.zip"}},
        {"gaps closed per day",
         {"250301_02.zip", "250301_05.zip", "250302_03.zip"}, 3,
         {"250301_01.zip", "250301_02.zip", "250302_01.zip"}},
        {"foreign archive takes part", {"250301_01.zip", "x.zip"}, 3, {"250301_01.zip", "x.zip_01.zip"}},
        {"count 0 deletes all", {"250301_01.zip", "250302_01.zip"}, 0, {}},
        {"hundred and more a day stay in order", {"250301_99.zip", "250301_100.zip"}, 1, {"250301_01.zip"}, "2"},
        {"other files stay", {"250301_01.zip", "note.txt"}, 0, {"note.txt"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        int n = 0;
        // A file holds its position in the row, 1 for the first, so it can be recognised after a
        // rename.
        for (const QString& name : c.before)
            put(tmp.filePath(name), QByteArray::number(++n));
        // Pruning goes first, since renumbering closes the gaps it leaves: with 01 deleted, 02
        // becomes 01.
        updater::DeleteOldBackups(tmp.path(), c.count);
        updater::RenumberBackups(tmp.path());
        QStringList expected = c.after;
        expected.sort();
        EXPECT_EQ(zipNames(tmp.path()), expected) << c.what;
        if (!c.firstAfterHolds.isEmpty()) {
            EXPECT_EQ(updatertest::snapshot(tmp.path()).value(c.after.first()), c.firstAfterHolds) << c.what;
        }
    }
}

} // namespace
