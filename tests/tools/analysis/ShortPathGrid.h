#pragma once
// A generated 5x5 street grid for the shortest route's tests, on the fixture
// Base gives (a map of its own or a viewer's): nodes at (100 i, 100 j), links
// "h<i><j>" to the right and "v<i><j>" upwards in the layer "roads".
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "tools/analysis/ShortPathLogic.h"

#include <vector>

template <class Base>
struct ShortPathFixture : Base {
    TGIS_LayerVector* roads = nullptr;

    void SetUp() override
    {
        Base::SetUp();
        // Nodes at (100 i, 100 j); links "h<i><j>" to the right and "v<i><j>" upwards.
        roads = this->addLayer(QStringLiteral("roads"), TGIS_ShapeType::Arc);
        roads->AddField(QStringLiteral("name"), TGIS_FieldType::String, 10);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                if (i < 4)
                    line(QStringLiteral("h%1%2").arg(i).arg(j), {i * 100.0, j * 100.0}, {(i + 1) * 100.0, j * 100.0});
                if (j < 4)
                    line(QStringLiteral("v%1%2").arg(i).arg(j), {i * 100.0, j * 100.0}, {i * 100.0, (j + 1) * 100.0});
            }
        roads->RecalcExtent();
    }
    void line(const QString& name, TGIS_Point a, TGIS_Point b)
    {
        TGIS_Shape* s = roads->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint(a);
        s->AddPoint(b);
        s->SetField(QStringLiteral("name"), name);
    }
    TShortPathRequest request(const QString& from, const QString& to) const
    {
        TShortPathRequest r;
        r.LayerName = QStringLiteral("roads");
        r.FieldName = QStringLiteral("name");
        r.StartKey = from;
        r.EndKey = to;
        return r;
    }
    static std::vector<const TGIS_Shape*> shapes(const TGIS_LayerVector& l)
    {
        std::vector<const TGIS_Shape*> out;
        for (const TGIS_Shape* s : l.Loop())
            out.push_back(s);
        return out;
    }
};
