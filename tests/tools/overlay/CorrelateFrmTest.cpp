#include "tools/overlay/CorrelateFrm.h"

#include "OverlayToolFixture.h"

#include "data/users/UserAuth.h"
#include "platform/widgets/TRadioGroup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {

// The layers of the association's tests, on a map alone (CorrelateTest, the logic) or on
// the main viewer's map (CorrelateFormTest, the dialog and the busy display).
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
using CorrelateTest = CorrelateCase<OverlayLogicFixture>;
using CorrelateFormTest = CorrelateCase<OverlayToolFixture>;

} // namespace

TEST_F(CorrelateTest, SmallPolygonsChooseFirstAndEachPointTakesOneValue)
{
    QStringList status;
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
    EXPECT_TRUE(status[4].startsWith("処理完了. (0 分 ")) << status[4].toStdString();
}

TEST_F(CorrelateTest, MissingFieldIsCreatedByTheSourceType)
{
    ASSERT_TRUE(runLogic<TCorrelateLogic>(params("no")));
    const int f = labels->FindField("no");
    ASSERT_GE(f, 0);
    EXPECT_EQ(labels->FieldInfo(f).FieldType, TGIS_FieldType::Number);
    EXPECT_EQ(labels->FieldInfo(f).Width, 10);
    EXPECT_EQ(values("no"), (QStringList{"2", "1", "3", "", ""}));
}

TEST_F(CorrelateTest, QueryLinesAndTheEdgeCasesOfTheRun)
{
    // Only the large polygon by the query: it takes the first point.
    TCorrelateParams q = params();
    q.Query = "no = 1";
    ASSERT_TRUE(runLogic<TCorrelateLogic>(q));
    EXPECT_EQ(values("chiban"), (QStringList{"1-1", "old", "old", "old", "old"}));

    TGIS_LayerVector* lines = addLayer("lines", TGIS_ShapeType::Arc, {{"chiban", TGIS_FieldType::String}});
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
        runLogic<TCorrelateLogic>(c.p);
        EXPECT_EQ(run.Texts(), c.messages);
        EXPECT_EQ(values("chiban"), (QStringList{"1-1", "old", "old", "old", "old"}));
    }
    EXPECT_FALSE(runLogic<TCorrelateLogic>(badQuery));
    ASSERT_EQ(run.Texts().size(), 1);
    EXPECT_EQ(labels->FindField("nothing"), -1);
}

TEST_F(CorrelateTest, WithoutTheAttributeRightNothingChanges)
{
    // A login still pending refuses every right.
    BeginLoginSession("/nonexistent/users.sqlite");
    EXPECT_FALSE(runLogic<TCorrelateLogic>(params("no")));
    ResetLoginSession();
    ASSERT_FALSE(run.Texts().isEmpty());
    EXPECT_TRUE(run.Texts().front().startsWith("このレイヤーを編集する権限がありません"));
    EXPECT_EQ(run.Issues.front().Severity, TGIS_RunSeverity::Warning);
    EXPECT_EQ(labels->FindField("no"), -1);
    EXPECT_EQ(values("chiban"), (QStringList{"old", "old", "old", "old", "old"}));
}

TEST_F(CorrelateTest, TargetInAnotherSystemPairsWhereItLies)
{
    ASSERT_TRUE(parcels->SetCSByEPSG(4326));
    TGIS_LayerVector* utm = addLayer("utm", TGIS_ShapeType::Point, {{"chiban", TGIS_FieldType::String}});
    ASSERT_TRUE(utm->SetCSByEPSG(32654));
    TGIS_LayerVector* geo = addLayer("geo", TGIS_ShapeType::Polygon, {{"chiban", TGIS_FieldType::String}});
    ASSERT_TRUE(geo->SetCSByEPSG(4326));
    addBox(*geo, 140.9, 35.2, 141.1, 35.3, {{"chiban", "ok"}});
    addShape(*utm, TGIS_ShapeType::Point, {{{500500, 3900500}}});
    TCorrelateParams p = params();
    p.SourceLayer = "geo";
    p.TargetLayer = "utm";
    ASSERT_TRUE(runLogic<TCorrelateLogic>(p));
    EXPECT_EQ(utm->GetShape(1)->GetFieldAsText("chiban"), "ok");
}

TEST_F(CorrelateFormTest, DialogsFillTheirListsAndRun)
{
    TfrmCorrelate form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "関連付け");
    EXPECT_EQ(form.radiogrpShoriType->itemIndex(), 0);
    form.cmbInLayer->setCurrentText("parcels");
    EXPECT_EQ(form.cmbField->count(), 2);
    form.cmbField->setCurrentText("chiban");
    form.cmbOutLayer->setCurrentText("labels");
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"処理完了"});
    EXPECT_TRUE(form.StatusBar1->currentMessage().startsWith("処理完了. ("));
    EXPECT_EQ(values("chiban"), (QStringList{"1-2", "1-1", "2", "old", "old"}));

}

// "属性を関連付け": every label takes the number of the parcel it lies in (the
// smallest of overlapping parcels, a point on an outline counting as in it),
// with the field made on the labels, step texts and a closing message.
TEST_F(CorrelateFormTest, AddRelatedGivesEveryShapeTheValueOfTheShapeItLiesIn)
{
    TfrmAddRelated related;
    related.show();
    EXPECT_EQ(related.windowTitle(), "属性を関連付け");
    ASSERT_GE(related.cmbTargetLayerForExtent->findText("parcels"), 0);
    related.cmbTargetLayerForExtent->setCurrentText("parcels");
    EXPECT_GE(related.ComboBox1->findText("no"), 0) << "the source's fields";
    related.ComboBox1->setCurrentText("no");
    related.ComboBox2->setCurrentText("labels");
    fake.clear();
    QTest::mouseClick(related.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"処理完了\r5 / 5 件の図形に「no」を付けました"});
    EXPECT_TRUE(related.StatusBar1->currentMessage().startsWith("処理完了. ("));
    ASSERT_GE(labels->FindField("no"), 0);
    EXPECT_EQ(values("no"), (QStringList{"2", "1", "3", "3", "4"}));

    // From points: the nearest one's value.
    TGIS_LayerVector* lots = addLayer("lots", TGIS_ShapeType::Polygon, {{"near", TGIS_FieldType::String}});
    addBox(*lots, 0, 0, 4, 4);
    addBox(*lots, 30, 0, 34, 4);
    TAddRelatedParams p;
    p.SourceLayer = "labels";
    p.Field = "chiban";
    p.TargetLayer = "lots";
    run = {};
    EXPECT_EQ(AddRelatedAttributes(map, p, busy, run), 2);
    EXPECT_TRUE(run.Completed);
    EXPECT_EQ(lots->GetShape(1)->GetFieldAsText("chiban"), "old");

    // The same layer on both sides, or a field the source lacks: said, nothing written.
    fake.clear();
    run = {};
    p.TargetLayer = "labels";
    EXPECT_EQ(AddRelatedAttributes(map, p, busy, run), -1);
    p.TargetLayer = "lots";
    p.Field = "nosuch";
    EXPECT_EQ(AddRelatedAttributes(map, p, busy, run), -1);
    EXPECT_FALSE(run.Completed);
    EXPECT_TRUE(fake.texts().isEmpty());
    EXPECT_EQ(run.Texts(), (QStringList{"取得元とコピー先には別のレイヤーを選択してください",
                                        "指定したフィールドがレイヤー内にありません"}));
}
