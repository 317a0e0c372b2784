// The twist check's run on a map alone: one layer at a time or merged, the
// skipped layers' warnings, the error shapes and the report file.
#include "tools/checks/CheckTwistFixture.h"

#include "kernel/GisParams.h"
#include "support/TestSupport.h"

#include <QDir>

namespace {

using CheckTwistLogicTest = CheckTwistFixture<OverlayLogicFixture>;

} // namespace

TEST_F(CheckTwistLogicTest, OneLayerAtATimeWithAReusedErrorLayer)
{
    TCheckTwistParams p = params({"parcels", "roads"});
    p.FillColor = Qt::red;
    TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Lines, (QStringList{"10.0000000000,10.0000000000,1,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "15.0000000000,5.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "5.0000000000,5.0000000000,2,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "10.0000000000,10.0000000000,2,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "100.2500000000,100.2500000000,1,0.25m2,微小ポリゴンが存在"}));
    TGIS_LayerVector* errors = vectorLayer("_twistPolygon");
    ASSERT_TRUE(errors);
    EXPECT_EQ(shapeCount(*errors), 5);
    EXPECT_EQ(errors->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));

    // Again with other colours: old shapes go, the style stays.
    p.FillColor = Qt::blue;
    p.Layers = {"roads", "_twistPolygon"}; // the error layer is passed over
    r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Lines.size(), 1);
    EXPECT_EQ(shapeCount(*errors), 1);
    EXPECT_EQ(errors->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST_F(CheckTwistLogicTest, FailedLayersAreToldAndSkipped)
{
    TCheckTwistParams p = params({"nosuch", "roads"});
    TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Issues, (TGIS_RunIssues{{TGIS_RunSeverity::Warning, kTwistLayerFailed}}));
    EXPECT_EQ(r.Lines.size(), 1); // roads still checked
    EXPECT_TRUE(r.Completed);

    p.Layers = {"parcels", "roads"};
    p.SmallArea = QStringLiteral("abc");
    r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Texts(), (QStringList{kTwistLayerFailed, kTwistLayerFailed}));
    EXPECT_TRUE(r.Lines.isEmpty());

    // The merged run is guarded the same way and leaves nothing behind.
    p.Mode = 1;
    r = RunCheckTwistChecks(map, p, feedback);
    EXPECT_EQ(r.Texts(), QStringList{kTwistLayerFailed});
    EXPECT_EQ(layersNamed("_CHECKTWISTALL"), 0);
    // The run shows no box itself.
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST_F(CheckTwistLogicTest, MergedRunComparesAcrossLayersWithSourceUids)
{
    TGIS_LayerVector* other = addLayer("other", TGIS_ShapeType::Polygon);
    addShape(*other, TGIS_ShapeType::Arc, {{{-5, 5}, {20, 5}}}); // lines are not merged
    addBox(*other, 8, -20, 9, -10);
    addBox(*other, 8, -5, 9, 2); // 3: crosses parcels 1
    TCheckTwistParams p = params({"other", "parcels"});
    p.Mode = 1;
    p.SmallAreaOn = false;
    const TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
    // parcels 1 meets other 3 first (UID order in the merged layer) and stops there.
    EXPECT_EQ(r.Lines, (QStringList{"9.0000000000,2.0000000000,3,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "10.0000000000,0.0000000000,3,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "9.0000000000,2.0000000000,1,自ポリゴン形成線が他ポリゴン形成線と交差",
                                     "5.0000000000,5.0000000000,2,ポリゴン形成頂点が他のポリゴン内に存在",
                                     "10.0000000000,10.0000000000,2,自ポリゴン形成線が他ポリゴン形成線と交差"}))
        << r.Lines.join('\n').toStdString();
    EXPECT_EQ(layersNamed("_CHECKTWISTALL"), 0);
}

TEST_F(CheckTwistLogicTest, ReportIsCp932WithCrLf)
{
    const QString path = dir.filePath("report.txt");
    ASSERT_TRUE(WriteCheckTwistReport(path, {"1.0000000000,2.0000000000,3,頂点が重複", "ポリゴンの始終点が不一致"}));
    EXPECT_EQ(testsupport::readFile(path).toHex(),
              QByteArray("1.0000000000,2.0000000000,3,").toHex() + "92b8935f82aa8f6495a1" + "0d0a" +
                  "837c838a8353839382cc8e6e8f49935f82aa957388ea9276" + "0d0a");
    EXPECT_FALSE(WriteCheckTwistReport(dir.filePath("no/such/folder/r.txt"), {"x"}));
    EXPECT_EQ(CheckTwistReportPath(), QDir(dir.path()).filePath("_checktwist_error.txt"));
    EXPECT_EQ(CheckTwistDoneText(125400), QStringLiteral("処理完了. (2 分 5 秒 )"));
}

// Each error shape names the shape it was found on (layer and UID) and carries
// that shape's fields, in either run mode.
TEST_F(CheckTwistLogicTest, ErrorShapesCarryTheCheckedShapesLayerUidAndFields)
{
    TGIS_LayerVector* lots = addLayer("lots", TGIS_ShapeType::Polygon, {{"CHIBAN", TGIS_FieldType::String}});
    addBox(*lots, 200, 200, 210, 210, {{"CHIBAN", "1-1"}});
    addBox(*lots, 300, 300, 300.5, 300.5, {{"CHIBAN", "2-7"}}); // 2: small area
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TCheckTwistParams p = params({"roads", "lots"});
        p.Mode = mode;
        const TCheckTwistResult r = RunCheckTwistChecks(map, p, feedback);
        ASSERT_EQ(r.Lines.size(), 2) << r.Lines.join('\n').toStdString();
        TGIS_LayerVector* errors = vectorLayer("_twistPolygon");
        ASSERT_TRUE(errors);
        QStringList found;
        for (TGIS_Shape* s : errors->Loop(errors->Extent()))
            found << QStringLiteral("%1 %2 %3").arg(s->GetFieldAsText(kTwistLayerField), s->GetFieldAsText(kTwistUidField),
                                                    s->GetFieldAsText(QStringLiteral("CHIBAN")));
        EXPECT_EQ(found, (QStringList{"roads 1 ", "lots 2 2-7"}));
    }
}
