// The hachure window over the main viewer: its two lines, the hachure layer
// and the legend layer it writes to.
#include "tools/input/InputToolsSupport.h"

#include "shared/brevantLib.h"
#include "tools/derive/SlopeHachureFrm.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace {

// Runs the hachure window from picking two lines to writing the strokes into another layer.
// Clicking a set button takes whatever shape the current field holds, bbtnStartClick draws strokes
// into the hachure layer and gives their number, or -1 when it refuses, and bbtnAddToCurrentlayer
// moves them to the legend layer. A test therefore assigns the current field before the set click,
// and sets both lines before the start.
struct KebaWindowTest : InputToolFixture {
    TGIS_Shape* current = nullptr;
    void SetUp() override
    {
        InputToolFixture::SetUp();
        // The field is read at the moment of the call, so a later assignment to it is seen without
        // setting the callback again.
        ToolHost().currentShape = [this] { return current; };
    }
    // Builds a shape with one part; twoParts appends a second one of two vertices, which is enough
    // for the window to refuse it as a compound shape.
    static TGIS_Shape* add(TGIS_LayerVector& layer, TGIS_ShapeType type, std::initializer_list<TGIS_Point> pts,
                           bool twoParts = false)
    {
        TGIS_Shape* s = layer.CreateShape(type);
        s->AddPart();
        for (const TGIS_Point& p : pts)
            s->AddPoint(p);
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
    // The current shape is still the top line, so both lines are now the same shape and the start
    // has to refuse.
    form.bbtnSetLine2->click();
    EXPECT_EQ(form.bbtnStartClick(), -1);
    EXPECT_EQ(link.last(), QStringLiteral("線分１と線分２が同じ図形です！"));
    current = twoParts;
    form.bbtnSetLine2->click();
    EXPECT_EQ(form.bbtnStartClick(), -1);
    EXPECT_EQ(link.last(), QStringLiteral("ホール系の図形にはまだ対応していません！"));
    current = bottom;
    form.bbtnSetLine2->click();
    const int n = form.bbtnStartClick();
    ASSERT_GT(n, 4);
    TGIS_LayerVector* keba = nullptr;
    ASSERT_GE(FindVectorLayer(keba, *gis, brevant_setting.SYSTEM_GENERAL_KEBA), 0);
    // Only shows that the layer is not empty; the exact number of strokes is checked after the
    // move.
    EXPECT_EQ(int(keba->Loop().begin() != keba->Loop().end()), 1);

    // No legend layer: the warning, the strokes stay.
    form.bbtnAddToCurrentlayer->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("書き込み先のレイヤーを\r選択してから実行してください"));
    TGIS_LayerVector* target = addLayer("slopes", TGIS_ShapeType::Arc);
    add(*target, TGIS_ShapeType::Arc, {{500, 500}, {501, 501}});
    // The legend layer is read at the click, so the same window can go on with the strokes it kept
    // after the warning.
    link.legendLayer = "slopes";
    form.bbtnAddToCurrentlayer->click();
    EXPECT_EQ(messages.texts().back(), QStringLiteral("書き込み完了"));
    int count = 0;
    for (TGIS_Shape* s : target->Loop()) {
        (void)s;
        ++count;
    }
    EXPECT_EQ(count, n + 1); // the old line kept, every stroke added
    // The write empties the hachure layer, so the strokes are moved rather than copied.
    EXPECT_TRUE(keba->Loop().begin() == keba->Loop().end());
}

// The search length is read as the user writes numbers.
TEST_F(KebaWindowTest, SearchLengthIsReadWithTheUsersLocale)
{
    TGIS_LayerVector* edges = addLayer("edges", TGIS_ShapeType::Arc);
    TGIS_Shape* top = add(*edges, TGIS_ShapeType::Arc, {{0, 0}, {20, 0}});
    TGIS_Shape* bottom = add(*edges, TGIS_ShapeType::Arc, {{-5, 5}, {30, 5}});
    TfrmCreateKeba form;
    current = top;
    form.bbtnSetLine1->click();
    current = bottom;
    form.bbtnSetLine2->click();
    // Keeps the default locale, which is shared by the whole process; without the restore below,
    // later tests would read numbers the German way.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    form.editSearchLong->setText(QStringLiteral("2,5")); // short of the bottom line, 5 away
    const int shortProbe = form.bbtnStartClick();
    // With a decimal comma this is 12.5, more than the 5 between the lines, so the probes reach
    // the bottom line.
    form.editSearchLong->setText(QStringLiteral("12,5"));
    const int longProbe = form.bbtnStartClick();
    QLocale::setDefault(before);
    EXPECT_EQ(shortProbe, 0);
    EXPECT_GT(longProbe, 4);
}

} // namespace
