#pragma once
// ClipCase: the layers that the clip's tests start from, on either overlay
// fixture (OverlayLogicFixture.h: a map alone, for the logic's tests;
// OverlayToolFixture.h: the main viewer's map, for the dialog's).

#include "tools/overlay/ClipLogic.h"

#include "kernel/GisLayerVector.h"

#include <QStringList>

template <typename Fixture>
struct ClipCase : Fixture {
    TGIS_LayerVector* input = nullptr;
    TGIS_LayerVector* frame = nullptr;

    void SetUp() override
    {
        Fixture::SetUp();
        input = this->addLayer("parcels", TGIS_ShapeType::Polygon,
                               {{"name", TGIS_FieldType::String}, {"no", TGIS_FieldType::Number}});
        this->addBox(*input, 2, 2, 4, 4, {{"name", "inside"}, {"no", 1}});
        this->addBox(*input, 8, 8, 12, 12, {{"name", "crossing"}, {"no", 2}});
        this->addBox(*input, 30, 30, 32, 32, {{"name", "outside"}, {"no", 3}});
        // Its extent only touches the frame's; it shares nothing but a corner.
        this->addBox(*input, 10, 10, 11, 11, {{"name", "corner"}, {"no", 4}});
        frame = this->addLayer("frame", TGIS_ShapeType::Polygon);
        this->addBox(*frame, 0, 0, 10, 10);
        this->addBox(*frame, 0, 10, 5, 12);
    }

    TClipParams params(const QStringList& inputs = {"parcels"}) const
    {
        TClipParams p;
        p.InputLayers = inputs;
        p.ClippingLayer = "frame";
        return p;
    }
};
