/*
 * Drives the window that decides what a left click on the main map selects. The selection type
 * combo is the shared state: UpdateSelectWindowMode turns it into a window layout and a
 * CURRENT_mode, and StartSelectMode resets the map, drag and click state so that the next click
 * begins a fresh selection. Both are free functions that reach the window through frmSelectElement
 * and fall back to plain selection while it is null. Candidates are written into the grid through
 * ClearCandidateGrid and AddCandidateRow, and a click on a row goes back to the viewer through
 * SelectCandidateRow. Calls into the main window pass through the SelectElementHost callbacks,
 * several of which are tested before use.
 */
#include "data/selection/SelectElementFrm.h"

#include "data/selection/DragSelect.h"
#include "data/layers/AttributeEditFrm.h"
#include "data/selection/InfoElement.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElement.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "platform/widgets/TStringGrid.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

TfrmSelectElement* frmSelectElement = nullptr;

namespace {

// Shared by UpdateSelectWindowMode and StartSelectMode, so the prompt reads the same whether the
// range type was just laid out or restarted.
const QString kRangeStatus = QStringLiteral("ドラッグで複数の要素を選択 > 左クリックで開始点を決めてください");

// Only index 1 of the settings radio group shows the edit button; with no settings form or no
// group the answer is false and the button stays hidden.
bool modifyButtonWanted()
{
    return frmSettings && frmSettings->radiogrpSelectElementMofityDisplay &&
           frmSettings->radiogrpSelectElementMofityDisplay->itemIndex() == 1;
}

// Forgets the positions and radius of the previous drag, so that a new range or direct selection
// does not start from old coordinates.
void clearDragState()
{
    brevant_setting.oldPos1 = QPoint();
    brevant_setting.oldPos2 = QPoint();
    brevant_setting.oldRadius = 0;
}

void showAttributePage()
{
    if (SelectElementHost().showAttributePage)
        SelectElementHost().showAttributePage(0);
}

// Starting the shape editor changes shapes: the layer right comes first. Ending
// a running edit is always allowed.
void toggleEditWithRight()
{
    // Without a viewer or an editor, editing is false, so the call counts as a start and the layer
    // right is asked for. With no current layer name there is no layer to ask about, and control
    // goes straight to the toggle.
    TGIS_ViewerWnd* viewer = MainViewer();
    const bool editing = viewer && viewer->Editor() && viewer->Editor()->InEdit();
    if (!editing && !brevant_setting.CURRENT_ELEMENT_LAYERNAME.isEmpty() &&
        !RequireLayerRight(brevant_setting.CURRENT_ELEMENT_LAYERNAME, QString(kRightModifyShape),
                           QStringLiteral("このレイヤー図形を編集する権限がありません")))
        return;
    SelectHostToggleShapeEditMode(0);
}

// The parent owns the new widget, as with the other controls here, so the destructor deletes none
// of them.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& caption)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

} // namespace

TfrmSelectElement::TfrmSelectElement(QWidget* parent, bool loadSettings) : QDialog(parent)
{
    // Published before the controls exist; code reached through the global must not use the
    // control pointers until the constructor has filled them.
    frmSelectElement = this;
    setObjectName(QStringLiteral("frmSelectElement"));
    setWindowTitle(QStringLiteral("選択箇所の要素候補"));
    // Non-modal, because the user has to click on the map while this window is open.
    setModal(false);
    resize(280, 270);

    auto* root = new QVBoxLayout(this);
    // The selection types set the height themselves, below what the grid would ask for.
    root->setSizeConstraint(QLayout::SetNoConstraint);
    root->setContentsMargins(2, 2, 2, 2);

    PanelMain = new QWidget(this);
    PanelMain->setObjectName(QStringLiteral("PanelMain"));
    {
        auto* l = new QHBoxLayout(PanelMain);
        l->setContentsMargins(0, 0, 0, 0);
        cmbSelectTypeElement = new QComboBox(PanelMain);
        cmbSelectTypeElement->setObjectName(QStringLiteral("cmbSelectTypeElement"));
        // The order must match TSelectType, since selectType casts the index: the fifth entry has
        // index 4 and becomes Range. A new entry also needs the enum and the upper bound in
        // selectType changed.
        cmbSelectTypeElement->addItems({QStringLiteral("通常選択"), QStringLiteral("全レイヤー候補"),
                                        QStringLiteral("カレントレイヤー候補"), QStringLiteral("カレントグループ候補"),
                                        QStringLiteral("指定範囲の候補"), QStringLiteral("ダイレクト選択")});
        bbtnSelectMulti = button(PanelMain, "bbtnSelectMulti", QStringLiteral("開始"), QStringLiteral("選択を開始します"));
        bbtnSetTolerance = button(PanelMain, "bbtnSetTolerance", QStringLiteral("■"), QString());
        bbtnModifyElement =
            button(PanelMain, "bbtnModifyElement", QStringLiteral("編集"), QStringLiteral("編集を開始します"));
        l->addWidget(cmbSelectTypeElement, 1);
        l->addWidget(bbtnSelectMulti);
        l->addWidget(bbtnSetTolerance);
        l->addWidget(bbtnModifyElement);
    }

    PanelSelectMulti = new QWidget(this);
    PanelSelectMulti->setObjectName(QStringLiteral("PanelSelectMulti"));
    {
        auto* l = new QGridLayout(PanelSelectMulti);
        l->setContentsMargins(0, 0, 0, 0);
        cmbElementType = new QComboBox(PanelSelectMulti);
        cmbElementType->setObjectName(QStringLiteral("cmbElementType"));
        // The order must match TSelectFigure, as figure casts the index: the third entry has index
        // 2 and becomes Radius.
        cmbElementType->addItems(
            {QStringLiteral("円形"), QStringLiteral("矩形"), QStringLiteral("半径"), QStringLiteral("直径")});
        lblHankei = new QLabel(QStringLiteral("半径"), PanelSelectMulti);
        lblHankei->setObjectName(QStringLiteral("lblHankei"));
        editSize = new QLineEdit(QStringLiteral("100"), PanelSelectMulti);
        editSize->setObjectName(QStringLiteral("editSize"));
        lblUnit = new QLabel(QStringLiteral("m"), PanelSelectMulti);
        lblUnit->setObjectName(QStringLiteral("lblUnit"));
        ckSelectPointShape = check(PanelSelectMulti, "ckSelectPointShape", QStringLiteral("点"));
        ckSelectLineShape = check(PanelSelectMulti, "ckSelectLineShape", QStringLiteral("線"));
        ckSelectPolygonShape = check(PanelSelectMulti, "ckSelectPolygonShape", QStringLiteral("面"));
        ckSelectCurrentLayer = check(PanelSelectMulti, "ckSelectCurrentLayer", QStringLiteral("カレントレイヤー"));
        ckSelectCurrentGroup = check(PanelSelectMulti, "ckSelectCurrentGroup", QStringLiteral("カレントグループ"));
        l->addWidget(cmbElementType, 0, 0);
        l->addWidget(lblHankei, 0, 1);
        l->addWidget(editSize, 0, 2);
        l->addWidget(lblUnit, 0, 3);
        l->addWidget(ckSelectPointShape, 1, 0);
        l->addWidget(ckSelectLineShape, 1, 1);
        l->addWidget(ckSelectPolygonShape, 1, 2);
        l->addWidget(ckSelectCurrentLayer, 2, 0, 1, 2);
        l->addWidget(ckSelectCurrentGroup, 2, 2, 1, 2);
    }

    PanelSelectSingle = new QWidget(this);
    PanelSelectSingle->setObjectName(QStringLiteral("PanelSelectSingle"));
    {
        auto* l = new QVBoxLayout(PanelSelectSingle);
        l->setContentsMargins(0, 0, 0, 0);
        StringGrid1 = new TStringGrid(PanelSelectSingle);
        StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
        StringGrid1->setColCount(3);
        StringGrid1->setFixedCols(0);
        StringGrid1->setFixedRows(1);
        StringGrid1->setRowSelect(true);
        StringGrid1->setColumnWidth(0, 80);
        StringGrid1->setColumnWidth(1, 100);
        StringGrid1->setColumnWidth(2, 50);
        // This policy makes Qt emit customContextMenuRequested, which the popup connection below
        // depends on.
        StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
        l->addWidget(StringGrid1, 1);
    }

    PopupMenuSelectElementGrid = new QMenu(this);
    PopupMenuSelectElementGrid->setObjectName(QStringLiteral("PopupMenuSelectElementGrid"));
    QAction* editShape = PopupMenuSelectElementGrid->addAction(QStringLiteral("図形を編集する(&E)"));
    // The main window's edit toggle names it "編集を完了する" / "編集を開始する" as the edit starts and ends.
    editShape->setObjectName(QStringLiteral("popMenuSelectElementGridChangeEditMode"));
    QAction* editAttr = PopupMenuSelectElementGrid->addAction(QStringLiteral("属性を編集する(&A)"));
    QAction* info = PopupMenuSelectElementGrid->addAction(QStringLiteral("図形要素情報(&I)"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);

    root->addWidget(PanelMain);
    root->addWidget(PanelSelectMulti);
    root->addWidget(PanelSelectSingle, 1);
    root->addWidget(StatusBar1);

    // Has to come after both the grid and StatusBar1 are created, because it writes the headings
    // and also clears the status message.
    ClearCandidateGrid();

    // QComboBox::activated fires on a user's choice, not on setCurrentIndex, so setting the combo
    // from code does not restart the selection. It also fires when the same entry is chosen again,
    // which restarts that type.
    connect(cmbSelectTypeElement, &QComboBox::activated, this, [this] { cmbSelectTypeElementSelect(); });
    connect(cmbElementType, &QComboBox::activated, this, [] { UpdateSelectWindowMode(); });
    connect(bbtnSelectMulti, &QPushButton::clicked, this, [] { StartSelectMode(); });
    connect(bbtnSetTolerance, &QPushButton::clicked, this, [] { StartSetTolerance(); });
    connect(bbtnModifyElement, &QPushButton::clicked, this, [this] { bbtnModifyElementClick(); });
    connect(editShape, &QAction::triggered, this, [] { toggleEditWithRight(); });
    // A callback set by the host takes precedence; the direct call is the fallback when none is
    // set. The shape information entry below follows the same pattern.
    connect(editAttr, &QAction::triggered, this, [] {
        if (SelectElementHost().showAttributeEditor)
            SelectElementHost().showAttributeEditor();
        else
            ShowAttributeEditor();
    });
    connect(info, &QAction::triggered, this, [] {
        if (SelectElementHost().showInfoElementForm)
            SelectElementHost().showInfoElementForm(1);
        else
            ShowInfoElementForm(1);
    });
    // The check boxes use clicked, which setChecked does not emit. The Sync methods can therefore
    // change each other's boxes without calling one another in a loop.
    for (QCheckBox* c : {ckSelectPointShape, ckSelectLineShape, ckSelectPolygonShape})
        connect(c, &QCheckBox::clicked, this, [this] { SyncShapeKindChecks(); });
    connect(ckSelectCurrentLayer, &QCheckBox::clicked, this, [this] { SyncCurrentLayerCheck(); });
    connect(ckSelectCurrentGroup, &QCheckBox::clicked, this, [this] { SyncCurrentGroupCheck(); });
    connect(StringGrid1, &QTableWidget::cellClicked, this, [this] { StringGrid1Click(); });
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [] {
        if (SelectElementHost().quickRelation)
            SelectElementHost().quickRelation();
    });
    // For a scroll area such as the grid the signal's position is in viewport coordinates, so it
    // is mapped from the viewport and not from the grid itself.
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuSelectElementGrid->popup(StringGrid1->viewport()->mapToGlobal(pos));
    });

    if (loadSettings) {
        // Loaded last, when the controls it receives through *this exist and hold their defaults.
        LoadSelectElementSettings(GetIniFileName(), *this);
        // Saving is tied to loading: a window built with loadSettings false would otherwise
        // overwrite the stored settings with its defaults.
        m_saveSettings = true;
    }
}

// The controls can still be read here, since Qt deletes child widgets in the base class
// destructor, after this body. The global is cleared only if it still points to this window, so a
// later instance keeps its registration.
TfrmSelectElement::~TfrmSelectElement()
{
    if (m_saveSettings)
        SaveSelectElementSettings(GetIniFileName(), *this);
    if (frmSelectElement == this)
        frmSelectElement = nullptr;
}

// An empty combo choice gives index -1, which is treated as Plain, as is anything above 5; callers
// can switch on the result without a default case.
TSelectType TfrmSelectElement::selectType() const
{
    const int i = cmbSelectTypeElement->currentIndex();
    return i >= 0 && i <= 5 ? TSelectType(i) : TSelectType::Plain;
}

TSelectFigure TfrmSelectElement::figure() const
{
    const int i = cmbElementType->currentIndex();
    return i >= 0 && i <= 3 ? TSelectFigure(i) : TSelectFigure::Circle;
}

// Brings the grid back to the state AddCandidateRow expects: the headings in row 0 and one blank
// row 1. Cutting the row count to 2 drops earlier candidates, and row 1 is blanked explicitly.
void TfrmSelectElement::ClearCandidateGrid()
{
    StringGrid1->clearContents();
    StringGrid1->setRowCount(2);
    StringGrid1->setCells(0, 0, QStringLiteral("レイヤー"));
    StringGrid1->setCells(1, 0, QStringLiteral("　表示名"));
    StringGrid1->setCells(2, 0, QStringLiteral("UID"));
    for (int c = 0; c < 3; ++c)
        StringGrid1->setCells(c, 1, QString());
    // setCurrentCell takes the row first, while setCells takes the column first; this makes row 1
    // current, not column 1.
    StringGrid1->setCurrentCell(1, 0);
    StatusBar1->clearMessage();
}

// Fills the blank last row and then appends a new one. With 2 rows the first candidate goes into
// row 1 and the count becomes 3; the second goes into row 2 and the count becomes 4. The grid must
// have been through ClearCandidateGrid first, or the row index would be wrong.
void TfrmSelectElement::AddCandidateRow(const QString& layerName, const QString& layerCaption, TGIS_Uid uid)
{
    const int row = StringGrid1->rowCount() - 1;
    StringGrid1->setCells(0, row, layerName);
    StringGrid1->setCells(1, row, layerCaption);
    StringGrid1->setCells(2, row, QString::number(uid));
    StringGrid1->setRowCount(row + 2);
}

// Takes off the heading and the trailing blank row: 5 rows mean 3 candidates. The lower bound of 0
// covers a grid with fewer than 2 rows.
int TfrmSelectElement::CandidateCount() const
{
    return std::max(0, StringGrid1->rowCount() - 2);
}

// Point, line and polygon may be combined with each other, but any one of them switches off the
// layer and group filters. Clearing the last of them changes nothing else.
void TfrmSelectElement::SyncShapeKindChecks()
{
    if (ckSelectPointShape->isChecked() || ckSelectLineShape->isChecked() || ckSelectPolygonShape->isChecked()) {
        ckSelectCurrentLayer->setChecked(false);
        ckSelectCurrentGroup->setChecked(false);
    }
}

// A checked layer filter wins over the group and the shape kinds. The second branch matters when
// this is called after a change of selection type and not from a click: with only the group and
// some shape kinds checked, the group wins and the kinds are cleared.
void TfrmSelectElement::SyncCurrentLayerCheck()
{
    if (ckSelectCurrentLayer->isChecked()) {
        ckSelectCurrentGroup->setChecked(false);
        ckSelectPointShape->setChecked(false);
        ckSelectLineShape->setChecked(false);
        ckSelectPolygonShape->setChecked(false);
    } else if (ckSelectCurrentGroup->isChecked()) {
        ckSelectCurrentLayer->setChecked(false);
        ckSelectPointShape->setChecked(false);
        ckSelectLineShape->setChecked(false);
        ckSelectPolygonShape->setChecked(false);
    }
}

// Mirror of SyncCurrentLayerCheck with the group given precedence, so that the box the user has
// just checked is the one that stays.
void TfrmSelectElement::SyncCurrentGroupCheck()
{
    if (ckSelectCurrentGroup->isChecked()) {
        ckSelectCurrentLayer->setChecked(false);
        ckSelectPointShape->setChecked(false);
        ckSelectLineShape->setChecked(false);
        ckSelectPolygonShape->setChecked(false);
    } else if (ckSelectCurrentLayer->isChecked()) {
        ckSelectCurrentGroup->setChecked(false);
        ckSelectPointShape->setChecked(false);
        ckSelectLineShape->setChecked(false);
        ckSelectPolygonShape->setChecked(false);
    }
}

// The layout comes first and StartSelectMode last, so the restart has the final say on the viewer
// mode, including the 3D view, which UpdateSelectWindowMode does not handle.
void TfrmSelectElement::cmbSelectTypeElementSelect()
{
    UpdateSelectWindowMode();
    SyncCurrentLayerCheck();
    StartSelectMode();
}

void TfrmSelectElement::StringGrid1Click()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    // A result of -1 means the shape of that row could not be fetched; the user is then asked to
    // select again.
    if (SelectCandidateRow(*viewer, StringGrid1->currentRow()) == -1)
        platform::showWarning(QStringLiteral("図形要素を取得できませんでした\r再度選択をしてください"));
}

void TfrmSelectElement::bbtnModifyElementClick()
{
    toggleEditWithRight();
}

// Lays the window out again for the current type at each show. This has side effects in the Range
// type: the click count returns to 0, the drag state is cleared and the vector layers are
// deselected.
void TfrmSelectElement::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    UpdateSelectWindowMode();
}

// ---------------------------------------------------------------------------------

namespace {

// The window's heights are those of a window whose grid showed its heading and
// rows below a few pixels of selection controls; these controls and the heading
// take more here, and a grid cut to half its heading lists nothing.
constexpr int kCandidateRowsShown = 4;

// Adds up the parts stacked in the grid layouts: margins, top panel, grid and status bar, with one
// spacing on each side of the grid. Supposing margins 2+2, panel 24, spacing 6, sections of 24,
// frame 1 and status bar 20, the rows take 24*5 = 120 and the total is 4+24+6+120+2+6+20 = 182.
int heightShowingCandidateRows(const TfrmSelectElement& f)
{
    const QLayout* root = f.layout();
    // A layout can report a negative spacing when the style leaves it to each pair of widgets; it
    // must not shrink the sum.
    const int spacing = root ? std::max(0, root->spacing()) : 0;
    const QMargins m = root ? root->contentsMargins() : QMargins();
    const int rows = f.StringGrid1->verticalHeader()->defaultSectionSize() * (1 + kCandidateRowsShown);
    return m.top() + m.bottom() + f.PanelMain->sizeHint().height() + spacing + rows +
           2 * f.StringGrid1->frameWidth() + spacing + f.StatusBar1->sizeHint().height();
}

} // namespace

void UpdateSelectWindowMode()
{
    TfrmSelectElement* f = frmSelectElement;
    TGIS_ViewerWnd* viewer = MainViewer();
    if (viewer)
        viewer->SetMode(TGIS_ViewerMode::Select);
    const TSelectType type = f ? f->selectType() : TSelectType::Plain;
    const bool modify = modifyButtonWanted();

    // Does nothing without the window, while the mode changes in the switch still take place. The
    // given height is a minimum when the grid is shown: if the rows need 182, Plain's 70 becomes
    // 182 and 220 stays. The width is left as the user set it.
    auto layOut = [f](int height, bool drag, bool grid, bool tolerance, bool modifyButton) {
        if (!f)
            return;
        f->PanelSelectMulti->setVisible(drag);
        f->PanelSelectSingle->setVisible(grid);
        f->bbtnSetTolerance->setVisible(tolerance);
        f->bbtnModifyElement->setVisible(modifyButton);
        f->resize(f->width(), grid ? std::max(height, heightShowingCandidateRows(*f)) : height);
    };

    switch (type) {
    case TSelectType::Plain:
        layOut(70, false, true, false, modify);
        brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
        showAttributePage();
        break;
    case TSelectType::AllLayers:
    case TSelectType::CurrentLayer:
    case TSelectType::CurrentGroup:
        layOut(220, false, true, true, modify);
        brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
        showAttributePage();
        break;
    case TSelectType::Range: {
        layOut(210, true, false, false, false);
        brevant_setting.CURRENT_mode = brevant_mode::MULTI_SELECT;
        brevant_setting.MULTI_SELECT_CLICK = 0;
        if (viewer)
            DeselectAllVectorLayers(*viewer);
        clearDragState();
        // Using f unchecked relies on type being Range only when the window exists; a null f gives
        // Plain above.
        const TSelectFigure figure = f->figure();
        // Only these two figures work with a size entered beforehand, so the label, field and unit
        // are hidden for the circle and rectangle.
        const bool fixed = figure == TSelectFigure::Radius || figure == TSelectFigure::Diameter;
        f->lblHankei->setVisible(fixed);
        f->lblHankei->setText(figure == TSelectFigure::Diameter ? QStringLiteral("直径") : QStringLiteral("半径"));
        f->lblUnit->setVisible(fixed);
        f->editSize->setVisible(fixed);
        SetStatusMessage(kRangeStatus);
        break;
    }
    case TSelectType::Direct:
        layOut(220, false, true, true, modify);
        brevant_setting.CURRENT_mode = brevant_mode::AUTO_SELECT;
        showAttributePage();
        SetStatusMessage(QStringLiteral("ダイレクト選択 > 左クリックで開始点を決めてください"));
        break;
    }
}

void StartSelectMode()
{
    TGIS_ViewerWnd* viewer = MainViewer();
    SelectHostClearCurrentShape();
    // The host call is a toggle, so it must run only while an edit is open; otherwise restarting
    // the selection would begin one. No right is asked for, since this only ends an edit.
    if (viewer && viewer->Editor() && viewer->Editor()->InEdit())
        SelectHostToggleShapeEditMode(0);

    const TSelectType type = frmSelectElement ? frmSelectElement->selectType() : TSelectType::Plain;
    if (type == TSelectType::Range || type == TSelectType::Direct) {
        const bool range = type == TSelectType::Range;
        // Each of the two modes has its own click counter, and only the one about to be used is
        // set back to 0.
        brevant_setting.CURRENT_mode = range ? brevant_mode::MULTI_SELECT : brevant_mode::AUTO_SELECT;
        (range ? brevant_setting.MULTI_SELECT_CLICK : brevant_setting.AUTO_SELECT_CLICK) = 0;
        if (viewer) {
            viewer->SetMode(TGIS_ViewerMode::Select);
            DeselectAllVectorLayers(*viewer);
        }
        ClearSearchResults();
        clearDragState();
        SetStatusMessage(range ? kRangeStatus : QStringLiteral(" ダイレクト選択 > 左クリックで指定してください"));
        return;
    }
    // Reached by Plain and the three candidate types, which share SINGLE_SELECT and are told apart
    // by the window's selectType.
    brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
    // In 3D the click selection is the 3D view's Select mode.
    if (TGIS_Viewer3D* v3 = viewer ? GisViewer3D(*viewer) : nullptr)
        v3->SetMode(TGIS_Viewer3DMode::Select);
    else if (viewer)
        viewer->SetMode(TGIS_ViewerMode::Select);
    if (SelectElementHost().clearAttributeControl)
        SelectElementHost().clearAttributeControl();
    if (viewer)
        DeselectAllVectorLayers(*viewer);
}
