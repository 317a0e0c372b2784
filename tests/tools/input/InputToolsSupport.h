/*
 * Gives the input tool tests a live viewer with an editor, a mouse driver and a window link that
 * records status texts. SetUp hands these to the process-wide link, tool host and settings that
 * the tools read. A test then makes its target with addLayer and feeds the tools events built by
 * at, which carry both the map point and its pixel. Because that state is global, TearDown puts it
 * back so nothing leaks into the next test.
 */
#pragma once
// A viewer of one pixel per map unit registered as the main window's viewer (so
// the tools' status texts and snap settings land somewhere), with a fixed
// rubber-band colour and the program folder in a temporary folder.
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/MainWindowLink.h"
#include "shared/ViewerEventBus.h"
#include "shared/brevant_header.h"
#include "support/TestProgramFolder.h"
#include "tools/ToolHost.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

struct TestMainLink : IMainWindowLink {
    TGIS_ViewerWnd* gis = nullptr;
    QStringList statuses;
    QString legendLayer;
    QWidget* mainWidget() override { return nullptr; }
    TGIS_ViewerWnd* viewer() override { return gis; }
    void setStatusMessage(const QString& text) override { statuses << text; }
    void setStatusPanelText(int, const QString&) override {}
    QString currentLegendLayerName() const override { return legendLayer; }
    QString currentLegendGroupName() const override { return {}; }
    // Gives an empty string before the first status text, so a test can compare it without
    // checking the list.
    QString last() const { return statuses.isEmpty() ? QString() : statuses.back(); }
};

struct InputToolFixture : ::testing::Test {
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path(), true};
    platform::ScopedMessageFake messages;
    std::unique_ptr<TGIS_ViewerWnd> gis;
    std::unique_ptr<ViewerTestDriver> driver;
    TestMainLink link;

    void SetUp() override
    {
        brevant_setting = Tbrevant_setting{};
        gis = std::make_unique<TGIS_ViewerWnd>();
        TGIS_Editor::Install(*gis);
        link.gis = gis.get();
        SetMainWindowLink(&link);
        TToolHost host;
        host.rubberBandColor = [] { return TGIS_Color(0xFFFF00FF); };
        SetToolHost(host);
        driver = std::make_unique<ViewerTestDriver>(*gis);
    }
    void TearDown() override
    {
        // The driver refers to the viewer, and the link and tool host are global, so all three go
        // before the viewer is destroyed.
        driver.reset();
        SetMainWindowLink(nullptr);
        SetToolHost({});
        gis.reset();
        brevant_setting = Tbrevant_setting{};
    }

    TGIS_LayerVector* addLayer(const QString& name, TGIS_ShapeType type,
                               TGIS_DimensionType dim = TGIS_DimensionType::XY)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->SetDefaultShapeType(type);
        layer->SetDefaultDimension(dim);
        // The viewer owns the layer after Add; the returned pointer is for use only while the
        // viewer lives.
        auto* out = static_cast<TGIS_LayerVector*>(gis->Add(std::move(layer)));
        // Set again after each added layer, so one map unit stays one pixel.
        driver->SetOnePixelPerUnit(400);
        return out;
    }

    ToolEvent at(double x, double y, Qt::MouseButton button = Qt::LeftButton)
    {
        ToolEvent ev;
        ev.viewer = gis.get();
        ev.button = button;
        ev.mapPoint = TGIS_Point(x, y);
        // The pixel is worked out from the view at the time of the call, so an event built before
        // a zoom or a new layer may no longer match its map point.
        ev.pixel = gis->MapToScreen(ev.mapPoint);
        return ev;
    }
};
