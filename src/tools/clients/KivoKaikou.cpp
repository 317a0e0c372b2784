// TfrmKivoKaikou: the opening-diagram window.

#include "tools/clients/KivoKaikou.h"

#include "tools/clients/ClientForms.h"

#include "tools/clients/DxfFields.h"
#include "tools/clients/Kyotai.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/brevantLib.h"
#include "shared/env.h"
#include "tools/ToolWindow.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

// A read-only grid over query rows.
class TKivoTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Swaps the whole table at once. The begin and end calls must bracket the assignment, so that
    // attached views drop their old indexes. The reset also loses the current row, so a caller
    // that needs one sets it again afterwards, as ShowFormations does.
    void SetTable(const TKivoTable& t)
    {
        beginResetModel();
        m_table = t;
        endResetModel();
    }
    // A valid parent means a view is asking for children of a cell. A flat table has none, so the
    // answer is 0 here and in columnCount.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_table.Rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_table.Headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Both lookups use value(), which returns a default for an index out of range. A row with
        // fewer cells than there are headers therefore shows blanks.
        return m_table.Rows.value(index.row()).value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // Row headings count from 1: section 0 is shown as "1".
        return o == Qt::Horizontal ? QVariant(m_table.Headers.value(section)) : QVariant(section + 1);
    }

private:
    TKivoTable m_table;
};

namespace {

// A QPointer turns null by itself when the window is destroyed, so KivoKaikouWindow never hands
// out a dangling pointer.
QPointer<TfrmKivoKaikou> g_window;

// Each pair is the tab caption, then the table name that ShowTableTab queries. The position in
// this list is also the index into gridTables, trackTables and m_tableModels, so a change of order
// or number must be made in all of them.
const char* const kTableTabs[4][2] = {
    {"編成", "T_編成"}, {"編成セット", "T_編成セット"}, {"停止目標", "T_停止目標"}, {"停止目標セット", "T_停止目標セット"}};

QLineEdit* edit(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The navigator of a grid: first, prior, next, last row.
QWidget* navigator(QWidget* parent, QTableView* grid)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    // The number beside each caption is the kind of move that the click handler decodes: 0 first,
    // 1 prior, 2 next, 3 last.
    const std::pair<const char*, int> moves[] = {{"|<", 0}, {"<", 1}, {">", 2}, {">|", 3}};
    for (const auto& [text, kind] : moves) {
        auto* b = new QPushButton(QLatin1String(text), w);
        b->setMaximumWidth(40);
        row->addWidget(b);
        // The grid is the context object, so the connection ends with it. The model is asked at
        // click time, which keeps the row count right after a new table has been set. The loop's
        // structured binding is copied into the capture by name because C++17 cannot capture it
        // directly.
        QObject::connect(b, &QPushButton::clicked, grid, [grid, kind = kind] {
            const int n = grid->model() ? grid->model()->rowCount() : 0;
            if (n == 0)
                return;
            int cur = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
            // Prior and next stop at the ends instead of wrapping: with 5 rows and row 4 current,
            // next gives min(4, 5) = 4. With no current row the move starts from row 0, so next
            // goes to row 1.
            cur = kind == 0 ? 0 : kind == 1 ? std::max(0, cur - 1) : kind == 2 ? std::min(n - 1, cur + 1) : n - 1;
            grid->setCurrentIndex(grid->model()->index(cur, 0));
        });
    }
    row->addStretch();
    return w;
}

// Sets the columns the model has at this moment. A grid without a table has none, so the width
// must be applied again after each SetTable.
void applyColumnWidth(QTableView* grid, int width)
{
    if (!grid->model())
        return;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        grid->setColumnWidth(c, width);
}

QTableView* makeGrid(QWidget* parent, TKivoTableModel* model)
{
    auto* g = new QTableView(parent);
    g->setModel(model);
    // Whole rows and one at a time: the formation steps work on a single current row, and the cell
    // clicked within it makes no difference.
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}

} // namespace

// Builds the pages in a fixed order: database 0, loaded data 1, the four tables 2 to 5, common
// settings 6. The currentChanged handler at the end relies on these positions, so a page added
// before the tables shifts its range. The logic object is not made here but in showEvent, once a
// main map viewer is at hand.
TfrmKivoKaikou::TfrmKivoKaikou(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKivoKaikou"));
    setWindowTitle(QStringLiteral("Kivo 開口部図作成"));
    setWindowFlags(windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // --- データベース連携処理
    auto* dbPage = new QWidget(PageControl1);
    auto* dbLayout = new QVBoxLayout(dbPage);
    auto* inputs = new QGridLayout;
    editKivoHenseiMDB = edit(dbPage, "editKivoHenseiMDB", QString());
    btnHenseiDB = button(dbPage, "btnHenseiDB", QStringLiteral("編成セットDB"));
    editDWGDir = edit(dbPage, "editDWGDir", QString());
    btnDWGDir = button(dbPage, "btnDWGDir", QStringLiteral("DWGフォルダ"));
    inputs->addWidget(btnHenseiDB, 0, 0);
    inputs->addWidget(editKivoHenseiMDB, 0, 1);
    inputs->addWidget(btnDWGDir, 1, 0);
    inputs->addWidget(editDWGDir, 1, 1);
    dbLayout->addLayout(inputs);
    m_formationModel = new TKivoTableModel(this);
    gridFormation = makeGrid(dbPage, m_formationModel);
    gridFormation->setObjectName(QStringLiteral("gridFormation"));
    dbLayout->addWidget(gridFormation, 1);
    dbLayout->addWidget(navigator(dbPage, gridFormation));
    auto* offsets = new QHBoxLayout;
    // The starting texts of this and the other numeric inputs that ReadParams reads equal the
    // defaults of TKivoParams. Change both together.
    editOffsetX = edit(dbPage, "editOffsetX", QStringLiteral("11700"));
    editOffsetY = edit(dbPage, "editOffsetY", QStringLiteral("0"));
    editShift = edit(dbPage, "editShift", QStringLiteral("5000"));
    btnOffsetUp = button(dbPage, "btnOffsetUp", QStringLiteral("＋(↑)"));
    btnOffsetDown = button(dbPage, "btnOffsetDown", QStringLiteral("ー(↓)"));
    offsets->addWidget(new QLabel(QStringLiteral("オフセットX"), dbPage));
    offsets->addWidget(editOffsetX);
    offsets->addWidget(new QLabel(QStringLiteral("カレントオフセットY"), dbPage));
    offsets->addWidget(editOffsetY);
    offsets->addWidget(new QLabel(QStringLiteral("シフト値"), dbPage));
    offsets->addWidget(editShift);
    offsets->addWidget(btnOffsetUp);
    offsets->addWidget(btnOffsetDown);
    dbLayout->addLayout(offsets);
    auto* steps = new QHBoxLayout;
    btnReadTrain = button(dbPage, "btnReadTrain", QStringLiteral("車両の読み込み"));
    btnCreateDoorPolygon = button(dbPage, "btnCreateDoorPolygon", QStringLiteral("ドア幅ポリゴンの発生"));
    btnMergeDoorPolygon = button(dbPage, "btnMergeDoorPolygon", QStringLiteral("ドア幅ポリゴンの統合"));
    btnRunAll = button(dbPage, "btnRunAll", QStringLiteral("全てを自動実行"));
    btnKyotai = button(dbPage, "btnKyotai", QStringLiteral("筐体配置"));
    for (QPushButton* b : {btnReadTrain, btnCreateDoorPolygon, btnMergeDoorPolygon, btnRunAll, btnKyotai})
        steps->addWidget(b);
    dbLayout->addLayout(steps);
    ProgressBar1 = new QProgressBar(dbPage);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setValue(0);
    dbLayout->addWidget(ProgressBar1);
    ckActiveOffCurrentLayer = new QCheckBox(QStringLiteral("実行後に中間処理レイヤーの表示をOFFにする"), dbPage);
    ckActiveOffCurrentLayer->setObjectName(QStringLiteral("ckActiveOffCurrentLayer"));
    ckActiveOffCurrentLayer->setChecked(true);
    dbLayout->addWidget(ckActiveOffCurrentLayer);
    PageControl1->addTab(dbPage, QStringLiteral("データベース連携処理"));

    // --- 読み込み済のデータ処理
    auto* loadedPage = new QWidget(PageControl1);
    auto* loadedLayout = new QVBoxLayout(loadedPage);
    TreeView1 = new QTreeWidget(loadedPage);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    loadedLayout->addWidget(TreeView1, 1);
    auto* loadedButtons = new QHBoxLayout;
    btnCreateDoorPolygonLoaded = button(loadedPage, "btnCreateDoorPolygonLoaded", QStringLiteral("ドア幅ポリゴンを発生"));
    btnMergeDoorPolygonLoaded = button(loadedPage, "btnMergeDoorPolygonLoaded", QStringLiteral("ドア幅ポリゴンを統合"));
    loadedButtons->addWidget(btnCreateDoorPolygonLoaded);
    loadedButtons->addWidget(btnMergeDoorPolygonLoaded);
    loadedLayout->addLayout(loadedButtons);
    PageControl1->addTab(loadedPage, QStringLiteral("読み込み済のデータ処理"));

    // --- the four table tabs
    for (int i = 0; i < 4; ++i)
        PageControl1->addTab(makeTablePage(i), QString::fromUtf8(kTableTabs[i][0]));

    // --- 共通設定
    auto* commonPage = new QWidget(PageControl1);
    auto* form = new QFormLayout(commonPage);
    editKaikouMAXY = edit(commonPage, "editKaikouMAXY", QStringLiteral("4000"));
    editKaikouMINY = edit(commonPage, "editKaikouMINY", QStringLiteral("-50000"));
    editXDoor = edit(commonPage, "editXDoor", QStringLiteral("1000"));
    // ReadParams does not read this field or the four below it, so a wrong text here does not stop
    // the opening steps.
    editYGroup = edit(commonPage, "editYGroup", QStringLiteral("-2500"));
    editSunpoYasakiRot = edit(commonPage, "editSunpoYasakiRot", QStringLiteral("20"));
    editSunpoYasakiDistance = edit(commonPage, "editSunpoYasakiDistance", QStringLiteral("10"));
    editSunpoFontSize = edit(commonPage, "editSunpoFontSize", QStringLiteral("SIZE:100m"));
    editKyotaiMeishoFontSize = edit(commonPage, "editKyotaiMeishoFontSize", QStringLiteral("SIZE:24pt"));
    form->addRow(QStringLiteral("最大開口値Ｙ"), editKaikouMAXY);
    form->addRow(QStringLiteral("最小開口値Ｙ"), editKaikouMINY);
    form->addRow(QStringLiteral("X Door"), editXDoor);
    form->addRow(QStringLiteral("Y Group"), editYGroup);
    form->addRow(QStringLiteral("矢先の角度"), editSunpoYasakiRot);
    form->addRow(QStringLiteral("矢先の長さ"), editSunpoYasakiDistance);
    form->addRow(QStringLiteral("寸法のフォントサイズ"), editSunpoFontSize);
    form->addRow(QStringLiteral("筐体名称のフォントサイズ"), editKyotaiMeishoFontSize);
    btnWriteDxfLayer = button(commonPage, "btnWriteDxfLayer", QStringLiteral("DXFレイヤー名を\"DXF_LAYER\"に書き込む"));
    form->addRow(btnWriteDxfLayer);
    PageControl1->addTab(commonPage, QStringLiteral("共通設定"));

    // A QDialog has no status bar area of its own, so the bar is an ordinary widget at the bottom
    // of the layout.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(StatusBar1);
    resize(760, 560);

    connect(btnHenseiDB, &QPushButton::clicked, this, &TfrmKivoKaikou::btnHenseiDBClick);
    connect(btnDWGDir, &QPushButton::clicked, this, &TfrmKivoKaikou::btnDWGDirClick);
    connect(btnReadTrain, &QPushButton::clicked, this, &TfrmKivoKaikou::btnReadTrainClick);
    connect(btnCreateDoorPolygon, &QPushButton::clicked, this, &TfrmKivoKaikou::btnCreateDoorPolygonClick);
    connect(btnMergeDoorPolygon, &QPushButton::clicked, this, &TfrmKivoKaikou::btnMergeDoorPolygonClick);
    connect(btnOffsetUp, &QPushButton::clicked, this, &TfrmKivoKaikou::btnOffsetUpClick);
    connect(btnOffsetDown, &QPushButton::clicked, this, &TfrmKivoKaikou::btnOffsetDownClick);
    connect(btnRunAll, &QPushButton::clicked, this, &TfrmKivoKaikou::btnRunAllClick);
    connect(btnKyotai, &QPushButton::clicked, this, &TfrmKivoKaikou::btnKyotaiClick);
    connect(btnCreateDoorPolygonLoaded, &QPushButton::clicked, this, &TfrmKivoKaikou::btnCreateDoorPolygonLoadedClick);
    connect(btnMergeDoorPolygonLoaded, &QPushButton::clicked, this, &TfrmKivoKaikou::btnMergeDoorPolygonLoadedClick);
    connect(btnWriteDxfLayer, &QPushButton::clicked, this, &TfrmKivoKaikou::btnWriteDxfLayerClick);
    // Table pages are queried when their tab is opened, not when the window is built. Subtracting
    // the two leading pages gives the table index: tab 4 shows table 2, "T_停止目標".
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int tab) {
        if (tab >= 2 && tab < 6)
            ShowTableTab(tab - 2);
    });
}

TfrmKivoKaikou::~TfrmKivoKaikou()
{
    // The housing tools need this window: they end with it.
    ShowKivoKaikouKyotaiForm(0);
}

// Builds one table page and fills the array slots for its index. ShowTableTab uses these slots
// without a null check, so the constructor has to call this for each of the four indexes.
QWidget* TfrmKivoKaikou::makeTablePage(int index)
{
    auto* page = new QWidget(PageControl1);
    auto* l = new QVBoxLayout(page);
    m_tableModels[index] = new TKivoTableModel(this);
    gridTables[index] = makeGrid(page, m_tableModels[index]);
    l->addWidget(gridTables[index], 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(navigator(page, gridTables[index]), 1);
    trackTables[index] = new QSlider(Qt::Horizontal, page);
    trackTables[index]->setRange(50, 500);
    // The value is set before the signal is connected, so this first 60 triggers nothing.
    // ShowTableTab reads it from the slider when it fills the grid.
    trackTables[index]->setValue(60);
    bottom->addWidget(trackTables[index]);
    l->addLayout(bottom);
    connect(trackTables[index], &QSlider::valueChanged, this,
            [this, index](int w) { applyColumnWidth(gridTables[index], w); });
    return page;
}

// Reads the inputs in list order and stops at the first one that is no number, so the user sees
// one message at a time. Most callers use only the success result, because the call also hands the
// values to the logic. Every step button calls it first, so that edits made since the last click
// take effect.
std::optional<TKivoParams> TfrmKivoKaikou::ReadParams()
{
    TKivoParams p;
    QString error;
    const std::pair<QLineEdit*, double*> numbers[] = {{editKaikouMAXY, &p.MaxY}, {editKaikouMINY, &p.MinY},
                                                      {editXDoor, &p.XDoor},     {editOffsetX, &p.OffsetX},
                                                      {editOffsetY, &p.CurrentY}, {editShift, &p.Shift}};
    for (const auto& [e, target] : numbers) {
        const std::optional<double> v = ReadKivoNumber(e->text(), &error);
        if (!v) {
            platform::showError(error);
            return std::nullopt;
        }
        *target = *v;
    }
    p.HideSource = ckActiveOffCurrentLayer->isChecked();
    p.DwgFolder = editDWGDir->text();
    // Reached only when all numbers were read, so a bad text leaves the logic's earlier parameters
    // whole. Without a logic object the values are just returned, which is enough for the offset
    // buttons.
    if (m_logic)
        m_logic->Params = p;
    return p;
}

bool TfrmKivoKaikou::ConnectDatabase(const QString& path)
{
    QString why;
    if (!m_db.ConnectAccess(path, &why)) {
        // The rows of the former database go from both the cache and the grid, so that no step can
        // run on a formation that is no longer connected.
        m_formations = {};
        m_formationModel->SetTable(m_formations);
        platform::showError(QStringLiteral("接続に失敗しました"));
        return false;
    }
    ShowFormations();
    return true;
}

// The cached table and the model receive the same rows in the same order, which lets a grid row
// index m_formations directly. Always set both together.
void TfrmKivoKaikou::ShowFormations()
{
    QString why;
    m_formations = m_db.Formations(&why);
    m_formationModel->SetTable(m_formations);
    // The model reset has cleared the current row. Choosing the first one lets the step buttons
    // work at once; an empty result leaves CurrentRow at -1.
    if (!m_formations.Rows.isEmpty())
        gridFormation->setCurrentIndex(m_formationModel->index(0, 0));
}

int TfrmKivoKaikou::CurrentRow() const
{
    return gridFormation->currentIndex().isValid() ? gridFormation->currentIndex().row() : -1;
}

void TfrmKivoKaikou::SetCurrentRow(int row)
{
    gridFormation->setCurrentIndex(m_formationModel->index(row, 0));
}

std::optional<TFormationRow> TfrmKivoKaikou::currentFormation(QString* error)
{
    const int row = CurrentRow();
    // Covers both "no current row" (-1) and a row beyond the cached table, so FormationOf gets
    // only valid rows.
    if (row < 0 || row >= m_formations.Rows.size()) {
        if (error)
            *error = QStringLiteral("接続に失敗しました");
        return std::nullopt;
    }
    return TKivoFormationDb::FormationOf(m_formations, row);
}

void TfrmKivoKaikou::btnHenseiDBClick()
{
    TFileDialogRequest r;
    r.title = QStringLiteral("編成セットデータベースを指定してください");
    r.filter = QStringLiteral("Access データベース(*.mdb)|*.mdb|全てのファイル(*.*)|*.*");
    r.startFolder = QFileInfo(editKivoHenseiMDB->text()).absolutePath();
    const QStringList chosen = ChooseFiles(r, this);
    if (chosen.isEmpty())
        return;
    const QString file = chosen.first();
    // The path stays in the field even if the connection fails. The next showing of the window can
    // then try it again.
    editKivoHenseiMDB->setText(file);
    ConnectDatabase(file);
}

void TfrmKivoKaikou::btnDWGDirClick()
{
    TFileDialogRequest r;
    r.kind = TFileDialogRequest::Kind::Folder;
    r.title = QStringLiteral("フォルダを指定してください");
    r.startFolder = editDWGDir->text().isEmpty() ? QDir::homePath() : editDWGDir->text();
    const QStringList dir = ChooseFiles(r, this);
    if (!dir.isEmpty())
        editDWGDir->setText(dir.first());
}

void TfrmKivoKaikou::btnReadTrainClick()
{
    // m_logic is null until the window has been shown with a main viewer present; until then the
    // click does nothing. The same test guards the other steps that use the logic.
    if (!m_logic || !ReadParams())
        return;
    QString why;
    const std::optional<TFormationRow> row = currentFormation(&why);
    // The second call runs only if there is a row, so the message in why comes from whichever of
    // the two failed.
    if (!row || !m_logic->ReadTrainDrawing(*row, &why))
        platform::showError(why);
}

void TfrmKivoKaikou::btnCreateDoorPolygonClick()
{
    if (!m_logic || !ReadParams())
        return;
    QString why;
    const std::optional<TFormationRow> row = currentFormation(&why);
    if (!row) {
        platform::showError(why);
        return;
    }
    TGIS_LayerVector* train = nullptr;
    // The stop offset comes from the database as a field value and goes through the same number
    // reading as typed text. It is multiplied by 1000 below before use as the X shift: 12.5
    // becomes 12500.
    const std::optional<double> offset = ReadKivoNumber(row->StopXOffset.toString(), &why);
    if (!offset) {
        platform::showError(why);
        return;
    }
    TGIS_ViewerWnd* viewer = MainViewer();
    // The train layer is looked up by the formation's name, so the drawing must already be on the
    // map, normally through btnReadTrainClick.
    if (!viewer || FindVectorLayer(train, *viewer, row->TrainName) < 0 || !train) {
        platform::showError(QStringLiteral("次のレイヤの取得に失敗しました！！\r%1").arg(row->TrainName));
        return;
    }
    if (!m_logic->CreateDoorWidthPolygons(*train, *offset * 1000.0, &why))
        platform::showError(why);
}

void TfrmKivoKaikou::btnMergeDoorPolygonClick()
{
    if (!m_logic || !ReadParams())
        return;
    QString why;
    // Collecting comes first because the union works on what it gathered. If it fails, the merge
    // is skipped and its message is the one shown.
    if (!m_logic->CollectOpeningPolygons(&why) || !m_logic->MergeOpeningPolygons(&why))
        platform::showError(why);
}

void TfrmKivoKaikou::btnOffsetUpClick()
{
    if (const std::optional<TKivoParams> p = ReadParams())
        editOffsetY->setText(QString::number(p->CurrentY + p->Shift, 'g', 15));
}

void TfrmKivoKaikou::btnOffsetDownClick()
{
    if (const std::optional<TKivoParams> p = ReadParams())
        editOffsetY->setText(QString::number(p->CurrentY - p->Shift, 'g', 15));
}

void TfrmKivoKaikou::btnRunAllClick()
{
    if (!m_logic || !ReadParams())
        return;
    ProgressBar1->setMaximum(int(m_formations.Rows.size()));
    QStringList problems;
    {
        // Clears the flag when the block is left, also by an exception. Otherwise closeEvent would
        // go on refusing to close the window. The assignment in the initialiser sets the flag and
        // yields m_running itself, to which the reference is bound.
        struct Running {
            bool& flag;
            ~Running() { flag = false; }
        } running{m_running = true};
        // The callback comes before each row with its index from 0, so a run of three rows shows
        // 1, 2 and 3 on the bar while the grid follows the row being worked on.
        problems = m_logic->RunAll(m_formations, [this](int i) {
            ProgressBar1->setValue(i + 1);
            SetCurrentRow(i);
        });
    }
    ProgressBar1->setValue(0);
    if (!m_formations.Rows.isEmpty())
        SetCurrentRow(0);
    // The run flag is already down here, so the window can be closed again once the messages are
    // answered. The completion message follows even when some rows were passed over.
    if (!problems.isEmpty())
        platform::showWarning(problems.join(u'\r'));
    platform::showInfo(QStringLiteral("処理完了."));
}

void TfrmKivoKaikou::btnKyotaiClick()
{
    ShowKivoKaikouKyotaiForm(1);
}

void TfrmKivoKaikou::btnCreateDoorPolygonLoadedClick()
{
    if (!m_logic || !ReadParams())
        return;
    QStringList names;
    // The iterator walks the tree from top to bottom, and that order matters: each layer's
    // polygons are placed one shift below those of the layer before. Ticked items without a layer
    // entry are left out.
    QTreeWidgetItemIterator it(TreeView1);
    for (; *it; ++it)
        if ((*it)->checkState(0) == Qt::Checked)
            if (const TLayerTreeEntry* e = LayerTreeEntry(m_treeLayers, *it))
                names << e->LayerName;
    QString why;
    if (!m_logic->CreateDoorWidthPolygonsForLayers(names, &why))
        platform::showError(why);
}

void TfrmKivoKaikou::btnMergeDoorPolygonLoadedClick()
{
    if (!m_logic || !ReadParams())
        return;
    QString why;
    // The ticks in the tree play no part here; the logic picks the layers itself by their names.
    if (!m_logic->MergeLoadedOpeningPolygons(&why))
        platform::showError(why);
}

void TfrmKivoKaikou::btnWriteDxfLayerClick()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    for (const QString& name : {QStringLiteral("筐体ポリゴン_寸法矢先"), QStringLiteral("筐体ポリゴン_寸法")}) {
        TGIS_LayerVector* layer = nullptr;
        // A layer that is not on the map is passed over without a message, so this works when only
        // one of the two exists.
        if (FindVectorLayer(layer, *viewer, name) >= 0 && layer)
            FillDxfLayerField(*layer);
    }
    platform::showInfo(QStringLiteral("書き込み完了"));
}

// Takes the table index 0 to 3, not the page position. The data is queried afresh on each call, so
// reopening a tab shows the present content of the database.
void TfrmKivoKaikou::ShowTableTab(int tab)
{
    if (tab < 0 || tab >= 4)
        return;
    QString why;
    if (!m_db.Refresh(&why)) {
        platform::showError(QStringLiteral("接続に失敗しました"));
        return;
    }
    const TKivoTable t = m_db.SelectAll(QString::fromUtf8(kTableTabs[tab][1]), &why);
    m_tableModels[tab]->SetTable(t);
    // Must follow SetTable, since the columns to be sized exist only once the model has its
    // headers.
    applyColumnWidth(gridTables[tab], trackTables[tab]->value());
    StatusBar1->showMessage(QString::number(t.Rows.size()) + QStringLiteral(" 件のレコード"));
}

void TfrmKivoKaikou::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window restored from the task bar is not shown anew: the ticks stay.
    if (event->spontaneous())
        return;
    if (TGIS_ViewerWnd* viewer = MainViewer()) {
        // Made once and kept for later showings, so its parameters last as long as the window. It
        // holds a reference to the viewer, which must outlive it.
        if (!m_logic)
            m_logic = std::make_unique<TKivoOpeningLogic>(*viewer);
        // The tree items and m_treeLayers belong together, as an item's layer is looked up in that
        // list. Both are emptied before they are filled anew, so no entry of an earlier showing
        // remains.
        TreeView1->clear();
        m_treeLayers.clear();
        FillLayerTree(m_treeLayers, *TreeView1, *viewer);
        QTreeWidgetItemIterator it(TreeView1);
        for (; *it; ++it)
            (*it)->setCheckState(0, Qt::Checked);
    }
    const QString mdb = editKivoHenseiMDB->text();
    // The saved path is tried only if the file still exists, so opening the window with an
    // outdated path brings up no error message.
    if (!m_db.IsConnected() && !mdb.isEmpty() && QFileInfo(mdb).isFile())
        ConnectDatabase(mdb);
}

void TfrmKivoKaikou::closeEvent(QCloseEvent* event)
{
    // A run calls back into this window for each row and goes on using its tables and logic, so
    // closing is refused until it has ended.
    if (m_running) {
        event->ignore();
        return;
    }
    // Settings are saved first, while the inputs still hold their values. After the disconnect,
    // showEvent finds no connection and opens the database again at the next showing. The housing
    // window is closed too, because it reads its settings from this one.
    SaveToolWindowSettings(*this, &SaveKivoKaikouSettings);
    m_db.Disconnect();
    m_treeLayers.clear();
    ShowKivoKaikouKyotaiForm(0);
    QDialog::closeEvent(event);
}

TfrmKivoKaikou* KivoKaikouWindow()
{
    return g_window.data();
}

void ShowKivoKaikouForm(int flag)
{
    // The saving routine given here is the same one closeEvent uses, so closing by flag and
    // closing by the user store the same settings.
    ShowClientWindow(g_window, flag, &LoadKivoKaikouSettings, &SaveKivoKaikouSettings);
}
