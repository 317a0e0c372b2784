// The polygon generation window over layers of the main viewer: its refusals,
// a run with the golden warning file, a second run adding to the output layer,
// and lots and dividers. The run on a map alone is in
// PolygonGenerationLogicTest.cpp.
#include "tools/input/InputToolsSupport.h"

#include "platform/TextCodec.h"
#include "shared/FormRegistry.h"
#include "shared/brevantLib.h"
#include "tools/ToolForms.h"
#include "tools/derive/PolygonGenerationFrm.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

namespace {

struct PolygonGenerationFrmTest : InputToolFixture {
    TGIS_LayerVector* lines = nullptr;
    TGIS_LayerVector* parcels = nullptr;

    void SetUp() override
    {
        InputToolFixture::SetUp();
        lines = addLayer("lines", TGIS_ShapeType::Arc);
        parcels = addLayer("parcels", TGIS_ShapeType::Polygon);
        // A square of lines with a dangle, and a polygon beside it sharing its edge.
        addShape(*lines, TGIS_ShapeType::Arc, {{0, 0}, {0, 10}, {10, 10}});
        addShape(*lines, TGIS_ShapeType::Arc, {{10, 10}, {10, 0}, {0, 0}});
        addShape(*lines, TGIS_ShapeType::Arc, {{10, 10}, {12.5, 12.25}});
        addShape(*parcels, TGIS_ShapeType::Polygon, {{10, 0}, {10, 10}, {20, 10}, {20, 0}, {10, 0}});
    }
    static void addShape(TGIS_LayerVector& layer, TGIS_ShapeType type, std::initializer_list<TGIS_Point> pts)
    {
        TGIS_Shape* s = layer.CreateShape(type);
        s->AddPart();
        for (const TGIS_Point& p : pts)
            s->AddPoint(p);
        layer.RecalcExtent();
    }
    static void tick(TfrmCreatePolygon& form, const QString& text)
    {
        for (QTreeWidgetItemIterator it(form.tvLayer); *it; ++it)
            if ((*it)->text(0) == text)
                (*it)->setCheckState(0, Qt::Checked);
    }
};

TEST_F(PolygonGenerationFrmTest, RefusesWithoutOutputNameOrTickedLayer)
{
    TfrmCreatePolygon form;
    form.show();
    ASSERT_EQ(form.tvLayer->topLevelItemCount(), 2);
    form.bbtnStart->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("対象のレイヤーを指定してください")});
    tick(form, "lines");
    form.editOutLayerName->clear();
    messages.clear();
    form.bbtnStart->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("出力レイヤー名を指定してください")});
    TGIS_LayerVector* out = nullptr;
    EXPECT_LT(FindVectorLayer(out, *gis, "_polygons"), 0);
}

TEST_F(PolygonGenerationFrmTest, RunWritesPolygonsAndTheWarningFileAndASecondRunAdds)
{
    TfrmCreatePolygon form;
    form.show();
    form.bbtnCheckOnAll->click();
    messages.answer(platform::MsgButton::No);
    form.bbtnStart->click();
    EXPECT_TRUE(form.bbtnStart->isEnabled());
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("1 件のワーニングエラーがあります\r確認しますか？")});

    TGIS_LayerVector* out = nullptr;
    ASSERT_GE(FindVectorLayer(out, *gis, "_polygons"), 0);
    ASSERT_EQ(out->GetLastUid(), 2);
    EXPECT_NEAR(out->GetShape(1)->Area(), 100, 1e-9);
    EXPECT_NEAR(out->GetShape(2)->Area(), 100, 1e-9);
    EXPECT_EQ(out->GetShape(1)->ShapeType(), TGIS_ShapeType::Polygon);

    QFile file(dir.filePath("_polcreate_error.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), platform::encodeCp932(QStringLiteral(
                                  "10.000,10.000,12.500,12.250,接続先が不明なものがありましたのでパスしました。\r\n")));
    file.close();

    // Second run: the shapes are added, the style is not set again.
    out->SetTransparency(77);
    messages.answer(platform::MsgButton::No);
    form.bbtnStart->click();
    EXPECT_EQ(out->GetLastUid(), 4);
    EXPECT_EQ(out->Transparency(), 77);
}

TEST_F(PolygonGenerationFrmTest, LotsWithAVertexOnOneSideAndAMidLineDividerGiveTheirOwnPolygons)
{
    // Two lots whose common edge has a vertex at (140,50) on the left lot's
    // outline only (40 m and 45 m by 100 m), and a 40 m x 20 m frame drawn
    // with its corners only, halved by a divider ending on its long sides.
    TGIS_LayerVector* lots = addLayer("lots", TGIS_ShapeType::Polygon);
    addShape(*lots, TGIS_ShapeType::Polygon, {{100, 0}, {100, 100}, {140, 100}, {140, 50}, {140, 0}, {100, 0}});
    addShape(*lots, TGIS_ShapeType::Polygon, {{140, 0}, {140, 100}, {185, 100}, {185, 0}, {140, 0}});
    TGIS_LayerVector* cells = addLayer("cells", TGIS_ShapeType::Arc);
    addShape(*cells, TGIS_ShapeType::Arc, {{0, 200}, {0, 220}, {40, 220}, {40, 200}, {0, 200}});
    addShape(*cells, TGIS_ShapeType::Arc, {{20, 200}, {20, 220}});

    TfrmCreatePolygon form;
    form.show();
    tick(form, "lots");
    tick(form, "cells");
    form.bbtnStart->click();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("処理完了.")});

    TGIS_LayerVector* out = nullptr;
    ASSERT_GE(FindVectorLayer(out, *gis, "_polygons"), 0);
    ASSERT_EQ(out->GetLastUid(), 4);
    const double areas[] = {400, 400, 4000, 4500};
    for (int uid = 1; uid <= 4; ++uid)
        EXPECT_NEAR(out->GetShape(uid)->Area(), areas[uid - 1], 1e-9) << uid;
    // The finished run leaves the bar full, not at its start.
    EXPECT_GT(form.ProgressBar1->maximum(), 0);
    EXPECT_EQ(form.ProgressBar1->value(), form.ProgressBar1->maximum());
}

TEST_F(PolygonGenerationFrmTest, RegisteredUnderItsFormName)
{
    RegisterToolForms();
    QWidget* w = CreateRegisteredForm("frmCreatePolygon", nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_NE(qobject_cast<TfrmCreatePolygon*>(w), nullptr);
    delete w;
}

} // namespace
