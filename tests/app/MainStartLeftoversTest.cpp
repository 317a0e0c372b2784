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

// Plants a leftover copy beside a good settings file, starts the main window and checks both sides
// of the clean-up: the copy is gone, and the real file still holds its value.
TEST(MainStart, CopiesOfAKilledSettingsSaveAreRemovedAtTheStart)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    UseTestProgramFolder(dir.path());
    brevant_setting = Tbrevant_setting{};
    const QString ini = GetIniFileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
    {
        // The block ends this IniFile before the window starts, so the value can reach the window
        // only through the saved file.
        platform::IniFile file(ini);
        file.WriteString(QStringLiteral("作業環境"), QStringLiteral("言語"), QStringLiteral("JAPANESE"));
        ASSERT_TRUE(file.save());
    }
    // The copy lies in the settings file's own folder, named with a leading dot and a suffix: for
    // a file a.ini it would be .a.ini.saving-AbCdEf.
    const QString copy = QFileInfo(ini).absolutePath() + QStringLiteral("/.") + QFileInfo(ini).fileName() +
                         QStringLiteral(".saving-AbCdEf");
    ASSERT_TRUE(testsupport::writeFile(copy, "half a save"));
    {
        TfrmMain main;
        ASSERT_EQ(main.FormCreate({}), TfrmMain::CreateResult::Run);
        EXPECT_FALSE(QFileInfo::exists(copy));
        // A new IniFile reads from the disk again, so this checks the file itself and not what the
        // window holds in memory.
        EXPECT_EQ(platform::IniFile(ini).ReadString(QStringLiteral("作業環境"), QStringLiteral("言語"), {}),
                  QStringLiteral("JAPANESE"));
    }
    brevant_setting = Tbrevant_setting{};
    SetEnvLocationOverride(std::nullopt);
}

// A settings file a crash filled with zeros: the start keeps it beside under a
// new name, says where, and the run goes on (and ends) with a new file.
TEST(MainStart, AnUnreadableSettingsFileIsKeptBesideAndSaidAtTheStart)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    UseTestProgramFolder(dir.path());
    brevant_setting = Tbrevant_setting{};
    const QString ini = GetIniFileName();
    // A readable section header comes before the 200 zero bytes, so the damage does not show in
    // the first bytes of the file.
    const QByteArray damaged = QByteArray("[x]\r\n") + QByteArray(200, '\0');
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
    ASSERT_TRUE(testsupport::writeFile(ini, damaged));
    {
        TfrmMain main;
        ASSERT_EQ(main.FormCreate({}), TfrmMain::CreateResult::Run);
        // The end of the new name is not fixed, hence the pattern. Exactly one match also rules
        // out a second copy from the same start.
        const QStringList aside = QDir(QFileInfo(ini).absolutePath())
                                      .entryList({QFileInfo(ini).fileName() + QStringLiteral(".unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        const QString kept = QFileInfo(ini).absolutePath() + u'/' + aside.first();
        // The kept file must equal the damaged one byte for byte, zeros included.
        EXPECT_EQ(testsupport::readFile(kept), damaged);
        EXPECT_TRUE(messages.texts().contains(UnreadableSettingsSetAsideMessage(ini, kept)))
            << messages.texts().join('|').toStdString();
        main.show();
        // close() returns true only when the window accepts it, so the run ends the normal way
        // before the settings file is looked at again.
        EXPECT_TRUE(main.close());
    }
    EXPECT_FALSE(testsupport::readFile(ini).contains('\0'));
    // Having no zero bytes does not prove that a file is there, so its existence is checked
    // separately.
    EXPECT_TRUE(QFileInfo::exists(ini));
    brevant_setting = Tbrevant_setting{};
    SetEnvLocationOverride(std::nullopt);
}
