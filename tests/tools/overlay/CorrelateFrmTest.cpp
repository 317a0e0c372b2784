#include "tools/overlay/CorrelateFrm.h"

#include "CorrelateCase.h"
#include "OverlayToolFixture.h"

#include "data/users/UserAuth.h"
#include "platform/widgets/TRadioGroup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

namespace {

using CorrelateFormTest = CorrelateCase<OverlayToolFixture>;

} // namespace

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

// The targets' bar is set to their number while the sources' bar moves a
// hundred polygons at a time as the pairing goes (250 polygons: to 100, to
// 200, never to a count between); both are cleared then.
TEST_F(CorrelateFormTest, TheBarsFollowThePairing)
{
    for (int k = 0; k < 246; ++k)
        addBox(*parcels, 100 + k * 2, 0, 101 + k * 2, 1, {{"chiban", QString::number(k)}, {"no", 10 + k}});
    TfrmCorrelate form;
    form.show();
    form.cmbInLayer->setCurrentText("parcels");
    form.cmbField->setCurrentText("chiban");
    form.cmbOutLayer->setCurrentText("labels");
    OverlayBarLog bars({form.ProgressBar1, form.ProgressBar2});
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    ASSERT_EQ(fake.texts(), QStringList{"処理完了"});
    EXPECT_EQ(bars.steps(), "100/250 0/5 | 200/250 0/5 | 0/1 0/5");
    // Empty at the end: a range of 0 to 0 would show the busy animation.
    EXPECT_EQ(bars.now(), "0/1 0/1");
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

// Restoring the minimised dialog is no new showing: the chosen layers and field stay.
TEST_F(CorrelateFormTest, RestoringTheMinimisedDialogKeepsTheChoices)
{
    TfrmCorrelate form;
    form.show();
    form.cmbInLayer->setCurrentText("labels");
    form.cmbField->setCurrentText("chiban");
    form.cmbOutLayer->setCurrentText("parcels");
    form.cmbInLayer->setCurrentText("parcels");
    form.cmbField->setCurrentText("no");
    form.cmbOutLayer->setCurrentText("labels");
    form.showMinimized();
    QCoreApplication::processEvents();
    form.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.cmbInLayer->currentText(), "parcels");
    EXPECT_EQ(form.cmbField->currentText(), "no");
    EXPECT_EQ(form.cmbOutLayer->currentText(), "labels");
}
