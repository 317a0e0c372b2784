/*
 * Checks that a radio group keeps its item index, its checked button and its change signal in
 * step. Indices past the end are pulled to the last item, negative ones mean that nothing is
 * selected, and a signal goes out only when the resulting index differs from the one before. The
 * same rule applies whether the index changes through code, through a click or because the item
 * list shrinks. The last test covers the order in which buttons fill the columns.
 */
#include "platform/widgets/TRadioGroup.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QStringList threeItems()
{
    return {QStringLiteral("１レイヤーずつ"), QStringLiteral("１つに束ねる"), QStringLiteral("その他")};
}

// Reads the buttons themselves rather than itemIndex(), so the tests can compare what is shown
// with what is reported. Gives -1 when no button is checked.
int checkedButton(const TRadioGroup& g)
{
    for (int i = 0; i < g.count(); ++i) {
        if (g.button(i)->isChecked())
            return i;
    }
    return -1;
}

} // namespace

TEST(TRadioGroup, ItemIndexClampsLikeStoredIndicesAreApplied)
{
    TRadioGroup group(QStringLiteral("処理タイプ"), threeItems());
    EXPECT_EQ(group.title(), QStringLiteral("処理タイプ"));
    EXPECT_EQ(group.itemIndex(), -1);
    QSignalSpy spy(&group, &TRadioGroup::itemIndexChanged);
    const struct {
        int set;
        int expected;
    } cases[] = {{1, 1}, {99, 2}, {3, 2}, {0, 0}, {-1, -1}, {2, 2}, {-5, -1}, {-1, -1}};
    int emitted = 0;
    int previous = -1;
    for (const auto& c : cases) {
        group.setItemIndex(c.set);
        EXPECT_EQ(group.itemIndex(), c.expected) << "set " << c.set;
        EXPECT_EQ(checkedButton(group), c.expected) << "set " << c.set;
        // Compares the clamped results, not the values passed in: 99 and then 3 both end at 2 and
        // count once, as do -5 and then -1. The eight rows make six changes.
        if (c.expected != previous)
            ++emitted;
        previous = c.expected;
    }
    ASSERT_EQ(spy.count(), emitted); // only real changes are reported
    EXPECT_EQ(spy.last().at(0).toInt(), -1);
}

TEST(TRadioGroup, ClickSelectsAndReportsOnce)
{
    TRadioGroup group(QStringLiteral("範囲"), threeItems());
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    QSignalSpy spy(&group, &TRadioGroup::itemIndexChanged);

    QTest::mouseClick(group.button(1), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 1);
    // Clicking the checked button leaves the index at 1, so three clicks give two signals.
    QTest::mouseClick(group.button(1), Qt::LeftButton); // already selected
    QTest::mouseClick(group.button(2), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 2);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);

    // After "none" a click still works (the exclusive group was reset properly).
    group.setItemIndex(-1);
    // Qt does not let the checked button of an exclusive group simply be unchecked, so it is worth
    // looking at the buttons as well as the index.
    EXPECT_EQ(checkedButton(group), -1);
    QTest::mouseClick(group.button(0), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 0);
    EXPECT_EQ(checkedButton(group), 0);
}

TEST(TRadioGroup, ChangingItemsKeepsOrPullsDownTheIndex)
{
    TRadioGroup group;
    group.setItems(threeItems());
    group.setItemIndex(2);
    QSignalSpy spy(&group, &TRadioGroup::itemIndexChanged);

    // Index 2 still exists among four items, so it stays, the tick sits on the button that now
    // reads "c", and no signal is sent.
    group.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_EQ(group.button(2)->text(), QStringLiteral("c"));
    EXPECT_TRUE(group.button(2)->isChecked());
    EXPECT_EQ(spy.count(), 0);

    // With one item left, index 2 is pulled down to 0; with an empty list it becomes -1. Those are
    // the two signals counted at the end.
    group.setItems({QStringLiteral("x")});
    EXPECT_EQ(group.itemIndex(), 0);
    EXPECT_TRUE(group.button(0)->isChecked());
    group.setItems({});
    EXPECT_EQ(group.itemIndex(), -1);
    EXPECT_EQ(group.button(0), nullptr);
    ASSERT_EQ(spy.count(), 2);
}

TEST(TRadioGroup, ColumnsFillTopToBottomThenLeftToRight)
{
    TRadioGroup group(QStringLiteral("g"), {"0", "1", "2", "3", "4"});
    group.setColumns(2);
    group.resize(300, 200);
    group.show();
    // Button positions are meaningful only once the layout has run, hence the shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    auto b = [&](int i) { return group.button(i); };
    // Five items in two columns need three rows: 0, 1 and 2 go left, 3 and 4 go right. So 3 sits
    // beside 0, and 4 beside 1.
    EXPECT_EQ(b(0)->x(), b(2)->x());
    EXPECT_LT(b(1)->y(), b(2)->y());
    EXPECT_GT(b(3)->x(), b(0)->x());
    EXPECT_EQ(b(3)->y(), b(0)->y());
    EXPECT_EQ(b(4)->y(), b(1)->y());
    // Fewer than one column is raised to one.
    group.setColumns(0);
    EXPECT_EQ(group.columns(), 1);
}
