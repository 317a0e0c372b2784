// A DM export to a name another user turned into a link.
#include "DMTestWriter.h"

#include "data/formats/ConvertTable.h"
#include "data/formats/DMWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(DMWriterLink, ALinkAtTheNameIsReplacedItsTargetKept)
{
    // The export name is a link inside the temporary folder that points to home/.bashrc. Opening
    // such a path for writing follows the link and would empty the target, so the bytes have to
    // arrive without going through it.
    QTemporaryDir dir;
    const QString header = dir.filePath(QStringLiteral("header.dm"));
    ASSERT_TRUE(testsupport::writeFile(header, dmtest::headerLines(dmtest::Header{})));
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
    ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
    const QString path = dir.filePath(QStringLiteral("sheet.dm"));
    ASSERT_TRUE(QFile::link(victim, path));

    // The work list passed below is empty, so these values only fill the header block taken from
    // the template.
    const cnv::TCvhList cvh{{"100", "0.000", ""}, {"101", "0.000", ""}, {"102", "1000", ""}, {"103", "400.000", ""},
                            {"104", "300.000", ""}, {"105", "0", ""},   {"106", "1201", ""}, {"107", "0312", ""}};
    dm::DMWriteResult result;
    ASSERT_TRUE(dm::ExportDM(path, {}, header, false, cvh, &result)) << result.error.toStdString();
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // Reading through the name must give exactly the bytes reported in the result; the check after
    // it rules out a match of two empty arrays.
    EXPECT_EQ(testsupport::readFile(path), result.bytes);
    EXPECT_FALSE(result.bytes.isEmpty());
}
