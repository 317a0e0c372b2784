/*
 * Checks a string grid that is addressed column first and has heading rows and columns that the
 * user can neither select nor edit. The first two tests work on the data alone: cell text,
 * resizing and the limits of the fixed counts. The other two show the grid and send real mouse and
 * key events, because selection and editing depend on focus and on where cells are drawn. Cells
 * are set by code throughout, headings included, whatever the editing switch says.
 */
#include "platform/widgets/TStringGrid.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QPoint cellCentre(const TStringGrid& grid, int col, int row)
{
    // The Qt model takes the row first, the grid the column first, so the two arguments swap here.
    return grid.visualRect(grid.model()->index(row, col)).center();
}

// Returns void because ASSERT_TRUE leaves through a plain return, which would not compile in a
// function with a result.
void showGrid(TStringGrid& grid)
{
    grid.resize(500, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
}

} // namespace

TEST(TStringGrid, CellsAreAddressedColumnFirstAndFollowTheSize)
{
    TStringGrid grid;
    EXPECT_EQ(grid.colCount(), 5);
    EXPECT_EQ(grid.rowCount(), 5);
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_EQ(grid.fixedCols(), 1);
    EXPECT_FALSE(grid.editing());

    grid.setColCount(3);
    grid.setFixedCols(0);
    grid.setCells(0, 0, QStringLiteral("レイヤー"));
    grid.setCells(1, 0, QStringLiteral("　表示名"));
    grid.setCells(2, 0, QStringLiteral("UID"));
    grid.setCells(2, 3, QStringLiteral("42"));
    // With three columns and five rows, column 3 and row 5 are the first ones outside. Such writes
    // are dropped and do not enlarge the grid.
    grid.setCells(3, 3, QStringLiteral("outside"));
    grid.setCells(0, 5, QStringLiteral("outside"));
    EXPECT_EQ(grid.cells(1, 0), QStringLiteral("　表示名"));
    EXPECT_EQ(grid.cells(2, 3), QStringLiteral("42"));
    EXPECT_EQ(grid.cells(3, 2), QString()); // (col 3, row 2) is not (col 2, row 3)
    EXPECT_EQ(grid.cells(3, 3), QString());
    EXPECT_EQ(grid.cells(-1, 0), QString());

    grid.setRowCount(20);
    EXPECT_EQ(grid.cells(2, 3), QStringLiteral("42"));
    grid.setCells(1, 19, QStringLiteral("last"));
    EXPECT_EQ(grid.cells(1, 19), QStringLiteral("last"));
    // Rows 0 to 2 remain, so the text in row 3 is gone while the heading in row 0 survives.
    grid.setRowCount(3);
    EXPECT_EQ(grid.cells(2, 3), QString());
    EXPECT_EQ(grid.cells(0, 0), QStringLiteral("レイヤー"));
}

TEST(TStringGrid, FixedCountsStayBelowTheGridSize)
{
    TStringGrid grid;
    // At least one ordinary row must remain, so the count is held between 0 and rows - 1: 10 of 5
    // becomes 4, and -1 becomes 0. A grid with one row or none has no fixed rows.
    const struct {
        int rows, fixedRows, expected;
    } cases[] = {{5, 3, 3}, {5, 10, 4}, {5, -1, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        grid.setRowCount(c.rows);
        grid.setFixedRows(c.fixedRows);
        EXPECT_EQ(grid.fixedRows(), c.expected) << c.rows << "/" << c.fixedRows;
    }
    grid.setRowCount(5);
    grid.setFixedRows(3);
    grid.setRowCount(2); // pulls the fixed rows down with it
    EXPECT_EQ(grid.fixedRows(), 1);
    // The single fixed column every new grid starts with has to give way too once only one column
    // is left.
    grid.setColCount(1);
    EXPECT_EQ(grid.fixedCols(), 0);
}

TEST(TStringGrid, FixedCellsAreNeitherSelectedNorEditedNorReachedByKeys)
{
    TStringGrid grid;
    grid.setCells(1, 0, QStringLiteral("見出し"));
    grid.setEditing(true);
    showGrid(grid);
    QSignalSpy clicks(&grid, &QTableWidget::cellClicked);

    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 2, 2));
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.currentColumn(), 2);
    ASSERT_EQ(clicks.count(), 1);

    // One point lies in the heading row, the other in the fixed column. The current cell must stay
    // at (2, 2), even after a double click while editing is on.
    for (const QPoint& p : {cellCentre(grid, 1, 0), cellCentre(grid, 0, 3)}) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, p);
        EXPECT_EQ(grid.currentRow(), 2);
        EXPECT_EQ(grid.currentColumn(), 2);
    }
    EXPECT_EQ(grid.cells(1, 0), QStringLiteral("見出し"));

    // Cell (1, 1) is the first ordinary one, so both Up and Left would lead straight into fixed
    // cells.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 1));
    QTest::keyClick(grid.viewport(), Qt::Key_Up);
    QTest::keyClick(grid.viewport(), Qt::Key_Left);
    EXPECT_EQ(grid.currentRow(), 1);
    EXPECT_EQ(grid.currentColumn(), 1);

    // Columns added through QTableWidget itself get fixed heading cells too.
    grid.setColumnCount(7);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 6, 0));
    EXPECT_EQ(grid.currentColumn(), 1);
    // Fewer fixed rows make the former heading row an ordinary one.
    grid.setFixedRows(0);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 0));
    EXPECT_EQ(grid.currentRow(), 0);
    EXPECT_EQ(grid.currentColumn(), 1);
}

TEST(TStringGrid, EditingIsOnOrOffForTheWholeGrid)
{
    TStringGrid grid;
    grid.setColCount(2);
    grid.setFixedCols(0);
    grid.setCells(1, 1, QStringLiteral("old"));
    showGrid(grid);
    // QApplication::focusWidget() is null unless a window of the application is active, and the
    // typing helper below relies on it.
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    // Keys go where a user's keys would: the focused widget.
    auto type = [](const QString& text) {
        // The focus widget is looked up again for every character: the first goes to the grid, the
        // later ones to the editor it opened.
        for (const QChar ch : text) // the first key opens the editor, which then has the focus
            QTest::keyClicks(QApplication::focusWidget(), QString(ch));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents(); // the editor commits from a queued call
    };

    // Editing is off by default, so the same click and keys that change the cell further down must
    // leave "old" alone here.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 1));
    type(QStringLiteral("typed"));
    EXPECT_EQ(grid.cells(1, 1), QStringLiteral("old"));

    grid.setEditing(true);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 1));
    type(QStringLiteral("new"));
    EXPECT_EQ(grid.cells(1, 1), QStringLiteral("new"));
    // Headings stay as they are, editing or not.
    grid.setCells(1, 0, QStringLiteral("項目"));
    // No column is fixed in this grid, but row 0 still is, which makes (1, 0) a heading.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 0));
    type(QStringLiteral("x"));
    EXPECT_EQ(grid.cells(1, 0), QStringLiteral("項目"));
}
