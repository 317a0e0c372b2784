#pragma once
// The input and overlay layers of the overlap tests, on the map of any overlay
// fixture (OverlayLogicFixture for the run, OverlayToolFixture for the dialog).

#include "tools/checks/OverlapLogic.h"

#include "tools/overlay/OverlayLogicFixture.h"

template <class Base>
struct OverlapFixture : Base {
    TGIS_LayerVector* input = nullptr;
    TGIS_LayerVector* overlay = nullptr;

    void SetUp() override
    {
        Base::SetUp();
        input = this->addLayer("input", TGIS_ShapeType::Polygon, {{"name", TGIS_FieldType::String}});
        overlay = this->addLayer("overlay", TGIS_ShapeType::Polygon, {{"kind", TGIS_FieldType::String}});
    }

    TOverlapParams params() const
    {
        TOverlapParams p;
        p.InputLayer = "input";
        p.OverlayLayer = "overlay";
        return p;
    }

    QStringList copiedNames() const
    {
        QStringList out;
        if (TGIS_LayerVector* l = this->vectorLayer("_overlap"))
            for (TGIS_Shape* s : l->Loop())
                out << s->GetFieldAsText("name");
        return out;
    }
};
