#pragma once
// CorrelateCase: the layers that the association's tests start from, on either
// overlay fixture (OverlayLogicFixture.h: a map alone, for the logic's tests;
// OverlayToolFixture.h: the main viewer's map, for the dialog's).

#include "tools/overlay/CorrelateLogic.h"

#include "kernel/GisLayerVector.h"

#include <QStringList>

template <typename Fixture>
struct CorrelateCase : Fixture {
    TGIS_LayerVector* parcels = nullptr;
    TGIS_LayerVector* labels = nullptr;

    void SetUp() override
    {
        Fixture::SetUp();
        parcels = this->addLayer("parcels", TGIS_ShapeType::Polygon, {{"chiban", TGIS_FieldType::String}, {"no", TGIS_FieldType::Number}});
        this->addBox(*parcels, 0, 0, 10, 10, {{"chiban", "1-1"}, {"no", 1}});   // large, first in the layer
        this->addBox(*parcels, 1, 1, 3, 3, {{"chiban", "1-2"}, {"no", 2}});     // small, inside the large one
        this->addBox(*parcels, 20, 0, 30, 10, {{"chiban", "2"}, {"no", 3}});    // two points inside
        this->addBox(*parcels, 40, 0, 50, 10, {{"chiban", "3"}, {"no", 4}});    // a point on its outline only
        labels = this->addLayer("labels", TGIS_ShapeType::Point, {{"chiban", TGIS_FieldType::String}});
        const TGIS_Point pts[] = {{2, 2}, {8, 8}, {25, 5}, {26, 5}, {40, 5}};
        for (const TGIS_Point& p : pts)
            this->addShape(*labels, TGIS_ShapeType::Point, {{p}}, {{"chiban", "old"}});
    }

    TCorrelateParams params(const QString& field = "chiban") const
    {
        TCorrelateParams p;
        p.SourceLayer = "parcels";
        p.TargetLayer = "labels";
        p.Field = field;
        return p;
    }

    QStringList values(const QString& field) const
    {
        QStringList out;
        for (TGIS_Shape* s : labels->Loop())
            out << s->GetFieldAsText(field);
        return out;
    }
};
