#include "platform/widgets/TStringGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Fixed cells are disabled items (so the view neither selects, edits nor
// moves the cursor onto them); this draws them as headings, not greyed out.
class FixedCellDelegate : public QStyledItemDelegate {
public:
    explicit FixedCellDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!m_grid->isFixed(index.column(), index.row())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        painter->save();
        painter->fillRect(option.rect, option.palette.button());
        painter->setPen(option.palette.color(QPalette::Active, QPalette::ButtonText));
        painter->setFont(option.font);
        painter->drawText(option.rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    TStringGrid* m_grid;
};

Qt::ItemFlags normalFlags()
{
    static const Qt::ItemFlags flags = QTableWidgetItem().flags();
    return flags;
}

} // namespace

TStringGrid::TStringGrid(QWidget* parent)
    : QTableWidget(5, 5, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new FixedCellDelegate(this));

    // Rows and columns may change through QTableWidget's own calls too; the
    // fixed cells follow either way. Only the cells that can cross the fixed
    // border are visited, so that appending rows one by one stays cheap.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        markCells(first, std::max(last + 1, m_fixedRows + (last - first + 1)), 0, columnCount());
    });
    connect(model(), &QAbstractItemModel::columnsInserted, this, [this](const QModelIndex&, int first, int last) {
        markCells(0, rowCount(), first, std::max(last + 1, m_fixedCols + (last - first + 1)));
    });
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int, int) {
        const int before = m_fixedRows;
        clampFixed();
        markCells(0, std::max(before, m_fixedRows), 0, columnCount());
    });
    connect(model(), &QAbstractItemModel::columnsRemoved, this, [this](const QModelIndex&, int, int) {
        const int before = m_fixedCols;
        clampFixed();
        markCells(0, rowCount(), 0, std::max(before, m_fixedCols));
    });
    markCells(0, rowCount(), 0, columnCount());
}

void TStringGrid::setFixedRows(int rows)
{
    const int before = m_fixedRows;
    m_fixedRows = std::clamp(rows, 0, std::max(0, rowCount() - 1));
    markCells(std::min(before, m_fixedRows), std::max(before, m_fixedRows), 0, columnCount());
}

void TStringGrid::setFixedCols(int cols)
{
    const int before = m_fixedCols;
    m_fixedCols = std::clamp(cols, 0, std::max(0, columnCount() - 1));
    markCells(0, rowCount(), std::min(before, m_fixedCols), std::max(before, m_fixedCols));
}

QString TStringGrid::cells(int col, int row) const
{
    const QTableWidgetItem* it = item(row, col);
    return it ? it->text() : QString();
}

void TStringGrid::setCells(int col, int row, const QString& text)
{
    if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount())
        return;
    if (QTableWidgetItem* it = item(row, col)) {
        it->setText(text);
        return;
    }
    auto* it = new QTableWidgetItem(text);
    it->setFlags(isFixed(col, row) ? Qt::NoItemFlags : normalFlags());
    setItem(row, col, it);
}

void TStringGrid::setEditing(bool on)
{
    m_editing = on;
    setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed
                       : QAbstractItemView::NoEditTriggers);
}

void TStringGrid::setRowSelect(bool on)
{
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TStringGrid::clampFixed()
{
    m_fixedRows = std::min(m_fixedRows, std::max(0, rowCount() - 1));
    m_fixedCols = std::min(m_fixedCols, std::max(0, columnCount() - 1));
}

// Gives the cells of rows [rowFrom, rowTo) x columns [colFrom, colTo) the flags
// their place asks for: a fixed cell always has a disabled item, a normal one
// keeps or loses nothing but the disabled state.
void TStringGrid::markCells(int rowFrom, int rowTo, int colFrom, int colTo)
{
    rowTo = std::min(rowTo, rowCount());
    colTo = std::min(colTo, columnCount());
    for (int row = std::max(rowFrom, 0); row < rowTo; ++row) {
        for (int col = std::max(colFrom, 0); col < colTo; ++col) {
            QTableWidgetItem* it = item(row, col);
            if (isFixed(col, row)) {
                if (!it) {
                    it = new QTableWidgetItem;
                    setItem(row, col, it);
                }
                if (it->flags() != Qt::NoItemFlags)
                    it->setFlags(Qt::NoItemFlags);
            } else if (it && it->flags() == Qt::NoItemFlags) {
                it->setFlags(normalFlags());
            }
        }
    }
}
