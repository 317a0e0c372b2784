// The polygon generation run in a map with no viewer and no widget header: a
// source layer in another coordinate system is brought into the output's.
#include "tools/ToolLogicFixture.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisShape.h"
#include "tools/derive/PolygonGenerationLogic.h"

namespace {

using PolygonGenerationLogicTest = ToolLogicFixture;

// The map is in a plane system in metres and the source layer in degrees, so the area of the
// written polygon shows whether the coordinates were converted before the polygon was made.
TEST_F(PolygonGenerationLogicTest, SourceInAnotherSystemIsBroughtIntoTheOutputSystem)
{
    map.SetCS(TGIS_CSFactory::ByEPSG(6677));
    TGIS_LayerVector* geo = addLayer(QStringLiteral("geo"), TGIS_ShapeType::Polygon);
    // The layer's own system differs from the map's; its points below are X = longitude, Y =
    // latitude.
    geo->SetCS(TGIS_CSFactory::ByEPSG(6668));
    TGIS_Shape* s = geo->CreateShape(TGIS_ShapeType::Polygon);
    s->AddPart();
    for (const TGIS_Point& p : {TGIS_Point{139.70, 35.60}, TGIS_Point{139.70, 35.61}, TGIS_Point{139.71, 35.61},
                                TGIS_Point{139.71, 35.60}, TGIS_Point{139.70, 35.60}})
        s->AddPoint(p);
    geo->RecalcExtent();

    TCreatePolygonRequest request;
    request.LayerNames = {QStringLiteral("geo")};
    const TCreatePolygonResult result = CreatePolygonsFromLines(map, request, quiet);
    ASSERT_TRUE(result.Completed) << result.Texts().join('\n').toStdString();
    ASSERT_EQ(result.Polygons, 1);
    // About 906 m by 1112 m in plane rectangular zone IX.
    const double area = result.Layer->GetShape(1)->Area();
    // 906 m by 1112 m is about 1.007e6 square metres. Unconverted degrees would give 0.01 x 0.01 =
    // 0.0001, far below the lower bound.
    EXPECT_GT(area, 0.9e6);
    EXPECT_LT(area, 1.1e6);
    EXPECT_TRUE(messages.texts().isEmpty()) << "the run shows no box";
}

} // namespace

namespace {

// The status texts of a run, in order.
struct StageLog : TGIS_Feedback {
    QStringList texts;

protected:
    // Keeps every stage text in the order received, so a test can compare the whole sequence
    // instead of looking for single messages.
    void OnBeginStage(const QString& text) override { texts << text; }
};

// Adds one closed arc around a 10 by 10 square, which gives exactly one polygon per run. The layer
// name must stay "lines", because the requests and the expected status texts of the tests below
// use it.
TGIS_LayerVector* addSquareLines(ToolLogicFixture& f)
{
    TGIS_LayerVector* lines = f.addLayer(QStringLiteral("lines"), TGIS_ShapeType::Arc);
    TGIS_Shape* s = lines->CreateShape(TGIS_ShapeType::Arc);
    s->AddPart();
    for (const TGIS_Point& p : {TGIS_Point{0, 0}, TGIS_Point{0, 10}, TGIS_Point{10, 10}, TGIS_Point{10, 0},
                                TGIS_Point{0, 0}})
        s->AddPoint(p);
    lines->RecalcExtent();
    return lines;
}

TEST_F(PolygonGenerationLogicTest, TheRunTellsEachStepAndTheFreeingOfItsNodes)
{
    addSquareLines(*this);
    TCreatePolygonRequest request;
    request.LayerNames = {QStringLiteral("lines")};
    StageLog log;
    const TCreatePolygonResult result = CreatePolygonsFromLines(map, request, log);
    ASSERT_TRUE(result.Completed) << result.Texts().join('\n').toStdString();
    // The lists are compared whole, so an extra, missing or reordered stage fails. The first two
    // texts start with the source layer's name, the third with the output layer's default name,
    // since the request sets none.
    EXPECT_EQ(log.texts, (QStringList{QStringLiteral("lines線頂点を取得中..."),
                                      QStringLiteral("lines頂点インデック参照ブースターを作成中..."),
                                      QStringLiteral("_polygonsにポリゴンを作成しています..."),
                                      QStringLiteral("ラインノードのメモリを解放中..."),
                                      QStringLiteral("ポリゴンノードのメモリを解放中..."),
                                      QStringLiteral("ホールノードのメモリを解放中...")}));
}

TEST_F(PolygonGenerationLogicTest, ATickedOutputLayerGivesItsEdgesAsTheOtherLayersDo)
{
    addSquareLines(*this);
    TCreatePolygonRequest request;
    request.LayerNames = {QStringLiteral("lines")};
    // This run has to come first: it creates the "_polygons" layer that the next request names as
    // its source.
    ASSERT_EQ(CreatePolygonsFromLines(map, request, quiet).Polygons, 1);
    // The output layer ticked alone: its square's edges make one more square beside the first.
    request.LayerNames = {QStringLiteral("_polygons")};
    const TCreatePolygonResult again = CreatePolygonsFromLines(map, request, quiet);
    ASSERT_TRUE(again.Completed) << again.Texts().join('\n').toStdString();
    // Polygons counts this run alone, while the last uid counts both runs: 1 + 1 = 2.
    EXPECT_EQ(again.Polygons, 1);
    EXPECT_EQ(again.Layer->GetLastUid(), 2);
}

} // namespace
