#include "tools/overlay/DissolveFrm.h"

#include "OverlayToolFixture.h"

#include "platform/widgets/TCheckListBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

// The layers of the dissolve's tests, on a map alone (DissolveTest, the logic) or on
// the main viewer's map (DissolveFormTest, the dialog and the busy display).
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
using DissolveTest = DissolveCase<OverlayLogicFixture>;
using DissolveFormTest = DissolveCase<OverlayToolFixture>;

} // namespace

TEST_F(DissolveTest, GroupsByValueWithSumsAndCountsTheNullValue)
{
    ASSERT_TRUE(runLogic<TDissolveLogic>(params()));
    // Four distinct values; the NULL one gives no shape.
    EXPECT_EQ(run.Texts(), QStringList{"4 シェープファイルを作成しました."});
    TGIS_LayerVector* out = vectorLayer("RESULT");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), (QStringList{"country", "pop", "area"}));
    EXPECT_EQ(out->FieldInfo(2).FieldType, TGIS_FieldType::Float);
    EXPECT_EQ(out->FieldInfo(2).Decimals, 4);
    QStringList rows;
    for (TGIS_Shape* s : out->Loop())
        rows << QStringLiteral("%1,%2,%3,%4,%5")
                    .arg(s->GetFieldAsText("country"), s->GetFieldAsText("pop"), s->GetFieldAsText("area"))
                    .arg(s->Area())
                    .arg(s->GetNumParts());
    EXPECT_EQ(rows, (QStringList{"日本,60,4,3,1", "O'Hara,1,0.25,1,1", "韓国,5,0,1,1"}));
}

TEST_F(DissolveTest, NumericUnionFieldAndNoSums)
{
    TDissolveParams p = params({});
    p.UnionField = "code";
    p.ResultName = "  by code ";
    ASSERT_TRUE(runLogic<TDissolveLogic>(p));
    EXPECT_EQ(run.Texts(), QStringList{"4 シェープファイルを作成しました."});
    TGIS_LayerVector* out = vectorLayer("by code");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), QStringList{"code"});
    QStringList codes;
    for (TGIS_Shape* s : out->Loop())
        codes << s->GetFieldAsText("code");
    EXPECT_EQ(codes, (QStringList{"1", "2", "3", "4"}));
}

TEST_F(DissolveTest, ChecksAndTheBlankName)
{
    addLayer("RESULT", TGIS_ShapeType::Polygon);
    struct Case {
        const char* what;
        TDissolveParams p;
        QString message;
    };
    TDissolveParams sameField = params({"pop", "country"});
    TDissolveParams exists = params();
    // Blank means "RESULT", which exists: refused before any work.
    TDissolveParams blank = params();
    blank.ResultName = "   ";
    TDissolveParams noLayer = params();
    noLayer.SourceLayer = "nothing";
    const std::vector<Case> cases = {
        {"sum field is the union field", sameField, "合計するフィールドとユニオンフィールドの指定が同じです"},
        {"existing name", exists, "結果レイヤーは既に存在しています"},
        {"blank name with RESULT present", blank, "結果レイヤーは既に存在しています"},
        {"no source layer", noLayer, "先に対象のレイヤーを選択してください"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(runLogic<TDissolveLogic>(c.p));
        EXPECT_EQ(run.Texts(), QStringList{c.message});
        EXPECT_EQ(layersNamed("RESULT"), 1);
    }
    map.Delete("RESULT");
    TDissolveParams again = params();
    again.ResultName = "";
    EXPECT_TRUE(runLogic<TDissolveLogic>(again));
    EXPECT_TRUE(vectorLayer("RESULT"));
}

TEST_F(DissolveTest, AllCoresEqualOneThread)
{
    TGIS_LayerVector* grid = addLayer("grid", TGIS_ShapeType::Polygon, {{"g", TGIS_FieldType::Number}});
    for (int k = 0; k < 900; ++k) {
        const double x = (k % 30) * 1.0, y = (k / 30) * 1.0;
        addBox(*grid, x, y, x + 1.2, y + 1.2, {{"g", (k * 7) % 13}});
    }
    TDissolveParams p;
    p.SourceLayer = "grid";
    p.UnionField = "g";
    p.ResultName = "one";
    p.Threads = 1;
    ASSERT_TRUE(runLogic<TDissolveLogic>(p));
    p.ResultName = "all";
    p.Threads = 8;
    ASSERT_TRUE(runLogic<TDissolveLogic>(p));
    TGIS_LayerVector* one = vectorLayer("one");
    TGIS_LayerVector* all = vectorLayer("all");
    ASSERT_EQ(shapeCount(*one), 13);
    ASSERT_EQ(shapeCount(*all), 13);
    for (TGIS_Uid uid = 1; uid <= 13; ++uid) {
        const TGIS_Shape* a = one->GetShape(uid);
        const TGIS_Shape* b = all->GetShape(uid);
        ASSERT_EQ(a->GetFieldAsText("g"), b->GetFieldAsText("g"));
        ASSERT_EQ(a->GetNumPoints(), b->GetNumPoints());
        for (int i = 0; i < a->GetNumPoints(); ++i)
            ASSERT_EQ(a->GetPoint(0, i), b->GetPoint(0, i));
    }
}

TEST_F(DissolveFormTest, DialogTakesTheLegendLayerAndRuns)
{
    link.legendLayer = "pref";
    src->SetCaption("都道府県");
    TfrmDissolve form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "ディゾルブ（値で統合）");
    EXPECT_EQ(form.lblSource->text(), "都道府県 [pref]");
    EXPECT_EQ(form.cbUnionField->currentText(), "country");
    EXPECT_EQ(form.clbFieldsToSum->items(), (QStringList{"pop", "area", "code"}));
    EXPECT_EQ(form.edtResultLayer->text(), "RESULT");
    form.clbFieldsToSum->setChecked(0, true);
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"4 シェープファイルを作成しました."});
    TGIS_LayerVector* out = vectorLayer("RESULT");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), (QStringList{"country", "pop"}));
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_EQ(form.ProgressBar2->value(), 0);
    // Each bar says which pass it shows.
    EXPECT_TRUE(form.ProgressBar1->isTextVisible());
    EXPECT_TRUE(form.ProgressBar1->format().startsWith("値の収集")) << form.ProgressBar1->format().toStdString();
    EXPECT_TRUE(form.ProgressBar2->format().startsWith("図形の統合")) << form.ProgressBar2->format().toStdString();
    form.ProgressBar1->setRange(0, 4);
    form.ProgressBar1->setValue(2);
    EXPECT_EQ(form.ProgressBar1->text(), "値の収集 50%");
}

TEST_F(DissolveFormTest, EscDuringTheRunAddsNothing)
{
    QObject::connect(&viewer, &TGIS_ViewerWnd::Busy, &viewer, [this](qint64 pos, qint64) {
        if (pos >= 0)
            QTest::keyClick(&viewer, Qt::Key_Escape);
    });
    EXPECT_FALSE(runLogic<TDissolveLogic>(params()));
    EXPECT_FALSE(viewer.Get("RESULT"));
    EXPECT_TRUE(run.Texts().isEmpty());
    EXPECT_TRUE(fake.texts().isEmpty());
    EXPECT_FALSE(viewer.IsBusy());
}
