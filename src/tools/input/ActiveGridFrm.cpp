/*
 * Shows the input palette as two grids, categories above and the items of the chosen category
 * below, with a separate sub window for submenu items. OpenActiveGridFile reads both lists from
 * the store, and fillCategories and showCategory rebuild the grids from them. m_shown holds copies
 * of the items in the order of the lower grid's rows, and clicks use the row as an index into it,
 * so the two must change together. A tick goes to the store first and into the lists only when
 * that worked; a double click hands the item to RunPaletteItem. The settings are loaded when the
 * palette window is built and saved when it is destroyed.
 */
#include "tools/input/ActiveGridFrm.h"

#include "data/users/UserAuth.h"
#include "platform/dialogs/MessageService.h"
#include "shared/LayerDefinitionFiles.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A QPointer turns null when its window is destroyed, for example together with its owner, so the
// next request makes a new window instead of using a dead one.
QPointer<TfrmActiveGrid> g_grid;
QPointer<TfrmActiveGridSub> g_sub;

constexpr int kMinFont = 6;
constexpr int kMaxFont = 72;

const QColor kDefaultBack(255, 255, 255);
const QColor kDefaultText(0, 0, 0);

// The grid is made without a parent; the layout or splitter it is added to takes ownership.
QTableWidget* makeGrid(const char* name, const QStringList& titles)
{
    auto* g = new QTableWidget(0, int(titles.size()));
    g->setObjectName(QLatin1String(name));
    g->setHorizontalHeaderLabels(titles);
    // Cells cannot be edited in place; ticks change only through DBGrid2CellClick.
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->verticalHeader()->hide();
    QPalette p = g->palette();
    // The active highlight takes the inactive colour, so the selected row looks the same whether
    // or not the window has the focus.
    p.setColor(QPalette::Active, QPalette::Highlight, p.color(QPalette::Inactive, QPalette::Highlight));
    g->setPalette(p);
    return g;
}

// The caller must pass the new item to setItem, which makes the table its owner.
QTableWidgetItem* cell(const QString& text, const QColor& back, const QColor& fore)
{
    auto* it = new QTableWidgetItem(text);
    it->setBackground(back);
    it->setForeground(fore);
    return it;
}

// Hands the edit field and the button back through the two references. The layout makes both
// children of the panel, and the panel gets its own parent when the caller adds it to a layout.
QWidget* keywordPanel(QLineEdit*& edit, QPushButton*& clear)
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("panelSearch"));
    auto* l = new QHBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("editKeyword"));
    clear = new QPushButton(QStringLiteral("クリア"));
    clear->setObjectName(QStringLiteral("bbtnClearKeyword"));
    QObject::connect(clear, &QPushButton::clicked, edit, &QLineEdit::clear);
    l->addWidget(edit, 1);
    l->addWidget(clear);
    return panel;
}

const QString kNameTitle = QStringLiteral("内容");
const QString kSettingTitle = QStringLiteral("設定");

} // namespace

TfrmActiveGridSub::TfrmActiveGridSub(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmActiveGridSub"));
    setWindowTitle(QStringLiteral("サブグリッド"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(keywordPanel(editKeyword, bbtnClearKeyword));
    DBGrid1 = makeGrid("DBGrid1", {QStringLiteral("　"), QStringLiteral("タイプ"), kNameTitle});
    l->addWidget(DBGrid1, 1);
}

TfrmActiveGrid::TfrmActiveGrid(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmActiveGrid"));
    setWindowTitle(QStringLiteral("アクティブグリッド"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    l->setMenuBar(MainMenu1);
    QMenu* file = MainMenu1->addMenu(QStringLiteral("ファイル(&F)"));
    QAction* latest = file->addAction(QStringLiteral("最新の状態に更新(&R)"));
    latest->setObjectName(QStringLiteral("menuItemReadTableLatest"));
    // The path is read from the settings at the moment of the click, not when the menu is built.
    // If it is empty, OpenActiveGridFile falls back to the file named in the options.
    connect(latest, &QAction::triggered, this,
            [this] { OpenActiveGridFile(brevant_setting.APG_PROJECTFINENAME); });
    QMenu* style = MainMenu1->addMenu(QStringLiteral("表示スタイル(&S)"));
    QMenu* cat = style->addMenu(QStringLiteral("カテゴリ(&C)"));
    QMenu* item = style->addMenu(QStringLiteral("アイテム(&I)"));

    l->addWidget(keywordPanel(editKeyword, bbtnClearKeyword));
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    DBGrid1 = makeGrid("DBGrid1", {QStringLiteral("カテゴリ")});
    DBGrid2 = makeGrid("DBGrid2", {QStringLiteral("　"), QStringLiteral("タイプ"), kNameTitle});
    DBGrid2->setColumnWidth(0, 16);
    DBGrid2->setColumnWidth(1, m_typeWidth);
    DBGrid2->setColumnWidth(2, 188);
    Splitter1->addWidget(DBGrid1);
    Splitter1->addWidget(DBGrid2);
    Splitter1->setSizes({150, 600});
    l->addWidget(Splitter1, 1);

    cat->addAction(QStringLiteral("フォントを大きくする(&L)"), this, [this] { ChangeFontSize(DBGrid1, 2); });
    cat->addAction(QStringLiteral("フォントを小さくする(&S)"), this, [this] { ChangeFontSize(DBGrid1, -2); });
    item->addAction(QStringLiteral("フォントを大きくする(&L)"), this, [this] { ChangeFontSize(DBGrid2, 2); });
    item->addAction(QStringLiteral("フォントを小さくする(&S)"), this, [this] { ChangeFontSize(DBGrid2, -2); });
    item->addAction(QStringLiteral("タイプを非表示にする(&H)"), this, [this] { SetTypeColumnShown(false); });
    item->addAction(QStringLiteral("タイプを表示する(&T)"), this, [this] { SetTypeColumnShown(true); });

    // The lambda drops the column, because the category grid needs only the row.
    connect(DBGrid1, &QTableWidget::cellClicked, this, [this](int row, int) { DBGrid1CellClick(row); });
    connect(DBGrid2, &QTableWidget::cellClicked, this, &TfrmActiveGrid::DBGrid2CellClick);
    connect(DBGrid2, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { DBGrid2DblClick(row); });

    resize(300, 1015);
    // These are starting sizes. They must be set before LoadActiveGridSettings, which would
    // otherwise have its values overwritten.
    for (QTableWidget* g : {DBGrid1, DBGrid2}) {
        QFont f = g->font();
        f.setPointSize(12);
        g->setFont(f);
    }
    // From the per-user file, or the file beside the program while the user has
    // none, or the section's defaults.
    LoadActiveGridSettings(GetIniFileName(), *this);
    // The splitter lays the grids out: the first keeps the height it was given,
    // the second takes the rest, also when the window is resized.
    m_grid1Height = DBGrid1->height();
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The width is remembered because arrangeColumns applies it again whenever the type column is
    // shown. Zero means hidden there, so a column without width gets 60.
    m_typeWidth = DBGrid2->columnWidth(1) > 0 ? DBGrid2->columnWidth(1) : 60;
    arrangeColumns();
}

TfrmActiveGrid::~TfrmActiveGrid()
{
    // The grids are still alive here, as the base class deletes them later. ShowActiveGridForm(0)
    // only hides the window, so hiding alone does not save.
    SaveActiveGridSettings(GetIniFileName(), *this);
}

void TfrmActiveGrid::OpenActiveGridFile(const QString& fileName)
{
    const QString option =
        frmSettings && frmSettings->editActiveGridTable ? frmSettings->editActiveGridTable->text() : QString();
    // A given name is used as it stands; only an empty one sends the option's text through
    // FindDataFile.
    const QString file = fileName.isEmpty() ? FindDataFile(option) : fileName;
    // Returning before the store is reset leaves the palette on screen as it was when the file is
    // missing.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // The old store goes first, so that a refresh does not open the same file while it is still
    // held by the previous store.
    m_store.reset();
    QString error;
    m_store = OpenPaletteStore(file, &error);
    if (!m_store) {
        // An unknown extension such as "palette.txt" leaves the error empty and clears the grids
        // without a message. An .mdb file that fails to open is reported even when the error text
        // is empty.
        if (!error.isEmpty() || QFileInfo(file).suffix().compare(QLatin1String("mdb"), Qt::CaseInsensitive) == 0)
            platform::showWarning(QStringLiteral("次のアクティブグリッドファイルが指定されていますが見つかりません\r") +
                                  option);
        // With no store left, the lists are emptied too, so that no item of the former file can
        // still be clicked.
        m_categories.clear();
        m_items.clear();
        fillCategories();
        return;
    }
    m_categories = m_store->Categories();
    m_items = m_store->Items();
    fillCategories();
}

void TfrmActiveGrid::fillCategories()
{
    // Going through zero rows discards the old cells before the new ones are set.
    DBGrid1->setRowCount(0);
    DBGrid1->setRowCount(int(m_categories.size()));
    for (int r = 0; r < m_categories.size(); ++r) {
        const TPaletteCategory& c = m_categories[r];
        DBGrid1->setItem(r, 0, cell(c.name, PaletteColor(c.gridColor, kDefaultBack), PaletteColor(c.fontColor, kDefaultText)));
    }
    // selectRow below emits no cellClicked, so the items of the first category are filled in by
    // this call. With no categories, -1 empties the item grid.
    showCategory(m_categories.isEmpty() ? -1 : 0);
    if (!m_categories.isEmpty())
        DBGrid1->selectRow(0);
}

void TfrmActiveGrid::showCategory(int row)
{
    // Must be set before arrangeColumns runs at the end, which reads it to decide on the columns.
    // A row out of range gives an empty item list.
    m_category = row;
    m_shown = row >= 0 && row < m_categories.size() ? PaletteItemsOf(m_items, m_categories[row].name)
                                                     : QList<TPaletteItem>{};
    DBGrid2->setRowCount(0);
    DBGrid2->setRowCount(int(m_shown.size()));
    for (int r = 0; r < m_shown.size(); ++r) {
        const TPaletteItem& it = m_shown[r];
        const QColor back = PaletteColor(it.gridColor, kDefaultBack), fore = PaletteColor(it.fontColor, kDefaultText);
        QTableWidgetItem* sel = cell(QString(), back, fore);
        sel->setCheckState(it.sel ? Qt::Checked : Qt::Unchecked);
        // Without this flag the box is still drawn, but Qt does not toggle it on a click. The
        // state then changes only after the store has accepted the new value.
        sel->setFlags(sel->flags() & ~Qt::ItemIsUserCheckable);
        DBGrid2->setItem(r, 0, sel);
        DBGrid2->setItem(r, 1, cell(it.type, back, fore));
        DBGrid2->setItem(r, 2, cell(it.displayName, back, fore));
    }
    arrangeColumns();
}

// Run after each change of category or of m_typeWidth. A check list shows the tick column and
// hides the type; another category does the reverse, with the type also hidden while m_typeWidth
// is 0.
void TfrmActiveGrid::arrangeColumns()
{
    const bool check = m_category >= 0 && m_category < m_categories.size() && m_categories[m_category].isCheckList();
    DBGrid2->setColumnHidden(0, !check);
    DBGrid2->setColumnHidden(1, check || m_typeWidth == 0);
    if (!check && m_typeWidth > 0)
        DBGrid2->setColumnWidth(1, m_typeWidth);
    DBGrid2->horizontalHeaderItem(2)->setText(check ? kSettingTitle : kNameTitle);
}

void TfrmActiveGrid::DBGrid1CellClick(int row)
{
    if (!m_store)
        return;
    showCategory(row);
}

void TfrmActiveGrid::DBGrid2CellClick(int row, int column)
{
    if (row < 0 || row >= m_shown.size())
        return;
    TPaletteItem& it = m_shown[row];
    // The tick column is visible only for a check list, so in other categories no click can change
    // SEL.
    if (column == 0 && m_store && !DBGrid2->isColumnHidden(0)) {
        QString error;
        // The store decides first. When it refuses, as the Access store does each time, the lists
        // and the box keep their old state and the reason is shown.
        if (m_store->SetSel(it, !it.sel, &error)) {
            it.sel = !it.sel;
            // m_shown holds copies, so the tick is also put into m_items, found by key. Otherwise
            // it would be lost on leaving the category and coming back, which builds m_shown anew.
            for (TPaletteItem& all : m_items)
                if (all.key == it.key)
                    all.sel = it.sel;
            DBGrid2->item(row, 0)->setCheckState(it.sel ? Qt::Checked : Qt::Unchecked);
        } else {
            platform::showWarning(error);
        }
    }
    // Applies to a click in either kind of category and in any column. The sub window opens at the
    // right edge with an overlap of 15 pixels: with x at 100 and a width of 300 its left is 385.
    if (it.type.toUpper() == u"SUBMENU")
        ShowActiveGridSubForm(QStringLiteral("テスト"), y(), x() + width() - 15, height(), width());
}

// The first click of a double click has already gone through DBGrid2CellClick.
void TfrmActiveGrid::DBGrid2DblClick(int row)
{
    if (!m_store) {
        platform::showWarning(QStringLiteral("オプションメニューから正しくアクティブグリッドテーブルを指定してください"));
        return;
    }
    TGIS_ViewerWnd* viewer = MainViewer();
    // A missing viewer or a row outside the shown items ends the call without a message.
    if (!viewer || row < 0 || row >= m_shown.size())
        return;
    RunPaletteItem(*viewer, m_shown[row]);
}

void TfrmActiveGrid::ChangeFontSize(QTableWidget* grid, int delta)
{
    QFont f = grid->font();
    const int size = f.pointSize() + delta;
    // A step that would leave the range 6 to 72 is refused as a whole, not cut to the limit. From
    // 12, three steps down reach 6; the next would give 4 and only shows the message.
    if (size < kMinFont || size > kMaxFont) {
        platform::showWarning(delta > 0 ? QStringLiteral("これ以上大きくできません") : QStringLiteral("これ以上小さくできません"));
        return;
    }
    f.setPointSize(size);
    grid->setFont(f);
}

void TfrmActiveGrid::SetTypeColumnShown(bool shown)
{
    // The width doubles as the switch: 0 keeps the column hidden in arrangeColumns, also after a
    // change of category.
    m_typeWidth = shown ? 60 : 0;
    arrangeColumns();
}

void TfrmActiveGrid::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done on the first show only: zeroing m_grid1Height at the end leaves a later position of the
    // splitter alone. With a splitter height of 900, a first grid of 150 and a handle of 5, the
    // second grid gets 745; the lower bound of 1 covers a window too small for both.
    if (m_grid1Height > 0) {
        const int rest = Splitter1->height() - m_grid1Height - Splitter1->handleWidth();
        Splitter1->setSizes({m_grid1Height, std::max(1, rest)});
        m_grid1Height = 0;
    }
}

void TfrmActiveGrid::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The single column follows the window's width: a viewport of 300 gives 260, and one of 60 or
    // less gives the minimum of 20.
    DBGrid1->setColumnWidth(0, std::max(20, DBGrid1->viewport()->width() - 40));
}

TfrmActiveGrid* ActiveGridWindow()
{
    return g_grid.data();
}

// The owner counts only when the window is made; a later call returns the existing window and
// ignores it.
TfrmActiveGrid& EnsureActiveGridWindow(QWidget* owner)
{
    if (!g_grid)
        g_grid = new TfrmActiveGrid(owner);
    return *g_grid;
}

void ShowActiveGridForm(int flag, const QString& paletteFile)
{
    // Hiding keeps the window with its store and lists, so a later show can go on from the same
    // state.
    if (flag == 0) {
        if (g_grid)
            g_grid->hide();
        return;
    }
    TfrmActiveGrid& w = EnsureActiveGridWindow(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
    w.show();
    w.raise();
    // A window that already has a store is not read again unless a file is named. An empty name on
    // the first show makes OpenActiveGridFile use the file from the options.
    if (!paletteFile.isEmpty() || !w.IsConnected())
        w.OpenActiveGridFile(paletteFile);
}

void OpenActiveGridAtStart()
{
    // When a user database exists in the program folder, the palette is not opened here, whatever
    // the option says.
    if (UserDatabaseExists(CurrentEnvLocation().programFolder))
        return;
    // The settings window and its check box may not exist, so both are tested before the state is
    // read.
    if (frmSettings && frmSettings->ckOpenActiveGrid && frmSettings->ckOpenActiveGrid->isChecked())
        ShowActiveGridForm(1);
}

void ShowActiveGridSubForm(const QString& caption, int top, int left, int height, int width)
{
    // The sub window gets the palette's parent, not the palette itself, as its own parent. It is
    // made once and reused, with a new title and place on each call.
    if (!g_sub)
        g_sub = new TfrmActiveGridSub(g_grid ? g_grid->parentWidget() : nullptr);
    g_sub->setWindowTitle(caption);
    // setGeometry takes left, top, width, height, while this function receives top, left, height,
    // width.
    g_sub->setGeometry(left, top, width, height);
    g_sub->show();
}

TfrmActiveGridSub* ActiveGridSubWindow()
{
    return g_sub.data();
}
