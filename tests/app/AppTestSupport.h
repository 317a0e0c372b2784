#pragma once
// The program folder of a main-window test: the settings file, scratch files and
// the program's own files land in the test's temporary folder, under fixed
// computer and user names, so no test reads or writes the real installation.
#include "app/MainFrm.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestProgramFolder.h"
#include "support/ViewerScreens.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// The tests' program folder (TestProgramFolder.h) until the fixture's
// TearDown undoes it; writable: nullopt tests the real folder.
inline void UseTestProgramFolder(const QString& folder, std::optional<bool> writable = true)
{
    SetEnvLocationOverride(testsupport::TestProgramLocation(folder, writable));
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

// Opening layer files the way the program does, without the main window: the
// storages registered, fresh settings and the settings window that holds the
// open options, a 200 x 200 viewer.
struct LayerFileFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmSettings> settings;
    TGIS_ViewerWnd viewer;

    void SetUp() override
    {
        GisRegisterStorage();
        brevant_setting = Tbrevant_setting{};
        settings = std::make_unique<TfrmSettings>();
        viewer.resize(200, 200);
    }
    void TearDown() override
    {
        settings.reset();
        brevant_setting = Tbrevant_setting{};
    }
};

// Pictures of opened layers: the viewer with its legend beside it, saved
// under <build>/screenshots.
struct LayerScreensFixture : LayerFileFixture {
    TGIS_ControlLegend legend;

    void SetUp() override
    {
        LayerFileFixture::SetUp();
        legend.SetGIS_Viewer(&viewer);
        legend.resize(220, 400);
    }
    QImage shoot(ViewerTestDriver& drive, const QString& name)
    {
        return testsupport::shootViewerWithLegend(drive, legend, name);
    }
};
