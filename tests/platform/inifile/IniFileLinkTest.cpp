// Saving a settings or project file whose name is a link: the user's own link
// keeps working (the file it names is replaced), a link another user planted
// is replaced itself and its target never written.
#include "platform/inifile/IniFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

using platform::IniFile;

TEST(IniFileLink, TheUsersOwnLinkStaysALinkToTheSavedFile)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("real"));
    const QString real = dir.filePath(QStringLiteral("real/brevant.ini"));
    ASSERT_TRUE(testsupport::writeFile(real, "[General]\r\nName=old\r\n"));
    const QString name = dir.filePath(QStringLiteral("brevant.ini"));
    ASSERT_TRUE(QFile::link(real, name));

    IniFile ini(name);
    ini.WriteString(QStringLiteral("General"), QStringLiteral("Name"), QStringLiteral("new"));
    ASSERT_TRUE(ini.save()) << ini.errorString().toStdString();
    EXPECT_TRUE(QFileInfo(name).isSymLink());
    EXPECT_EQ(testsupport::readFile(real), QByteArray("[General]\r\nName=new\r\n"));
}

TEST(IniFileLink, ALinkAnotherUserPlantedIsReplacedItsTargetKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the link to another user";
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("home"));
    const QString victim = dir.filePath(QStringLiteral("home/.bashrc"));
    ASSERT_TRUE(testsupport::writeFile(victim, "victim's shell set-up"));
    const QString project = dir.filePath(QStringLiteral("shared.ttkproject"));
    ASSERT_TRUE(testsupport::writeFile(project, "[TTKProject]\r\nVersion=1\r\n"));

    IniFile ini(project);
    ini.WriteString(QStringLiteral("TTKProject"), QStringLiteral("Layers"), QStringLiteral("0"));
    // Between the read and the save another user puts a link at the name.
    ASSERT_TRUE(QFile::remove(project));
    ASSERT_TRUE(QFile::link(victim, project));
    ASSERT_EQ(::lchown(QFile::encodeName(project).constData(), 4321, 4321), 0);

    ASSERT_TRUE(ini.save()) << ini.errorString().toStdString();
    EXPECT_EQ(testsupport::readFile(victim), QByteArray("victim's shell set-up"));
    EXPECT_FALSE(QFileInfo(project).isSymLink());
    EXPECT_EQ(testsupport::readFile(project), QByteArray("[TTKProject]\r\nVersion=1\r\nLayers=0\r\n"));
}
