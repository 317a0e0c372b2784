// The fan-out rules every tool relies on: guards read live, nothing on an empty
// viewer, the UserDefined prompt, and the pop-up switch.
#include "shared/ViewerEventBus.h"

#include "shared/brevant_header.h"

#include <gtest/gtest.h>

namespace {

namespace m = brevant_mode;

// Registers handlers as rows on a ViewerEventBus, sends it mouse events and compares the names of
// the handlers that ran, in order. The bus asks callbacks whether the viewer is empty and which
// mode it is in, and the fixture answers from its own fields; prompts come back through a third
// callback into status. The tool mode is read from the global brevant_setting, so it is reset
// before and after each test.
struct BusFixture : ::testing::Test {
    bool empty = false;
    TGIS_ViewerMode mode = TGIS_ViewerMode::Select;
    QStringList status;
    QStringList acted;
    // The lambdas read the fields when they are called, so a test can change empty or mode after
    // the bus is built, even from inside a handler.
    ViewerEventBus bus{{[this] { return empty; }, [this] { return mode; },
                        [this](const QString& s) { status << s; }, {}}};

    void SetUp() override { brevant_setting = Tbrevant_setting{}; }
    void TearDown() override { brevant_setting = Tbrevant_setting{}; }

    // The handler logs its name before running then, so the log keeps the order of the calls even
    // when then changes the modes.
    ViewerEventBus::MouseHandler record(const QString& name, std::function<void(ToolEvent&)> then = {})
    {
        return [this, name, then](ToolEvent& ev) {
            acted << name;
            if (then)
                then(ev);
        };
    }
    QStringList click(Qt::MouseButton button)
    {
        // Only the handler log starts afresh on each click; status keeps growing until a test
        // clears it.
        acted.clear();
        ToolEvent ev;
        ev.button = button;
        bus.MouseDown(ev);
        return acted;
    }
};

TEST_F(BusFixture, ModeAndViewerModeAreReadWhenTheRowIsReached)
{
    // A switches the tool mode and the viewer mode: the later row of the new mode
    // acts in the same event, the later row of the old mode does not, and the
    // earlier row of the new mode is not visited again.
    bus.AddMouseDown("PasteLike", {{m::PASTE_ELEMENT}, TGIS_ViewerMode::Edit, Qt::LeftButton}, record("PasteLike"));
    bus.AddMouseDown("A", {{m::GET_COPY_ELEMENT}, TGIS_ViewerMode::Select, Qt::LeftButton},
                     record("A", [this](ToolEvent&) {
                         brevant_setting.CURRENT_mode = m::MEASURE_DISTANCE_WITH_LINE;
                         mode = TGIS_ViewerMode::Edit;
                     }));
    bus.AddMouseDown("OldMode", {{m::GET_COPY_ELEMENT}, std::nullopt, Qt::NoButton}, record("OldMode"));
    bus.AddMouseDown("NewMode", {{m::MEASURE_DISTANCE_WITH_LINE}, TGIS_ViewerMode::Edit, Qt::NoButton}, record("NewMode"));
    bus.AddMouseDown("Every", {{}, std::nullopt, Qt::NoButton}, record("Every"));

    // PasteLike fails on the tool mode, A matches and switches both modes, OldMode then fails on
    // the tool mode it would have met before, NewMode meets both new values, and Every has no
    // condition to fail.
    brevant_setting.CURRENT_mode = m::GET_COPY_ELEMENT;
    EXPECT_EQ(click(Qt::LeftButton), (QStringList{"A", "NewMode", "Every"}));
}

TEST_F(BusFixture, ButtonGuardAndTwoHandlersOfOneToolOnOneClick)
{
    // Qt::NoButton in a row means no condition on the button, so this row acts on all three clicks
    // below.
    bus.AddMouseDown("MeasureMouseDown", {{m::MEASURE_DISTANCE_WITH_LINE}, std::nullopt, Qt::NoButton},
                     record("MeasureMouseDown"));
    // An empty mode list accepts any tool mode, which lets this row act in the middle of
    // measuring.
    bus.AddMouseDown("Center", {{}, std::nullopt, Qt::MiddleButton}, record("Center"));
    bus.AddMouseDown("MeasureRightClick", {{m::MEASURE_DISTANCE_WITH_LINE}, std::nullopt, Qt::RightButton},
                     record("MeasureRightClick"));
    brevant_setting.CURRENT_mode = m::MEASURE_DISTANCE_WITH_LINE;
    EXPECT_EQ(click(Qt::RightButton), (QStringList{"MeasureMouseDown", "MeasureRightClick"}));
    EXPECT_EQ(click(Qt::MiddleButton), (QStringList{"MeasureMouseDown", "Center"}));
    EXPECT_EQ(click(Qt::LeftButton), (QStringList{"MeasureMouseDown"}));
}

TEST_F(BusFixture, EmptyViewerRunsNothingAndUnboundRowsAreSkipped)
{
    // The empty guard lets this row match, so only the check for a missing handler keeps the bus
    // from calling an empty std::function, which would throw.
    bus.AddMouseDown("Unbound", {}, nullptr);
    bus.AddMouseDown("Every", {}, record("Every"));
    bus.AddMouseUp("Up", {}, record("Up"));

    EXPECT_EQ(click(Qt::LeftButton), QStringList{"Every"});
    empty = true;
    EXPECT_TRUE(click(Qt::LeftButton).isEmpty());
    ToolEvent up;
    bus.MouseUp(up);
    EXPECT_TRUE(acted.isEmpty());
}

TEST_F(BusFixture, UserDefinedModeWritesThePromptForRowsThatNeedAViewerMode)
{
    bus.AddMouseDown("NeedsSelect", {{m::SINGLE_SELECT}, TGIS_ViewerMode::Select, Qt::LeftButton}, record("NeedsSelect"));
    bus.AddMouseDown("NeedsEditOtherMode", {{m::CREATE_NEWELEMENT_LINE}, TGIS_ViewerMode::Edit, Qt::LeftButton},
                     record("NeedsEditOtherMode"));
    bus.AddMouseDown("AnyViewerMode", {{m::SINGLE_SELECT}, std::nullopt, Qt::NoButton}, record("AnyViewerMode"));
    bus.AddMouseUp("UpNeedsSelect", {{}, TGIS_ViewerMode::Select, Qt::NoButton}, record("UpNeedsSelect"));
    // The tool mode is not set here: the test relies on the reset settings starting in
    // SINGLE_SELECT, or AnyViewerMode would not run.
    mode = TGIS_ViewerMode::UserDefined;

    EXPECT_EQ(click(Qt::LeftButton), QStringList{"AnyViewerMode"});
    // Once per row that needs Select or Edit, whatever the tool mode.
    EXPECT_EQ(status, (QStringList{kUserDefinedModePrompt, kUserDefinedModePrompt}));

    // Mouse-up rows are only filtered: no prompt.
    status.clear();
    // MouseUp is called directly, not through click, so the name logged by the click above has to
    // be removed by hand.
    acted.clear();
    ToolEvent up;
    bus.MouseUp(up);
    EXPECT_TRUE(status.isEmpty());
    EXPECT_TRUE(acted.isEmpty());
}

TEST_F(BusFixture, RightHandlerSwitchesThePopupOff)
{
    bus.AddMouseDown("Ends", {{}, std::nullopt, Qt::RightButton}, [&](ToolEvent& ev) { ev.SuppressPopup(); });
    ToolEvent ev;
    // A left click does not meet the row's button guard, so its handler does not run and the
    // pop-up stays on.
    ev.button = Qt::LeftButton;
    bus.MouseDown(ev);
    EXPECT_TRUE(bus.AutoPopup());
    // The event was created without a bus; MouseDown fills in its own address.
    EXPECT_EQ(ev.bus, &bus);

    ev.button = Qt::RightButton;
    bus.MouseDown(ev);
    EXPECT_FALSE(bus.AutoPopup());
    // The switch stays off after the event until it is set again.
    bus.SetAutoPopup(true);
    EXPECT_TRUE(bus.AutoPopup());
}

} // namespace
