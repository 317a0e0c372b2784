// A tool's report written to a name another user turned into a link.
#include "tools/ToolReport.h"

#include "platform/TextCodec.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Had the write followed the link, the report would stand in `victim`. The link itself must give
// way to a plain file.
TEST(ToolReportLink, ALinkAtTheNameIsReplacedItsTargetKept)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
    ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
    const QString path = dir.filePath(QStringLiteral("twist.txt"));
    ASSERT_TRUE(QFile::link(victim, path));

    ASSERT_TRUE(WriteCp932Report(path, {QStringLiteral("ねじれ 3 件")}));
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
    // Checks the name itself, since reading through a link that was kept would also give the
    // report's text.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    // Each line of the report ends in CR LF, the last one too.
    EXPECT_EQ(testsupport::readFile(path), platform::encodeCp932(QStringLiteral("ねじれ 3 件\r\n")));
}
