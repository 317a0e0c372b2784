#pragma once
// The points of the surface tests, on the fixture Base gives (a map of its own
// or a viewer's): a jittered 5x5 lattice inside 0..400, 25 points in the
// layer "基準点" numbered 1..25 in the field "no".
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

template <class Base>
struct SurfaceLatticeFixture : Base {
    TGIS_LayerVector* points = nullptr;

    void SetUp() override
    {
        Base::SetUp();
        points = this->addLayer(QStringLiteral("基準点"), TGIS_ShapeType::Point);
        points->AddField(QStringLiteral("no"), TGIS_FieldType::Number, 10);
        int no = 0;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                TGIS_Shape* s = points->CreateShape(TGIS_ShapeType::Point);
                s->AddPart();
                s->AddPoint({40.0 + i * 80 + 0.3 * j * j, 40.0 + j * 80 + 0.7 * i * i});
                s->SetField(QStringLiteral("no"), ++no);
            }
        points->RecalcExtent();
    }

    static int count(const TGIS_LayerVector& l)
    {
        int n = 0;
        for ([[maybe_unused]] const TGIS_Shape* s : l.Loop())
            ++n;
        return n;
    }
};
