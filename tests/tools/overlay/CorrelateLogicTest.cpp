/*
 * Runs the association of polygons with points on a map alone and checks which label takes which
 * parcel's value. CorrelateCase's SetUp gives the labels the value "old", so a label that took
 * nothing can be told from one that did. The tests go through runLogic, except where the status
 * texts are wanted, and then read the labels and the messages in run. Several runs in one test
 * work on the same labels, so earlier values stay unless a run writes over them.
 */
#include "tools/overlay/CorrelateLogic.h"

#include "CorrelateCase.h"
#include "OverlayLogicFixture.h"

#include "data/users/UserAuth.h"

namespace {

using CorrelateTest = CorrelateCase<OverlayLogicFixture>;

} // namespace

TEST_F(CorrelateTest, SmallPolygonsChooseFirstAndEachPointTakesOneValue)
{
    QStringList status;
    // Built by hand because onStatus has to be set before Run starts.
    TCorrelateLogic logic(map, feedback);
    logic.onStatus = [&](const QString& t) { status << t; };
    run = logic.Run(params());
    ASSERT_TRUE(run.Completed);
    EXPECT_EQ(run.Texts(), QStringList{"処理完了"});
    // The small polygon's point takes its value; the large one gives its value
    // to its other point; of two points in one polygon only the first; a point
    // on an outline is not inside.
    EXPECT_EQ(values("chiban"), (QStringList{"1-2", "1-1", "2", "old", "old"}));
    ASSERT_EQ(status.size(), 5);
    EXPECT_EQ(status[0], "parcelsを読み込み中...");
    EXPECT_EQ(status[1], "labelsを読み込み中...");
    EXPECT_EQ(status[2], "処理順のためのソート中...");
    EXPECT_EQ(status[3], "関連付けをしています...");
    // The seconds vary from run to run, so the text is compared up to the minutes.
    EXPECT_TRUE(status[4].startsWith("処理完了. (0 分 ")) << status[4].toStdString();
}

TEST_F(CorrelateTest, MissingFieldIsCreatedByTheSourceType)
{
    ASSERT_TRUE(runLogic<TCorrelateLogic>(params("no")));
    const int f = labels->FindField("no");
    ASSERT_GE(f, 0);
    EXPECT_EQ(labels->FieldInfo(f).FieldType, TGIS_FieldType::Number);
    EXPECT_EQ(labels->FieldInfo(f).Width, 10);
    // The two labels that no parcel chose stay empty in the new field, where an existing field
    // would have kept its old value.
    EXPECT_EQ(values("no"), (QStringList{"2", "1", "3", "", ""}));
}

TEST_F(CorrelateTest, QueryLinesAndTheEdgeCasesOfTheRun)
{
    // Only the large polygon by the query: it takes the first point.
    TCorrelateParams q = params();
    q.Query = "no = 1";
    ASSERT_TRUE(runLogic<TCorrelateLogic>(q));
    // The large polygon holds both (2,2) and (8,8) but gives its value once, to the first; with
    // the small polygon filtered out, (2,2) is free for it.
    EXPECT_EQ(values("chiban"), (QStringList{"1-1", "old", "old", "old", "old"}));

    TGIS_LayerVector* lines = addLayer("lines", TGIS_ShapeType::Arc, {{"chiban", TGIS_FieldType::String}});
    // This line passes through (2,2) and (8,8), so it would show up in the values if lines were
    // taken as sources. They are skipped, and the run still completes.
    addShape(*lines, TGIS_ShapeType::Arc, {{{-1, -1}, {60, 60}}}, {{"chiban", "line"}});
    struct Case {
        const char* what;
        TCorrelateParams p;
        QStringList messages;
    };
    TCorrelateParams lineSource = params();
    lineSource.SourceLayer = "lines";
    TCorrelateParams reverse = params();
    reverse.Direction = 1;
    TCorrelateParams noTarget = params();
    noTarget.TargetLayer = "nothing";
    TCorrelateParams noSource = params();
    noSource.SourceLayer.clear();
    TCorrelateParams badQuery = params();
    badQuery.Query = "no = = 1";
    const std::vector<Case> cases = {
        {"line source", lineSource, {"処理完了"}},
        {"other direction", reverse, {"重心からポリゴンの処理はまだ開発中..."}},
        {"no target", noTarget, {"対象のレイヤーとフィールドを正しく選択してください"}},
        {"no source", noSource, {"対象のレイヤーとフィールドを正しく選択してください"}},
        {"field in neither layer", params("nothing"), {"指定したフィールドがレイヤー内にありません", "処理完了"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The result is not checked here, as some of these runs complete and others stop; the
        // messages tell them apart.
        runLogic<TCorrelateLogic>(c.p);
        EXPECT_EQ(run.Texts(), c.messages);
        // These are still the values written by the query run above, so any write by a case would
        // show.
        EXPECT_EQ(values("chiban"), (QStringList{"1-1", "old", "old", "old", "old"}));
    }
    EXPECT_FALSE(runLogic<TCorrelateLogic>(badQuery));
    ASSERT_EQ(run.Texts().size(), 1);
    // The field that neither layer has must not be created on the labels on the way to its
    // message.
    EXPECT_EQ(labels->FindField("nothing"), -1);
}

TEST_F(CorrelateTest, WithoutTheAttributeRightNothingChanges)
{
    // A login still pending refuses every right.
    BeginLoginSession("/nonexistent/users.sqlite");
    EXPECT_FALSE(runLogic<TCorrelateLogic>(params("no")));
    // The login session outlives the test, so it is reset before the first ASSERT, which would
    // leave the test early on a failure.
    ResetLoginSession();
    ASSERT_FALSE(run.Texts().isEmpty());
    EXPECT_TRUE(run.Texts().front().startsWith("このレイヤーを編集する権限がありません"));
    EXPECT_EQ(run.Issues.front().Severity, TGIS_RunSeverity::Warning);
    // With the right granted, this run would have created the field, so its absence shows that the
    // check comes before any change.
    EXPECT_EQ(labels->FindField("no"), -1);
    EXPECT_EQ(values("chiban"), (QStringList{"old", "old", "old", "old", "old"}));
}

TEST_F(CorrelateTest, TargetInAnotherSystemPairsWhereItLies)
{
    ASSERT_TRUE(parcels->SetCSByEPSG(4326));
    TGIS_LayerVector* utm = addLayer("utm", TGIS_ShapeType::Point, {{"chiban", TGIS_FieldType::String}});
    // EPSG 32654 is UTM zone 54 north, in metres, with its central meridian at 141 degrees east.
    ASSERT_TRUE(utm->SetCSByEPSG(32654));
    TGIS_LayerVector* geo = addLayer("geo", TGIS_ShapeType::Polygon, {{"chiban", TGIS_FieldType::String}});
    ASSERT_TRUE(geo->SetCSByEPSG(4326));
    addBox(*geo, 140.9, 35.2, 141.1, 35.3, {{"chiban", "ok"}});
    // 500 m east of the central meridian, roughly 141.005 E, 35.25 N, and so inside the box given
    // in degrees. Compared as bare numbers the two would lie far apart, so "ok" shows that the
    // coordinates were converted.
    addShape(*utm, TGIS_ShapeType::Point, {{{500500, 3900500}}});
    TCorrelateParams p = params();
    p.SourceLayer = "geo";
    p.TargetLayer = "utm";
    ASSERT_TRUE(runLogic<TCorrelateLogic>(p));
    EXPECT_EQ(utm->GetShape(1)->GetFieldAsText("chiban"), "ok");
}
