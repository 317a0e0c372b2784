#pragma once
// IntersectCase: the layers that the intersect's tests start from, on either
// overlay fixture (OverlayLogicFixture.h: a map alone, for the logic's tests;
// OverlayToolFixture.h: the main viewer's map, for the dialog's).

#include "tools/overlay/IntersectLogic.h"

#include "kernel/GisLayerVector.h"

#include <QStringList>

template <typename Fixture>
struct IntersectCase : Fixture {
    TGIS_LayerVector* parcels = nullptr;
    TGIS_LayerVector* zones = nullptr;

    void SetUp() override
    {
        Fixture::SetUp();
        parcels = this->addLayer("parcels", TGIS_ShapeType::Polygon, {{"name", TGIS_FieldType::String}, {"no", TGIS_FieldType::Number}});
        this->addBox(*parcels, 0, 0, 10, 10, {{"name", "p1"}, {"no", 1}});
        this->addBox(*parcels, 20, 0, 30, 10, {{"name", "p2"}, {"no", 2}});
        zones = this->addLayer("zones", TGIS_ShapeType::Polygon, {{"NAME", TGIS_FieldType::String}, {"kind", TGIS_FieldType::String}});
        this->addBox(*zones, 5, 0, 25, 5, {{"NAME", "z1"}, {"kind", "A"}});
        this->addBox(*zones, 2, 6, 4, 8, {{"NAME", "z2"}, {"kind", "B"}});
    }

    TIntersectParams params(const QString& type = "POLYGON") const
    {
        TIntersectParams p;
        p.InputLayer = "parcels";
        p.OverlayLayer = "zones";
        p.OutputType = type;
        return p;
    }
};
