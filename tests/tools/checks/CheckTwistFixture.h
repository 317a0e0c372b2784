#pragma once
// The layers of the twist check's tests and a program folder of their own, on
// the map of any overlay fixture (OverlayLogicFixture for the run,
// OverlayToolFixture for the dialog and the macro word).

#include "tools/checks/TwistCheckLogic.h"

#include "tools/overlay/OverlayLogicFixture.h"

#include "support/TestProgramFolder.h"

#include <QTemporaryDir>

template <class Base>
struct CheckTwistFixture : Base {
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path()};
    TGIS_LayerVector* parcels = nullptr;
    TGIS_LayerVector* roads = nullptr;

    void SetUp() override
    {
        Base::SetUp();
        parcels = this->addLayer("parcels", TGIS_ShapeType::Polygon);
        this->addBox(*parcels, 0, 0, 10, 10);   // 1: crosses 2
        this->addBox(*parcels, 5, 5, 15, 15);   // 2
        this->addBox(*parcels, 40, 40, 50, 50); // 3: clean
        roads = this->addLayer("roads", TGIS_ShapeType::Polygon);
        this->addBox(*roads, 100, 100, 100.5, 100.5); // small area
    }
    static TCheckTwistParams params(const QStringList& layers)
    {
        TCheckTwistParams p;
        p.Layers = layers;
        p.NodeCount = int(layers.size());
        for (int i = 0; i < layers.size(); ++i)
            p.NodeNumbers << i + 1;
        p.Options.Switchback = p.Options.Kickback = false;
        return p;
    }
};
