/*
 * Checks on real files how archives are written, listed and unpacked, and how unpacked files are
 * put in place of old ones. Entry names are first tested alone from a table; the fixture then
 * builds archives with chosen raw bytes, unpacks them into a temporary folder and compares
 * snapshots, so a refused archive must leave no trace at all. The last test skips the archive and
 * hands a staging folder straight to the install step, with a move function that fails at a chosen
 * call.
 */
#include "updater/StagedInstall.h"
#include "updater/ZipArchive.h"

#include "FolderSnapshot.h"
#include "ZipBuilder.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using updatertest::put;
using updatertest::snapshot;

namespace {

struct NameCase {
    const char* name;
    const char* expected; // nullptr: refused
    bool isDir;
};

// Both slashes separate and single dots are dropped, so "./a/./b" becomes "a/b". A ".." is refused
// wherever it stands, even in "a/..", which would not leave the folder. Rooted names, drive
// letters and names with nothing left are refused too.
const NameCase kNames[] = {
    {"a.txt", "a.txt", false},
    {"sub\\b.txt", "sub/b.txt", false},
    {"sub/", "sub", true},
    {"./a/./b", "a/b", false},
    {"../x", nullptr, false},
    {"..\\x", nullptr, false},
    {"a/../../x", nullptr, false},
    {"a/..", nullptr, false},
    {"/abs", nullptr, false},
    {"\\abs", nullptr, false},
    {"C:x", nullptr, false},
    {"c:/x", nullptr, false},
    {"", nullptr, false},
    {".", nullptr, false},
};

TEST(ZipNames, SafeEntryPathTable)
{
    for (const NameCase& c : kNames) {
        bool isDir = false;
        const auto got = updater::safeEntryPath(QString::fromUtf8(c.name), &isDir);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.name;
        } else {
            // Must be the fatal form, because the next line reads the value. The folder flag is
            // compared only for accepted names.
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, QString::fromUtf8(c.expected)) << c.name;
            EXPECT_EQ(isDir, c.isDir) << c.name;
        }
    }
}

class ZipTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const QString& relative) const { return tmp.filePath(relative); }
    // Each call writes to the same pkg.zip, so an archive has to be used before the next one is
    // built.
    QString writeArchive(const QList<ziptest::Entry>& entries)
    {
        const QString p = path(QStringLiteral("pkg.zip"));
        put(p, ziptest::build(entries));
        return p;
    }
};

TEST_F(ZipTest, RoundTripKeepsTreeNamesBytesAndRunBit)
{
    const QString src = path(QStringLiteral("src"));
    QByteArray binary;
    // The step of 7 is odd, so the low byte runs through all 256 values, zero included, before it
    // repeats; i = 37 gives 259, stored as 3. The length of 70000 also exceeds 65535, the limit of
    // a 16-bit size.
    for (int i = 0; i < 70000; ++i)
        binary.append(char(i * 7));
    put(src + QStringLiteral("/top.txt"), "top");
    put(src + QStringLiteral("/表示/ソフト.bin"), binary);
    put(src + QStringLiteral("/a/b/c/deep.txt"), "deep");
    put(src + QStringLiteral("/tool"), "#!/bin/sh\n");
    // Only the owner may run it. The run bit is checked separately at the end, by asking for the
    // file's permissions.
    QFile::setPermissions(src + QStringLiteral("/tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QString error;
    ASSERT_TRUE(updater::ZipFolder(path(QStringLiteral("out.zip")), src, &error)) << error.toStdString();
    QList<updater::ZipEntryInfo> entries;
    ASSERT_TRUE(updater::listZipEntries(path(QStringLiteral("out.zip")), &entries, &error));
    QStringList names;
    for (const auto& e : entries)
        names << e.name;
    EXPECT_TRUE(names.contains(QStringLiteral("表示/ソフト.bin")));
    EXPECT_TRUE(names.contains(QStringLiteral("a/b/c/deep.txt")));

    const QString dst = path(QStringLiteral("dst"));
    ASSERT_TRUE(updater::UnzipToFolder(path(QStringLiteral("out.zip")), dst, &error)) << error.toStdString();
    EXPECT_EQ(snapshot(dst), snapshot(src));
    EXPECT_TRUE(QFileInfo(dst + QStringLiteral("/tool")).isExecutable());
}

TEST_F(ZipTest, EmptyFolderGivesAnEmptyValidArchive)
{
    QDir().mkpath(path(QStringLiteral("empty")));
    // No error string is passed here, so the call also has to work without one.
    ASSERT_TRUE(updater::ZipFolder(path(QStringLiteral("e.zip")), path(QStringLiteral("empty"))));
    QList<updater::ZipEntryInfo> entries;
    QString error;
    EXPECT_TRUE(updater::listZipEntries(path(QStringLiteral("e.zip")), &entries, &error));
    EXPECT_TRUE(entries.isEmpty());
}

TEST_F(ZipTest, NamesAreCp932UnlessFlaggedAndDecodedBeforeSplitting)
{
    // "表示\ソフト.txt" in CP932: both 表 (95 5C) and ソ (83 5C) end in the byte of "\".
    const QByteArray sjis("\x95\x5c\x8e\xa6\\\x83\x5c\x83\x74\x83\x67.txt");
    // One entry has raw CP932 bytes and no flag, the other UTF-8 bytes with the flag, so the
    // encoding must be chosen for each entry and not once for the archive.
    const QString zip = writeArchive({
        {sjis, "sjis"},
        {QStringLiteral("表/ソ.txt").toUtf8(), "utf8", true},
    });
    QList<updater::ZipEntryInfo> entries;
    QString error;
    ASSERT_TRUE(updater::listZipEntries(zip, &entries, &error));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0].utf8Flag);
    // Listing decodes the name but keeps its backslash. The backslash becomes a folder step only
    // on extraction, as the expected tree below shows.
    EXPECT_EQ(entries[0].name, QStringLiteral("表示\\ソフト.txt"));
    EXPECT_TRUE(entries[1].utf8Flag);

    const QString dst = path(QStringLiteral("dst"));
    ASSERT_TRUE(updater::UnzipToFolder(zip, dst, &error)) << error.toStdString();
    const QMap<QString, QByteArray> expected{
        {QStringLiteral("表示/"), {}}, {QStringLiteral("表示/ソフト.txt"), "sjis"},
        {QStringLiteral("表/"), {}}, {QStringLiteral("表/ソ.txt"), "utf8"}};
    EXPECT_EQ(snapshot(dst), expected);
}

TEST_F(ZipTest, RefusedArchivesLeaveTheFolderAsItWas)
{
    struct Case {
        const char* what;
        ziptest::Entry bad;
    };
    // For the link, 0120777 is the Unix mode of a symbolic link and the data is its target. The
    // checksum case has an acceptable name and fails only when its content is checked.
    const Case cases[] = {
        {"parent step", {"../x", "x"}},
        {"backslash parent step", {"..\\x", "x"}},
        {"absolute", {"/tmp/abs", "x"}},
        {"drive", {"C:x", "x"}},
        {"symbolic link", {"link", "/etc/passwd", false, 0120777}},
        {"wrong checksum", {"app/new.txt", "new", false, 0, true}},
    };
    const QString dst = path(QStringLiteral("program"));
    put(dst + QStringLiteral("/keep.txt"), "old");
    put(dst + QStringLiteral("/app/new.txt"), "old new");
    const auto before = snapshot(dst);
    for (const Case& c : cases) {
        // The bad entry stands between two good ones. If files were written straight into the
        // folder, keep.txt would already be replaced when the bad entry is met.
        const QString zip = writeArchive({{"keep.txt", "replaced"}, c.bad, {"z.txt", "z"}});
        QString error;
        EXPECT_FALSE(updater::UnzipToFolder(zip, dst, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(snapshot(dst), before) << c.what;
    }
    // This is where "../x" would land, one level above the program folder and so outside the
    // snapshot.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath(QStringLiteral("x"))));

    static const char garbage[] = "PK\x03\x04 not really a zip";
    // The size minus one leaves out the closing zero byte. The text starts with the signature of a
    // local file header, so looking at the first four bytes is not enough to refuse it.
    put(path(QStringLiteral("garbage.zip")), QByteArray(garbage, sizeof garbage - 1));
    QString error;
    EXPECT_FALSE(updater::UnzipToFolder(path(QStringLiteral("garbage.zip")), dst, &error));
    EXPECT_FALSE(updater::UnzipToFolder(path(QStringLiteral("missing.zip")), dst, &error));
    EXPECT_EQ(snapshot(dst), before);
}

// Files get 0644 and programs 0755, less the umask; the archive decides only
// which entries are programs (its run bits, or the magic of Windows-made ones).
TEST_F(ZipTest, ExtractedFilesAre0644AndPrograms0755UnderTheUmask)
{
    // The first three entries have no Unix mode and are judged by content: the ELF magic or "#!"
    // makes a program. The others are judged by their run bits alone, so the last one stays a
    // plain file despite its magic. The literal is split after \x7f because the E would otherwise
    // be read as another hex digit.
    const QString zip = writeArchive({{"brevant", QByteArray("\x7f" "ELF\x02\x01", 6)},
                                      {"run.sh", "#!/bin/sh\n"},
                                      {"readme.txt", "text"},
                                      {"private.txt", "x", false, 0100600},
                                      {"private-tool", "x", false, 0100700},
                                      {"group-tool", "x", false, 0100750},
                                      {"open.txt", "x", false, 0100666},
                                      {"elf-without-run-bit", QByteArray("\x7f" "ELF\x02\x01", 6), false, 0100644}});
    const struct {
        const char* name;
        bool program;
    } expected[] = {{"brevant", true},       {"run.sh", true},      {"readme.txt", false},
                    {"private.txt", false},  {"private-tool", true}, {"group-tool", true},
                    {"open.txt", false},     {"elf-without-run-bit", false}};
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process. It is put back right after the extraction,
        // before the assertion can leave the test.
        const mode_t previous = ::umask(mask);
        // A folder of its own for each mask (dst18, dst23 and dst63, as the number is printed in
        // decimal), so modes from an earlier round cannot be mistaken for new ones.
        const QString dst = path(QStringLiteral("dst%1").arg(mask));
        const bool ok = updater::UnzipToFolder(zip, dst);
        ::umask(previous);
        ASSERT_TRUE(ok);
        for (const auto& e : expected) {
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(dst + QLatin1Char('/') + QLatin1String(e.name)).constData(), &st), 0);
            // The mask 07777 removes the file type but keeps the special bits, which must be
            // clear. With umask 027 a program gets 0750 and a plain file 0640.
            EXPECT_EQ(st.st_mode & 07777, (e.program ? 0755u : 0644u) & ~mask) << e.name;
        }
    }
}

TEST_F(ZipTest, FailedMoveDuringInstallRestoresEveryFile)
{
    const QString staging = path(QStringLiteral("stage"));
    const QString target = path(QStringLiteral("program"));
    put(staging + QStringLiteral("/a.txt"), "new a");
    put(staging + QStringLiteral("/b.txt"), "new b");
    put(staging + QStringLiteral("/sub/new/c.txt"), "new c");
    put(target + QStringLiteral("/a.txt"), "old a");
    put(target + QStringLiteral("/b.txt"), "old b");
    const auto before = snapshot(target);

    // Each round fails exactly one move, the first, second or third, and lets later ones through,
    // so the fault is met at different stages of the swap.
    for (int failAt = 1; failAt <= 3; ++failAt) {
        int calls = 0;
        updater::InstallHooks hooks;
        hooks.moveFile = [&](const QString& from, const QString& to) {
            if (++calls == failAt)
                return false;
            return QFile::rename(from, to);
        };
        QString error;
        EXPECT_FALSE(updater::installStagedFiles(staging, target, path(QStringLiteral("rb")), nullptr, &error, hooks));
        EXPECT_EQ(snapshot(target), before) << failAt;
        EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("rb"))));
        // the staged files that were moved before the fault went back nowhere: restage them
        put(staging + QStringLiteral("/a.txt"), "new a");
        // Only a.txt and b.txt are staged again, though the final install also needs
        // sub/new/c.txt. This holds while the first three moves do not reach that file; a longer
        // loop may have to stage it too.
        put(staging + QStringLiteral("/b.txt"), "new b");
    }
    QStringList installed;
    ASSERT_TRUE(updater::installStagedFiles(staging, target, path(QStringLiteral("rb")), &installed, nullptr));
    // Counts files only; the folders sub and sub/new are created on the way but not listed.
    EXPECT_EQ(installed.size(), 3);
    EXPECT_EQ(snapshot(target).value(QStringLiteral("sub/new/c.txt")), "new c");
}

} // namespace
