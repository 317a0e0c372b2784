#pragma once
// DissolveCase: the layers that the dissolve's tests start from, on either
// overlay fixture (OverlayLogicFixture.h: a map alone, for the logic's tests;
// OverlayToolFixture.h: the main viewer's map, for the dialog's).

#include "tools/overlay/DissolveLogic.h"

#include "kernel/GisLayerVector.h"

#include <QStringList>

template <typename Fixture>
struct DissolveCase : Fixture {
    TGIS_LayerVector* src = nullptr;

    void SetUp() override
    {
        Fixture::SetUp();
        src = this->addLayer("pref", TGIS_ShapeType::Polygon,
                       {{"country", TGIS_FieldType::String}, {"pop", TGIS_FieldType::Number}, {"area", TGIS_FieldType::Float},
                        {"code", TGIS_FieldType::Number}});
        // Values in first-seen order: 日本, O'Hara (a quote), 韓国, then NULL.
        this->addBox(*src, 0, 0, 1, 1, {{"country", "日本"}, {"pop", 10}, {"area", 1.5}, {"code", 1}});
        this->addBox(*src, 5, 5, 6, 6, {{"country", "O'Hara"}, {"pop", 1}, {"area", 0.25}, {"code", 2}});
        this->addBox(*src, 1, 0, 2, 1, {{"country", "日本"}, {"pop", 20}, {"area", 2.0}, {"code", 1}});
        this->addBox(*src, 8, 8, 9, 9, {{"country", "韓国"}, {"pop", 5}, {"code", 3}});
        this->addBox(*src, 20, 20, 21, 21, {{"pop", 99}, {"code", 4}});
        this->addBox(*src, 2, 0, 3, 1, {{"country", "日本"}, {"pop", 30}, {"area", 0.5}, {"code", 1}});
    }

    TDissolveParams params(const QStringList& sums = {"pop", "area"}) const
    {
        TDissolveParams p;
        p.SourceLayer = "pref";
        p.UnionField = "country";
        p.SumFields = sums;
        p.ResultName = "RESULT";
        return p;
    }
};
