#pragma once
// The program folder of a main-window test: the settings file, scratch files and
// the program's own files land in the test's temporary folder, under fixed
// computer and user names, so no test reads or writes the real installation.
#include "app/MainFrm.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "kernel/widgets/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// writable: nullopt tests the real folder.
inline void UseTestProgramFolder(const QString& folder, std::optional<bool> writable = true)
{
    EnvLocation where;
    where.programFolder = folder;
    where.exeFileName = QStringLiteral("brevant");
    where.computerName = QStringLiteral("host");
    where.userName = QStringLiteral("user");
    where.programFolderWritable = writable;
    SetEnvLocationOverride(where);
}

// The real main window, offscreen, in a program folder of the test's own, with
// fresh settings and the viewer test driver on its map. A scenario adds its
// layers after MainWindowFixture::SetUp() and closes its own windows before
// MainWindowFixture::TearDown().
struct MainWindowFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<ViewerTestDriver> driver;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        driver = std::make_unique<ViewerTestDriver>(*main->GIS);
    }
    void TearDown() override
    {
        driver.reset();
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
};
