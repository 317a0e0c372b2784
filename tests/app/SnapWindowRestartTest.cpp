// The snap window across a restart of the real main window: left open when the
// program is closed, it opens again at the next start; closed by the user
// before, it stays closed.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "shared/env.h"
#include "support/Patience.h"
#include "tools/input/snapfrm.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct SnapRestart : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
    }
    void TearDown() override
    {
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    // As the program starts: the main window created, the snap window built under
    // it (reading its section), then the main window shown.
    void start()
    {
        ASSERT_EQ(SnapWindow(), nullptr) << "a snap window left from before";
        main = std::make_unique<TfrmMain>();
        ASSERT_EQ(main->FormCreate({}), TfrmMain::CreateResult::Run);
        EnsureSnapWindow(main.get());
        main->show();
        QCoreApplication::processEvents();
    }
    // As the program ends: the user closes the main window inside the
    // application's own loop, which then ends the run (closing the windows still
    // open on its way out), and the main window goes with the windows it owns.
    void end()
    {
        QTimer::singleShot(0, main.get(), [this] { main->close(); });
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(7); });
        fallback.start(testsupport::kPatienceMs);
        ASSERT_EQ(QCoreApplication::exec(), 0) << "the run was not ended";
        main.reset();
        ASSERT_EQ(SnapWindow(), nullptr) << "the snap window goes with the main window";
    }
    void openFromTheMenu()
    {
        QAction* item = main->findChild<QAction*>(QStringLiteral("menuItemSnap"));
        ASSERT_NE(item, nullptr);
        item->trigger();
        QCoreApplication::processEvents();
        ASSERT_NE(SnapWindow(), nullptr);
        ASSERT_TRUE(SnapWindow()->isVisible());
    }
    static QString savedState()
    {
        const platform::IniFile ini(GetIniFileName());
        return ini.ReadString(QStringLiteral("スナップ"), QStringLiteral("スナップフォーム表示状態"), QStringLiteral("?"));
    }
};

TEST_F(SnapRestart, TheWindowOpensAgainOnlyWhenItWasOpenAtTheEnd)
{
    struct Case {
        const char* name;
        bool userClosesIt;
        const char* saved;
    };
    const Case cases[] = {
        {"left open when the program is closed", false, "1"},
        {"closed by the user first", true, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(GetIniFileName());
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_FALSE(SnapWindow()->isVisible()) << "a first start keeps the window closed";
        ASSERT_NO_FATAL_FAILURE(openFromTheMenu());
        if (c.userClosesIt) {
            SnapWindow()->close();
            QCoreApplication::processEvents();
            ASSERT_FALSE(SnapWindow()->isVisible());
        }
        ASSERT_NO_FATAL_FAILURE(end());
        EXPECT_EQ(savedState(), QLatin1String(c.saved));

        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(SnapWindow()->isVisible(), !c.userClosesIt);
        // Shown again by the settings, the window is saved as shown once more.
        ASSERT_NO_FATAL_FAILURE(end());
        EXPECT_EQ(savedState(), QLatin1String(c.saved));
    }
}

} // namespace
