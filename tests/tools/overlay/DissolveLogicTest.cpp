/*
 * Runs the dissolve on a bare map with no viewer and checks the layer and the messages it leaves.
 * The six boxes of "pref" from DissolveCase are in the map before a test body begins. A run goes
 * through runLogic, which keeps the messages in run and returns whether the run completed. The
 * result is then looked up in the map by name, so a second run in the same test meets the layers
 * the first one left.
 */
#include "tools/overlay/DissolveLogic.h"

#include "DissolveCase.h"
#include "OverlayLogicFixture.h"

namespace {

using DissolveTest = DissolveCase<OverlayLogicFixture>;

} // namespace

TEST_F(DissolveTest, GroupsByValueWithSumsAndCountsTheNullValue)
{
    ASSERT_TRUE(runLogic<TDissolveLogic>(params()));
    // Four distinct values; the NULL one gives no shape.
    EXPECT_EQ(run.Texts(), QStringList{"4 シェープファイルを作成しました."});
    TGIS_LayerVector* out = vectorLayer("RESULT");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), (QStringList{"country", "pop", "area"}));
    // The sum keeps the type and decimals of its source field; addLayer gives a Float field 4
    // decimals.
    EXPECT_EQ(out->FieldInfo(2).FieldType, TGIS_FieldType::Float);
    EXPECT_EQ(out->FieldInfo(2).Decimals, 4);
    QStringList rows;
    for (TGIS_Shape* s : out->Loop())
        rows << QStringLiteral("%1,%2,%3,%4,%5")
                    .arg(s->GetFieldAsText("country"), s->GetFieldAsText("pop"), s->GetFieldAsText("area"))
                    .arg(s->Area())
                    .arg(s->GetNumParts());
    // The 日本 boxes span x 0 to 1, 1 to 2 and 2 to 3, so they merge along their shared edges into
    // one part of area 3, with pop 10 + 20 + 30 = 60 and area 1.5 + 2 + 0.5 = 4. The 韓国 box has no
    // "area" value, which adds up as 0.
    EXPECT_EQ(rows, (QStringList{"日本,60,4,3,1", "O'Hara,1,0.25,1,1", "韓国,5,0,1,1"}));
}

TEST_F(DissolveTest, NumericUnionFieldAndNoSums)
{
    TDissolveParams p = params({});
    p.UnionField = "code";
    // The spaces around the name are dropped: the layer is found below as "by code".
    p.ResultName = "  by code ";
    ASSERT_TRUE(runLogic<TDissolveLogic>(p));
    EXPECT_EQ(run.Texts(), QStringList{"4 シェープファイルを作成しました."});
    TGIS_LayerVector* out = vectorLayer("by code");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), QStringList{"code"});
    QStringList codes;
    for (TGIS_Shape* s : out->Loop())
        codes << s->GetFieldAsText("code");
    // The three 日本 boxes share code 1. The box without a country does have a code, 4, so here all
    // four values give a shape.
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
    // This case and the one without a source layer also ask for the taken name "RESULT", so their
    // messages show that those checks come before the check of the name.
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
    // With the name free again, a blank one is accepted and becomes "RESULT".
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
        // 7 and 13 share no factor, so the values run through all of 0 to 12: k = 0, 1, 2 gives 0,
        // 7, 1. Neighbouring boxes overlap by 0.2 but belong to different groups.
        addBox(*grid, x, y, x + 1.2, y + 1.2, {{"g", (k * 7) % 13}});
    }
    TDissolveParams p;
    p.SourceLayer = "grid";
    p.UnionField = "g";
    p.ResultName = "one";
    p.Threads = 1;
    ASSERT_TRUE(runLogic<TDissolveLogic>(p));
    // The second run needs a name of its own, as an existing one is refused.
    p.ResultName = "all";
    p.Threads = 8;
    ASSERT_TRUE(runLogic<TDissolveLogic>(p));
    TGIS_LayerVector* one = vectorLayer("one");
    TGIS_LayerVector* all = vectorLayer("all");
    ASSERT_EQ(shapeCount(*one), 13);
    ASSERT_EQ(shapeCount(*all), 13);
    // Shapes are paired by uid, so the groups must come out in the same order whatever the number
    // of threads.
    for (TGIS_Uid uid = 1; uid <= 13; ++uid) {
        const TGIS_Shape* a = one->GetShape(uid);
        const TGIS_Shape* b = all->GetShape(uid);
        ASSERT_EQ(a->GetFieldAsText("g"), b->GetFieldAsText("g"));
        ASSERT_EQ(a->GetNumPoints(), b->GetNumPoints());
        for (int i = 0; i < a->GetNumPoints(); ++i)
            ASSERT_EQ(a->GetPoint(0, i), b->GetPoint(0, i));
    }
}
