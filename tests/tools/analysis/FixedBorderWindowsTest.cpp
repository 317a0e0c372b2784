// The analysis windows with a fixed border: at least their design's client
// size, and the user cannot make them larger or smaller.
#include "tools/input/InputToolsSupport.h"

#include "tools/analysis/CreateSmartStyleFrm.h"
#include "tools/analysis/ShortPathFrm.h"
#include "tools/analysis/SinksAndFlatsFrm.h"
#include "tools/analysis/SurfaceFrm.h"

#include <QLayout>

#include <functional>
#include <memory>

namespace {

struct FixedBorderTest : InputToolFixture {};

TEST_F(FixedBorderTest, AnalysisWindowsKeepTheirSize)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        QSize design;
    };
    const Case cases[] = {
        {"shortest path", [] { return std::make_unique<TfrmShortPath>(); }, {347, 272}},
        {"hydrology", [] { return std::make_unique<TfrmSinksAndFlats>(); }, {273, 392}},
        {"surfaces", [] { return std::make_unique<TfrmCreateTriangle>(); }, {314, 141}},
        {"smart style", [] { return std::make_unique<TfrmCreateSmartStyle>(); }, {468, 202}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QWidget> w = c.make();
        w->show();
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        EXPECT_GE(w->width(), c.design.width());
        EXPECT_GE(w->height(), c.design.height());
        // Every row fits: the window is no smaller than its layout needs.
        EXPECT_GE(w->width(), w->layout()->minimumSize().width());
        EXPECT_GE(w->height(), w->layout()->minimumSize().height());
    }
}

} // namespace
