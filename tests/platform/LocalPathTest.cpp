/*
 * Builds a small mixed-case tree in a temporary folder, then runs a table of stored Windows-style
 * paths through localPathFromStored and compares each result with the expected local path. Rows
 * and tree belong together, because the expected spelling comes from the names on disk:
 * data\sub\file.shp under the root becomes Data/Sub/File.SHP.
 */
#include "platform/LocalPath.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;

TEST(LocalPath, StoredWindowsPathsBecomeLocalOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Data/Sub")));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/Data/Sub/File.SHP"), "x"));
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/Data/a.txt"), "x"));
    // Needs a case-sensitive file system, where this is a second file beside a.txt; the two
    // exact-match rows rely on both.
    ASSERT_TRUE(testsupport::writeFile(root + QStringLiteral("/Data/A.txt"), "x"));
    // Lets the drive row form an absolute Windows path that leads back into the same tree without
    // a base.
    QString rootBackslashed = root;
    rootBackslashed.replace(u'/', u'\\');

    struct Row {
        QString stored;
        QString base;
        QString expected;
    } rows[] = {
        {QStringLiteral("data\\sub\\file.shp"), root, root + QStringLiteral("/Data/Sub/File.SHP")},
        {QStringLiteral("C:") + rootBackslashed + QStringLiteral("\\DATA\\SUB\\file.shp"), {},
         root + QStringLiteral("/Data/Sub/File.SHP")},
        {QStringLiteral(".\\data\\..\\Data\\sub"), root, root + QStringLiteral("/Data/Sub")},
        // An exact match wins over another name that differs only in case.
        {QStringLiteral("Data\\A.txt"), root, root + QStringLiteral("/Data/A.txt")},
        {QStringLiteral("Data\\a.txt"), root, root + QStringLiteral("/Data/a.txt")},
        // What matches nothing is kept as given from there on.
        {QStringLiteral("data\\Missing\\file.shp"), root, root + QStringLiteral("/Data/Missing/file.shp")},
        {QStringLiteral("C:\\nowhere\\x.dm"), {}, QStringLiteral("/nowhere/x.dm")},
        {QStringLiteral("C:x.dm"), root, root + QStringLiteral("/x.dm")},
        {QStringLiteral("\\\\server\\share\\x.dm"), {}, QStringLiteral("/server/share/x.dm")},
        {QStringLiteral("rel\\x.dm"), {}, QStringLiteral("rel/x.dm")},
        {QString(), root, QString()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(localPathFromStored(r.stored, r.base), r.expected) << r.stored.toStdString();
}
