#pragma once
// A grid of texts addressed as Cells[col][row], where the fixed rows and
// columns are ordinary cells at the top and left (row 0 usually holds the
// headings), drawn like headers, never selected and never edited. The view's
// own headers are hidden.
//
// Defaults as the forms expect: 5 columns, 5 rows, 1 fixed column, 1 fixed row,
// no editing. Fixed counts stay below the row and column counts (a smaller
// count pulls them down). Cells outside the grid read as empty and ignore
// writes. Row and column counts are QTableWidget's (rowCount(), setRowCount(),
// columnCount() alias colCount()); current cell, widths and the click signals
// too (currentRow(), setColumnWidth(), cellClicked, cellDoubleClicked).

#include <QTableWidget>

class TStringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);

    int colCount() const { return columnCount(); }
    void setColCount(int count) { setColumnCount(count); }

    int fixedRows() const { return m_fixedRows; }
    void setFixedRows(int rows);
    int fixedCols() const { return m_fixedCols; }
    void setFixedCols(int cols);

    QString cells(int col, int row) const;
    void setCells(int col, int row, const QString& text);

    // Editing of the non-fixed cells as a whole (double click, F2 or typing).
    bool editing() const { return m_editing; }
    void setEditing(bool on);
    // Select whole rows instead of single cells.
    void setRowSelect(bool on);

    bool isFixed(int col, int row) const { return row < m_fixedRows || col < m_fixedCols; }

private:
    void markCells(int rowFrom, int rowTo, int colFrom, int colTo);
    void clampFixed();

    int m_fixedRows = 1;
    int m_fixedCols = 1;
    bool m_editing = false;
};
