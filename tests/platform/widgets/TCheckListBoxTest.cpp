/*
 * Separates ticks made by code from ticks made by the user on a check list. Rows get their boxes
 * whether they come from setItems or addItem; setChecked and text edits must leave clickCheck
 * silent, while a mouse click on the box or the space key flips the tick and reports the row. The
 * user's side needs a shown window and the click position that the style itself computes for a
 * row.
 */
#include "platform/widgets/TCheckListBox.h"

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Where the check box of an item is drawn (and hit-tested) in this style.
QPoint checkBoxCentre(TCheckListBox& list, int index)
{
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.rect = list.visualItemRect(list.item(index));
    // Without the check indicator feature the style reserves no room for a box, and the returned
    // centre would not lie on one.
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = list.item(index)->text();
    return list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, &list).center();
}

} // namespace

TEST(TCheckListBox, CheckedByIndexFromCodeIsNotAClick)
{
    TCheckListBox list;
    QSignalSpy spy(&list, &TCheckListBox::clickCheck);
    list.setItems({QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("AREA")});
    list.addItem(QStringLiteral("ADDED")); // the plain QListWidget way gets a box too
    EXPECT_EQ(list.items(), QStringList({"NAME", "CODE", "AREA", "ADDED"}));
    for (int i = 0; i < list.count(); ++i)
        EXPECT_FALSE(list.checked(i));
    list.setChecked(1, true);
    list.setChecked(3, true);
    list.setChecked(3, false);
    // The four rows are 0 to 3, so row 7 must be ignored rather than create or tick something.
    list.setChecked(7, true);
    EXPECT_TRUE(list.checked(1));
    EXPECT_FALSE(list.checked(3));
    EXPECT_FALSE(list.checked(-1));
    EXPECT_FALSE(list.checked(7));
    // QListWidget emits itemChanged for text and check state alike, so the widget has to tell the
    // two apart.
    list.item(1)->setText(QStringLiteral("CODE2")); // a text change is not a tick
    EXPECT_EQ(spy.count(), 0);
    list.setItemIndex(9);
    EXPECT_EQ(list.itemIndex(), -1);
}

TEST(TCheckListBox, ClickOnTheBoxOrSpaceTicksAndReports)
{
    TCheckListBox list;
    list.setItems({QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("AREA")});
    list.resize(200, 150);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QSignalSpy spy(&list, &TCheckListBox::clickCheck);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, checkBoxCentre(list, 1));
    EXPECT_TRUE(list.checked(1));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);

    // A click on the text selects without ticking.
    const QRect row2 = list.visualItemRect(list.item(2));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(row2.right() - 5, row2.center().y()));
    EXPECT_EQ(list.itemIndex(), 2);
    EXPECT_FALSE(list.checked(2));

    // Space acts on the current row, which is 2 only because of the text click just before.
    QTest::keyClick(list.viewport(), Qt::Key_Space);
    EXPECT_TRUE(list.checked(2));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, checkBoxCentre(list, 1));
    EXPECT_FALSE(list.checked(1));
    // Four user actions give three reports: tick 1, tick 2, untick 1. The click on the text adds
    // none.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 2);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 1);
}
