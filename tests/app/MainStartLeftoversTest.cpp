// What a killed run left beside the settings file is gone after the next start.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"

#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(MainStart, CopiesOfAKilledSettingsSaveAreRemovedAtTheStart)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    UseTestProgramFolder(dir.path());
    brevant_setting = Tbrevant_setting{};
    const QString ini = GetIniFileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
    {
        platform::IniFile file(ini);
        file.WriteString(QStringLiteral("作業環境"), QStringLiteral("言語"), QStringLiteral("JAPANESE"));
        ASSERT_TRUE(file.save());
    }
    const QString copy = QFileInfo(ini).absolutePath() + QStringLiteral("/.") + QFileInfo(ini).fileName() +
                         QStringLiteral(".saving-AbCdEf");
    ASSERT_TRUE(testsupport::writeFile(copy, "half a save"));
    {
        TfrmMain main;
        ASSERT_EQ(main.FormCreate({}), TfrmMain::CreateResult::Run);
        EXPECT_FALSE(QFileInfo::exists(copy));
        EXPECT_EQ(platform::IniFile(ini).ReadString(QStringLiteral("作業環境"), QStringLiteral("言語"), {}),
                  QStringLiteral("JAPANESE"));
    }
    brevant_setting = Tbrevant_setting{};
    SetEnvLocationOverride(std::nullopt);
}
