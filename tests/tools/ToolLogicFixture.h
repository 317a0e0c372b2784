#pragma once
// A map for the tools' logic tests: layers in a TGIS_Map with no viewer
// and no widget, a plain feedback, the message fake (a run shows no box) and a
// program folder of the test's own.

#include "kernel/GisFeedback.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "support/TestProgramFolder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

struct ToolLogicFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    TGIS_Map map;
    TGIS_Feedback quiet;

    testsupport::TestProgramFolder folder{dir.path()};

    void SetUp() override { brevant_setting = Tbrevant_setting{}; }
    void TearDown() override { brevant_setting = Tbrevant_setting{}; }

    TGIS_LayerVector* addLayer(const QString& name, TGIS_ShapeType type,
                               TGIS_DimensionType dim = TGIS_DimensionType::XY)
    {
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(name);
        layer->SetDefaultShapeType(type);
        layer->SetDefaultDimension(dim);
        return static_cast<TGIS_LayerVector*>(map.Add(std::move(layer)));
    }
};
