/*
 * Checks a colour combo box in which entry 0 holds a custom colour and the 20 entries after it are
 * fixed. Index and colour are two views of one state: setting either updates the other, and an
 * invalid colour pairs with index -1. Only a user's move to entry 0 asks for a colour, through a
 * picker function shared by the whole class. Tests that need an answer therefore install a
 * scripted picker before the box is used, and put the former one back when they end.
 */
#include "platform/widgets/TColorBox.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Answers the custom-colour question like a user would, and counts the questions.
struct ScopedPicker {
    // An empty answer, which is also the starting value, means the user cancelled.
    std::optional<QColor> answer;
    QList<QColor> asked;
    TColorBox::ColorPicker previous;

    ScopedPicker()
    {
        // The lambda keeps a pointer to this object, so the object must stay where it is until the
        // destructor has put the previous picker back.
        previous = TColorBox::setColorPicker([this](const QColor& initial, QWidget*) {
            asked << initial;
            return answer;
        });
    }
    ~ScopedPicker() { TColorBox::setColorPicker(std::move(previous)); }
};

} // namespace

TEST(TColorBox, StoredIndicesMeanTheSameColours)
{
    TColorBox box;
    EXPECT_EQ(box.count(), 21);
    EXPECT_EQ(box.itemIndex(), -1);
    EXPECT_FALSE(box.selected().isValid());
    // Entries 0 and 1 are both black here, so the colour alone cannot tell them apart and the
    // index is compared as well.
    const struct {
        int index;
        QRgb rgb;
    } cases[] = {{0, 0x000000}, {1, 0x000000}, {3, 0x008000}, {5, 0x000080}, {8, 0x808080}, {10, 0xFF0000},
                 {16, 0xFFFFFF}, {17, 0xC0DCC0}, {18, 0xA6CAF0}, {19, 0xFFFBF0}, {20, 0xA0A0A4}};
    for (const auto& c : cases) {
        box.setItemIndex(c.index);
        EXPECT_EQ(box.itemIndex(), c.index);
        // rgb() carries an opaque alpha byte: 0xFF008000 masked with 0xFFFFFF leaves 0x008000, the
        // form used in the table.
        EXPECT_EQ(box.selected().rgb() & 0xFFFFFF, c.rgb) << "index " << c.index;
    }
    for (const int outside : {21, 100, -2}) {
        // Starting from a valid entry makes sure that the -1 comes from the outside index and is
        // not left over from the round before. 21 is the first index past the end.
        box.setItemIndex(3);
        box.setItemIndex(outside);
        EXPECT_EQ(box.itemIndex(), -1) << outside;
        EXPECT_FALSE(box.selected().isValid());
    }
}

TEST(TColorBox, ColoursAreNamedInJapanese)
{
    TColorBox box;
    const struct {
        int index;
        const char* name;
    } cases[] = {{0, "カスタム..."}, {1, "黒"}, {2, "栗色"}, {10, "赤"}, {13, "青"}, {16, "白"}, {20, "中間灰色"}};
    for (const auto& c : cases)
        EXPECT_EQ(box.itemText(c.index), QString::fromUtf8(c.name)) << c.index;
    // Covers the entries missing from the table above. The dots of entry 0 pass because they are
    // not letters.
    for (int i = 0; i < box.count(); ++i)
        for (const QChar ch : box.itemText(i))
            EXPECT_FALSE(ch.isLetter() && ch.unicode() < 0x80) << "item " << i << " has Latin letters";
}

TEST(TColorBox, SelectedFindsListColoursElseBecomesTheCustomColour)
{
    // Installed although no question is expected: a stray one would be recorded in asked instead
    // of reaching the built-in picker.
    ScopedPicker picker;
    TColorBox box;
    QSignalSpy spy(&box, &TColorBox::selectedChanged);
    box.setSelected(QColor(0, 0, 128));
    EXPECT_EQ(box.itemIndex(), 5);
    box.setSelected(QColor(255, 0, 0, 40)); // alpha does not matter
    EXPECT_EQ(box.itemIndex(), 10);
    box.setSelected(QColor(1, 2, 3));
    EXPECT_EQ(box.itemIndex(), 0);
    EXPECT_EQ(box.selected(), QColor(1, 2, 3));
    box.setSelected(QColor(4, 5, 6)); // same entry, new colour: still a change
    EXPECT_EQ(box.customColor(), QColor(4, 5, 6));
    box.setSelected(QColor(4, 5, 6));
    box.setSelected(QColor());
    EXPECT_EQ(box.itemIndex(), -1);
    EXPECT_TRUE(picker.asked.isEmpty()); // code never asks the user
    // Six calls give five signals, since the repeated (4, 5, 6) changes nothing. Signal 3 is the
    // new custom colour on an unchanged index 0, signal 4 the cleared selection.
    ASSERT_EQ(spy.count(), 5);
    EXPECT_EQ(spy.at(3).at(0).value<QColor>(), QColor(4, 5, 6));
    EXPECT_FALSE(spy.at(4).at(0).value<QColor>().isValid());
}

TEST(TColorBox, UserChoosingCustomIsAskedAndCancelGoesBack)
{
    ScopedPicker picker;
    TColorBox box;
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Set before the spy exists, so this change is not counted below.
    box.setItemIndex(2);
    QSignalSpy spy(&box, &TColorBox::selectedChanged);

    QTest::keyClick(&box, Qt::Key_Down); // maroon -> green
    EXPECT_EQ(box.itemIndex(), 3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QColor>(), QColor(0, 128, 0));

    picker.answer = std::nullopt; // the user cancels
    // Home jumps to entry 0, which triggers the question. After a cancel the box returns to 3 and
    // listeners hear nothing of the detour.
    QTest::keyClick(&box, Qt::Key_Home);
    EXPECT_EQ(picker.asked.size(), 1);
    EXPECT_EQ(box.itemIndex(), 3);
    EXPECT_EQ(spy.count(), 1);

    picker.answer = QColor(12, 34, 56);
    QTest::keyClick(&box, Qt::Key_Home);
    EXPECT_EQ(box.itemIndex(), 0);
    EXPECT_EQ(box.selected(), QColor(12, 34, 56));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).value<QColor>(), QColor(12, 34, 56));
    // Asking again starts from the current custom colour.
    picker.answer = std::nullopt;
    box.setItemIndex(7);
    QTest::keyClick(&box, Qt::Key_Home);
    // Cancel, answer and cancel again make three questions. Moving to entry 7 in between must not
    // lose the custom colour, as it is what the third question starts from.
    ASSERT_EQ(picker.asked.size(), 3);
    EXPECT_EQ(picker.asked.last(), QColor(12, 34, 56));
    EXPECT_EQ(box.itemIndex(), 7);
}

TEST(TColorBox, BuiltInPickerNeverBlocksWhenNonInteractive)
{
    // No scripted picker is installed here, so the built-in one runs. The variable has to be set
    // for the test run; otherwise a modal dialog could wait forever for an answer.
    ASSERT_EQ(qEnvironmentVariableIntValue("BREVANT_NONINTERACTIVE"), 1);
    TColorBox box;
    box.show();
    box.setItemIndex(4);
    QTest::keyClick(&box, Qt::Key_Home); // would open the colour dialog
    EXPECT_EQ(box.itemIndex(), 4);
}
