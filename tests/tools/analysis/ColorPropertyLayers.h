#pragma once
// The layers of the bulk colour tool's tests, on the fixture Base gives (a map
// of its own or a viewer's): hollow polygons "poly", a polygon layer "sec" of
// three sections and a line layer "line", one shape each.
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"

template <class Base>
struct ColorPropertyFixture : Base {
    TGIS_LayerVector* polygons = nullptr;
    TGIS_LayerVector* sections = nullptr;
    TGIS_LayerVector* lines = nullptr;

    void SetUp() override
    {
        Base::SetUp();
        polygons = withShape(this->addLayer(QStringLiteral("poly"), TGIS_ShapeType::Polygon), TGIS_ShapeType::Polygon);
        sections = withShape(this->addLayer(QStringLiteral("sec"), TGIS_ShapeType::Polygon), TGIS_ShapeType::Polygon);
        sections->SetCaption(QStringLiteral("区分"));
        sections->ParamsList().Current().Caption = QStringLiteral("すべて");
        sections->ParamsList().Add().Caption = QStringLiteral("道路");
        sections->ParamsList().Current().Query = QStringLiteral("kind = 1");
        sections->ParamsList().Add().Caption = QStringLiteral("建物");
        sections->ParamsList().SetSelected(0);
        lines = withShape(this->addLayer(QStringLiteral("line"), TGIS_ShapeType::Arc), TGIS_ShapeType::Arc);
    }
    static TGIS_LayerVector* withShape(TGIS_LayerVector* l, TGIS_ShapeType type)
    {
        TGIS_Shape* s = l->CreateShape(type);
        s->AddPart();
        s->AddPoint({0, 0});
        s->AddPoint({10, 0});
        s->AddPoint({10, 10});
        l->RecalcExtent();
        return l;
    }
};
