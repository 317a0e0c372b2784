// Hachures: point arrays in, strokes out; and the window over the main viewer.
#include "tools/input/InputToolsSupport.h"

#include "shared/brevantLib.h"
#include "tools/derive/SlopeHachureFrm.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// Checks hachure strokes first as pure geometry, then through the window. The geometry tests pass
// a top and a bottom line as point arrays and compare the strokes' ends, including the case where
// the top line must be walked backwards. The window test picks shapes as the two lines, draws
// strokes into the hachure layer and finally moves them into the layer selected in the legend. Its
// steps build on each other, so their order matters.
std::vector<TGIS_Point3D> line(std::initializer_list<TGIS_Point3D> pts)
{
    return pts;
}

TEST(Hachures, StrokesAlternateHalfAndFullTowardsTheBottomLine)
{
    int n = 0;
    // The bottom line runs parallel at Y 5, so a full stroke ends at 5 and a half one at 2.5. Even
    // indices are the half strokes.
    const auto strokes =
        GenerateHachureLines(line({{0, 0, 0}, {20, 0, 0}}), line({{-5, 5, 7}, {30, 5, 9}}), 10, &n);
    ASSERT_GE(n, 4);
    EXPECT_EQ(strokes.size(), size_t(n) + 1); // the final attempt is not counted
    for (size_t i = 0; i < size_t(n); ++i) { // the final attempt uses the last probe: slanted
        const THachure& h = strokes[i];
        EXPECT_DOUBLE_EQ(h.From.Y, 0) << i;
        EXPECT_NEAR(h.To.X, h.From.X, 1e-9) << i; // straight to the left of east: north
        EXPECT_NEAR(h.To.Y, i % 2 == 0 ? 2.5 : 5.0, 1e-9) << i;
    }
    // The segment's vertices have Z 7 and 9. Interpolating at X 1 would give about 7.34, so the
    // exact 9 shows that the vertex value is taken unchanged.
    EXPECT_DOUBLE_EQ(strokes[1].To.Z, 9); // Z of the crossed segment's later vertex
    // First stroke from the start, the next from the position one step on.
    EXPECT_DOUBLE_EQ(strokes[0].From.X, 0);
    EXPECT_DOUBLE_EQ(strokes[1].From.X, 1);
    // The starts 0, 1 and 3.5 show that the steps are not of equal length.
    EXPECT_DOUBLE_EQ(strokes[2].From.X, 3.5);
}

TEST(Hachures, BottomLineOnTheRightReversesAndOutOfReachDrawsNothing)
{
    const auto top = line({{0, 0, 0}, {20, 0, 0}});
    int n = -1;
    // The generator looks only to the left of the walking direction. Going east, a bottom line at
    // Y -5 lies to the right, so not even the final attempt gives a stroke.
    EXPECT_TRUE(GenerateHachureLines(top, line({{-5, -5, 0}, {30, -5, 0}}), 10, &n).empty());
    EXPECT_EQ(n, 0);
    // This function tries the top line in reverse when the first direction finds nothing, which
    // puts the same bottom line on the left.
    const auto strokes = CreateHachureLines(top, line({{-5, -5, 0}, {30, -5, 0}}), 10);
    ASSERT_GE(strokes.size(), 4u);
    for (const THachure& h : strokes)
        EXPECT_LT(h.To.Y, 0);
    EXPECT_DOUBLE_EQ(strokes[0].From.X, 20); // walked from the other end

    // At a distance of 50 neither direction reaches the bottom line, so the result stays empty.
    EXPECT_TRUE(CreateHachureLines(top, line({{-5, 50, 0}, {30, 50, 0}}), 10).empty());
}

TEST(Hachures, TopLineShorterThanOneStepGetsOnlyTheFinalAttempt)
{
    // Starting from -1 shows that the 0 below was really written by the call.
    int n = -1;
    const auto strokes = GenerateHachureLines(line({{0, 0, 0}, {0.5, 0, 0}}), line({{-5, 3, 0}, {5, 3, 0}}), 10, &n);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(strokes.size(), 1u);
    // The final attempt starts at the end of the top line, X 0.5, and is a half stroke: 1.5 of the
    // 3 up to the bottom line.
    EXPECT_DOUBLE_EQ(strokes[0].From.X, 0.5);
    EXPECT_NEAR(strokes[0].To.Y, 1.5, 1e-9);
}

struct KebaWindowTest : InputToolFixture {
    TGIS_Shape* current = nullptr;
    void SetUp() override
    {
        InputToolFixture::SetUp();
        // The window asks this hook for the selected shape, so a test selects one by setting
        // current before it clicks.
        ToolHost().currentShape = [this] { return current; };
    }
    static TGIS_Shape* add(TGIS_LayerVector& layer, TGIS_ShapeType type, std::initializer_list<TGIS_Point> pts,
                           bool twoParts = false)
    {
        TGIS_Shape* s = layer.CreateShape(type);
        s->AddPart();
        for (const TGIS_Point& p : pts)
            s->AddPoint(p);
        // The optional second part gives a shape that the window must refuse as a hachure line.
        if (twoParts) {
            s->AddPart();
            s->AddPoint(TGIS_Point(100, 100));
            s->AddPoint(TGIS_Point(101, 100));
        }
        layer.RecalcExtent();
        return s;
    }
};

TEST_F(KebaWindowTest, SetsLinesDrawsIntoTheHachureLayerAndWritesToTheLegendLayer)
{
    TGIS_LayerVector* edges = addLayer("edges", TGIS_ShapeType::Arc);
    TGIS_Shape* top = add(*edges, TGIS_ShapeType::Arc, {{0, 0}, {20, 0}});
    TGIS_Shape* bottom = add(*edges, TGIS_ShapeType::Arc, {{-5, 5}, {30, 5}});
    TGIS_Shape* twoParts = add(*edges, TGIS_ShapeType::Arc, {{0, 0}, {1, 1}}, true);
    TfrmCreateKeba form;
    current = top;
    form.bbtnSetLine1->click();
    EXPECT_EQ(form.editLayerNameLine1->text(), "edges");
    EXPECT_EQ(form.editUIDLine1->text(), "1");
    // The selection has not changed, so both lines now name the same shape and the start is
    // refused with -1.
    form.bbtnSetLine2->click();
    EXPECT_EQ(form.bbtnStartClick(), -1);
    EXPECT_EQ(link.last(), QStringLiteral("線分１と線分２が同じ図形です！"));
    current = twoParts;
    form.bbtnSetLine2->click();
    EXPECT_EQ(form.bbtnStartClick(), -1);
    EXPECT_EQ(link.last(), QStringLiteral("ホール系の図形にはまだ対応していません！"));
    current = bottom;
    form.bbtnSetLine2->click();
    // The successful start returns the number of strokes, which the final count relies on.
    const int n = form.bbtnStartClick();
    ASSERT_GT(n, 4);
    TGIS_LayerVector* keba = nullptr;
    ASSERT_GE(FindVectorLayer(keba, *gis, brevant_setting.SYSTEM_GENERAL_KEBA), 0);
    EXPECT_EQ(int(keba->Loop().begin() != keba->Loop().end()), 1);

    // No legend layer: the warning, the strokes stay.
    form.bbtnAddToCurrentlayer->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("書き込み先のレイヤーを\n選択してから実行してください"));
    TGIS_LayerVector* target = addLayer("slopes", TGIS_ShapeType::Arc);
    // A line already in the target lets the count show that writing adds to the layer and does not
    // replace its content.
    add(*target, TGIS_ShapeType::Arc, {{500, 500}, {501, 501}});
    link.legendLayer = "slopes";
    form.bbtnAddToCurrentlayer->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("書き込み完了"));
    int count = 0;
    for (TGIS_Shape* s : target->Loop()) {
        (void)s;
        ++count;
    }
    EXPECT_EQ(count, n + 1); // the old line kept, every stroke added
    // The strokes are moved, not copied: the hachure layer is empty afterwards.
    EXPECT_TRUE(keba->Loop().begin() == keba->Loop().end());
}

} // namespace
