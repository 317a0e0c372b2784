/*
 * Checks how the updater's settings are stored in an ini file and how the stored texts become a
 * generation count and a backup folder. The count stays text until generationCountValue reads it,
 * so storage and interpretation are tested apart.
 */
#include "updater/RenewerSettings.h"

#include "platform/TextCodec.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(RenewerSettings, DefaultsThenRoundTripInCp932)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath(QStringLiteral("_Renewer.ini"));
    // The file does not exist yet: loading gives the defaults instead of failing.
    const updater::RenewerSettings defaults = updater::LoadRenewerSettings(ini);
    EXPECT_FALSE(defaults.backup);
    EXPECT_TRUE(defaults.generations);
    EXPECT_EQ(defaults.backupFolderName, QStringLiteral("brevant_bkup"));
    EXPECT_EQ(defaults.generationCount, QStringLiteral("3"));

    // Each value differs from its default, so the reload below cannot pass on defaults alone.
    // "abc" must come back unchanged although it is no number.
    updater::RenewerSettings s{true, false, QStringLiteral("保存先"), QStringLiteral("abc")};
    ASSERT_TRUE(updater::SaveRenewerSettings(ini, s));
    const QString text = platform::decodeCp932(testsupport::readFile(ini));
    EXPECT_TRUE(text.contains(QStringLiteral("[作業環境]")));
    EXPECT_TRUE(text.contains(QStringLiteral("バックアップ機能を有効にする=1")));
    EXPECT_TRUE(text.contains(QStringLiteral("世代管理機能を有効にする=0")));
    const updater::RenewerSettings back = updater::LoadRenewerSettings(ini);
    EXPECT_EQ(back.backup, true);
    EXPECT_EQ(back.generations, false);
    EXPECT_EQ(back.backupFolderName, QStringLiteral("保存先"));
    EXPECT_EQ(back.generationCount, QStringLiteral("abc"));
}

TEST(RenewerSettings, CountAndFolderRules)
{
    EXPECT_EQ(updater::generationCountValue(QStringLiteral("5")), 5);
    // 0 is a valid count and is kept; only text that is not a number falls back to 3.
    EXPECT_EQ(updater::generationCountValue(QStringLiteral("0")), 0);
    EXPECT_EQ(updater::generationCountValue(QStringLiteral("x")), 3);
    EXPECT_EQ(updater::generationCountValue(QString()), 3);

    const QString p = QStringLiteral("/opt/brevant");
    EXPECT_EQ(updater::backupFolderPath(p, QString()), QStringLiteral("/opt/brevant/brevant_bkup"));
    EXPECT_EQ(updater::backupFolderPath(p, QStringLiteral("bk\\old")), QStringLiteral("/opt/brevant/bk/old"));
    // A name that would lead out of the program folder, by ".." or as an absolute path, gives an
    // empty path.
    EXPECT_TRUE(updater::backupFolderPath(p, QStringLiteral("..")).isEmpty());
    EXPECT_TRUE(updater::backupFolderPath(p, QStringLiteral("/tmp")).isEmpty());
}

} // namespace
