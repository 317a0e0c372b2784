/*
 * Backs the small tool windows of the map and the opening of linked projects, all working on the
 * one main viewer. No window keeps a viewer pointer: each action asks viewer() afresh and ends
 * early when it is null. In the marking window the settings are loaded on show and saved on close,
 * and typed text is parsed before anything is drawn. The copy window rebuilds its tree on each
 * show, and its button hands the tree, the matching records and the source name to
 * CopyLayerParams. RegisterMainSmallForms has to run before the form registry can open these
 * windows by name.
 */
#include "app/MainSmallForms.h"

#include "app/CurrentShape.h"
#include "app/MacroLine.h"
#include "app/MainFrm.h"
#include "data/selection/InfoElement.h"
#include "data/exchange/LayerExportFrm.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "shared/vrlatlon.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A QPointer turns null by itself when the window deletes itself on close, so the next
// ShowMarkingXYForm sees null and builds a new window instead of using a dangling pointer.
QPointer<TfrmMarkingXY> g_marking;

// May be null, so callers test the result before using it.
TGIS_ViewerWnd* viewer()
{
    return MainViewer();
}

void redraw()
{
    if (TGIS_ViewerWnd* v = viewer())
        v->InvalidateWholeMap();
}

// Adds one circle mark to the general points layer without repainting; the caller calls redraw()
// when its other changes are done. If the layer or the shape cannot be had, nothing is added.
void addMarker(TGIS_ViewerWnd& v, double x, double y)
{
    TGIS_LayerVector* points = nullptr;
    EnsureSystemLayer(points, v, brevant_setting.SYSTEM_GENERAL_POINTS);
    if (!points)
        return;
    if (TGIS_Shape* mark = points->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ)) {
        mark->Params().Marker.Style = TGIS_MarkerStyle::Circle;
        mark->Params().Marker.Size = TGIS_ParamSize::FromInt(-20);
        mark->Params().Marker.Color = RandomColor();
        // The shape is created as XYZ but only two numbers are typed, so the height is always 0.
        mark->AddPoint3D({x, y, 0});
    }
}

} // namespace

// ---------------------------------------------------------------- marking

TfrmMarkingXY::TfrmMarkingXY(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmMarkingXY"));
    setWindowTitle(QStringLiteral("座標位置をマーキング"));
    // Replaces the dialog's default flags: an ordinary window that can be minimised and that stays
    // above the map while the user works there.
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setToolTip(QStringLiteral("ヒント：このウィンドウはCtrl+[F]でも開きます"));

    // The order of these captions is a rule of the class: index 0 means plane coordinates and
    // index 1 latitude and longitude, and the handlers compare itemIndex() with 1.
    radiogrpXYType = new TRadioGroup(QStringLiteral("入力対象の座標の種類"),
                                     {QStringLiteral("XY座標"), QStringLiteral("緯度経度")}, this);
    radiogrpXYType->setObjectName(QStringLiteral("radiogrpXYType"));
    radiogrpXYType->setItemIndex(0);
    auto* lat = new QGroupBox(QStringLiteral("緯度経度オプション"), this);
    gboxIdokeido = lat;
    gboxIdokeido->setObjectName(QStringLiteral("gboxIdokeido"));
    editEPSG = new QLineEdit(lat);
    editEPSG->setObjectName(QStringLiteral("editEPSG"));
    auto* latForm = new QFormLayout(lat);
    latForm->addRow(QStringLiteral("EPSGコード"), editEPSG);
    auto* xy = new QGroupBox(QStringLiteral("座標(カンマ区切り、セミコロン区切り、スペース区切り全てOK)"), this);
    xy->setObjectName(QStringLiteral("gboxXY"));
    editXY = new QLineEdit(xy);
    editXY->setObjectName(QStringLiteral("editXY"));
    auto* xyLayout = new QVBoxLayout(xy);
    xyLayout->addWidget(editXY);
    bbtnStart = new QPushButton(QStringLiteral("ラインハイライト"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnJumpHilite = new QPushButton(QStringLiteral("ジャンプハイライト"), this);
    bbtnJumpHilite->setObjectName(QStringLiteral("bbtnJumpHilite"));
    bbtnClear = new QPushButton(QStringLiteral("クリア"), this);
    bbtnClear->setObjectName(QStringLiteral("bbtnClear"));
    cmbJunpScale = new QComboBox(this);
    cmbJunpScale->setObjectName(QStringLiteral("cmbJunpScale"));
    cmbJunpScale->addItems({"1:10", "1:25", "1:50", "1:100", "1:250", "1:500", "1:1000", "1:2500", "1:5000", "1:10000",
                            "1:25000", "1:50000", "1:100000", "1:250000", "1:500000", "1:1000000"});
    // The combo box is not editable, so this selects an existing entry; a text missing from the
    // list above would leave the selection as it was.
    cmbJunpScale->setCurrentText(QStringLiteral("1:1000"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bbtnStart);
    buttons->addWidget(bbtnJumpHilite);
    buttons->addWidget(new QLabel(QStringLiteral("表示縮尺"), this));
    buttons->addWidget(cmbJunpScale);
    buttons->addWidget(bbtnClear);
    auto* l = new QVBoxLayout(this);
    l->addWidget(radiogrpXYType);
    l->addWidget(gboxIdokeido);
    l->addWidget(xy);
    l->addLayout(buttons);

    connect(radiogrpXYType, &TRadioGroup::itemIndexChanged, this, [this] { layoutForType(); });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmMarkingXY::bbtnStartClick);
    connect(bbtnJumpHilite, &QPushButton::clicked, this, &TfrmMarkingXY::bbtnJumpHiliteClick);
    connect(bbtnClear, &QPushButton::clicked, this, &TfrmMarkingXY::bbtnClearClick);
    connect(editXY, &QLineEdit::returnPressed, this, &TfrmMarkingXY::editXYReturn);
    // Enter in the edit is its own action, not the dialog's default button.
    bbtnStart->setAutoDefault(false);
    bbtnJumpHilite->setAutoDefault(false);
    bbtnClear->setAutoDefault(false);
    // The connection to itemIndexChanged is made after setItemIndex(0), so that first change
    // reached no handler and the starting visibility has to be set here.
    layoutForType();
}

void TfrmMarkingXY::layoutForType()
{
    gboxIdokeido->setVisible(radiogrpXYType->itemIndex() == 1);
}

// x and y are meaningful only after a true result. The warning has already been shown on false, so
// callers just return.
bool TfrmMarkingXY::typedPoint(double& x, double& y)
{
    if (!ParseMarkingXY(editXY->text(), x, y)) {
        platform::showWarning(QStringLiteral("座標は数値2つで指定してください"));
        return false;
    }
    return true;
}

// Draws the highlight shapes for the typed position. For type 1 the two numbers are first
// projected with the typed EPSG code, then a and b are overwritten with the result, so
// AddMarkingShapes gets plane coordinates either way. Nothing is drawn until every check has
// passed.
void TfrmMarkingXY::bbtnStartClick()
{
    TGIS_ViewerWnd* v = viewer();
    double a = 0;
    double b = 0;
    // The viewer is tested first, so without one the input is not parsed and no warning appears.
    if (!v || !typedPoint(a, b))
        return;
    if (radiogrpXYType->itemIndex() == 1) {
        bool ok = false;
        // Blanks around the code are allowed but nothing else is: " 2451 " gives 2451, while
        // "EPSG:2451" or an empty field leaves ok false.
        const int epsg = editEPSG->text().trimmed().toInt(&ok);
        if (!ok) {
            platform::showWarning(QStringLiteral("EPSGコードを正しく入力してください"));
            return;
        }
        // The numbers go in as X and Y in the order typed. An empty result means that no
        // projection was possible for this code, and it gets the same warning as a code that is
        // not a number.
        const auto p = LatLonToProjected(epsg, TGIS_Point3D{a, b, 0});
        if (!p) {
            platform::showWarning(QStringLiteral("EPSGコードを正しく入力してください"));
            return;
        }
        a = p->X;
        b = p->Y;
    }
    AddMarkingShapes(*v, a, b);
    redraw();
}

void TfrmMarkingXY::editXYReturn()
{
    if (radiogrpXYType->itemIndex() == 1) {
        platform::showWarning(QStringLiteral("座標の種類は、まだ開発中..."));
        return;
    }
    bbtnStartClick();
}

void TfrmMarkingXY::bbtnJumpHiliteClick()
{
    TGIS_ViewerWnd* v = viewer();
    double x = 0;
    double y = 0;
    // Always plane coordinates, whatever the type says.
    if (!v || !typedPoint(x, y))
        return;
    // No EPSG step happens here: x and y go unchanged to both the mark and the new centre, so they
    // have to be in the map's own coordinates.
    addMarker(*v, x, y);
    v->SetCenter(TGIS_Point(x, y));
    v->SetScaleAsText(cmbJunpScale->currentText());
    redraw();
}

// Empties the input even when there is no viewer. RevertShapes acts on the whole layer, so shapes
// put into these two system layers by other code are affected too, not just the marks of this
// window.
void TfrmMarkingXY::bbtnClearClick()
{
    editXY->clear();
    TGIS_ViewerWnd* v = viewer();
    if (!v)
        return;
    TGIS_LayerVector* lines = nullptr;
    TGIS_LayerVector* points = nullptr;
    EnsureSystemLayer(lines, *v, brevant_setting.SYSTEM_GENERAL_BUFFERS);
    if (lines) {
        lines->RevertShapes();
        EnsureSystemLayer(points, *v, brevant_setting.SYSTEM_GENERAL_POINTS);
        if (points)
            points->RevertShapes();
    }
    redraw();
}

void TfrmMarkingXY::showEvent(QShowEvent* event)
{
    LoadMarkingXYSettings(GetIniFileName(), *this);
    // Runs after the loading because the loaded settings may change the coordinate type, and the
    // EPSG box has to match it before the window appears.
    layoutForType();
    QDialog::showEvent(event);
}

void TfrmMarkingXY::closeEvent(QCloseEvent* event)
{
    // The settings are read from the window's own widgets, so they are saved while those still
    // exist; with WA_DeleteOnClose an accepted close leads to deletion.
    SaveMarkingXYSettings(GetIniFileName(), *this);
    QDialog::closeEvent(event);
}

// Null before the first show and again after the window was closed or released.
TfrmMarkingXY* MarkingXYWindow()
{
    return g_marking.data();
}

void ShowMarkingXYForm(int flag)
{
    if (flag == 0) {
        if (g_marking) {
            // deleteLater() sends no close event, so closeEvent would not save the settings on
            // this path.
            SaveMarkingXYSettings(GetIniFileName(), *g_marking);
            g_marking->deleteLater();
            // The object lives on until the event loop deletes it. Clearing the pointer now keeps
            // a show request in between from reviving a window that is about to vanish.
            g_marking = nullptr;
        }
        return;
    }
    if (!g_marking) {
        // With a main widget as parent the window is destroyed together with it; without a link it
        // has no parent and lives until it is closed or released.
        g_marking = new TfrmMarkingXY(MainWindowLink() ? MainWindowLink()->mainWidget() : nullptr);
        g_marking->setAttribute(Qt::WA_DeleteOnClose);
    }
    // For a window that is already open show() changes nothing, so raise() and activateWindow()
    // are what bring it to the front.
    g_marking->show();
    g_marking->raise();
    g_marking->activateWindow();
    g_marking->editXY->setFocus();
}

// ---------------------------------------------------------------- groups

TfrmCreateGroup::TfrmCreateGroup(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmCreateGroup"));
    setWindowTitle(QStringLiteral("グループ作成"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    bbtnStart = new QPushButton(QStringLiteral("作成"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(Memo1);
    l->addWidget(bbtnStart);
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCreateGroup::bbtnStartClick);
}

void TfrmCreateGroup::bbtnStartClick()
{
    if (TGIS_ViewerWnd* v = viewer()) {
        // Each memo line becomes one list entry, and empty lines stay in as empty strings: "A", a
        // blank line and "B" give three entries.
        v->Hierarchy().ParseHierarchy(Memo1->toPlainText().split(QLatin1Char('\n')), true);
        if (frmMain) {
            // Both legends are updated after the parsing, so that they show the new groups.
            // frmMain may be null, and then only the map is redrawn.
            frmMain->GIS_ControlLegendGroup->Update();
            frmMain->GIS_ControlLegendLayer->Update();
        }
        redraw();
    }
    close();
}

// ---------------------------------------------------------------- copy params

TfrmCopyParams::TfrmCopyParams(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmCopyParams"));
    setWindowTitle(QStringLiteral("設定値を他のレイヤーにコピー"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    auto* source = new QGroupBox(QStringLiteral("選択中のレイヤー"), this);
    editCurrentLayer = new QLineEdit(source);
    editCurrentLayer->setObjectName(QStringLiteral("editCurrentLayer"));
    // Read-only because bbtnStartClick uses this text as the name of the source layer.
    editCurrentLayer->setReadOnly(true);
    (new QVBoxLayout(source))->addWidget(editCurrentLayer);
    auto* list = new QGroupBox(QStringLiteral("レイヤーリスト"), this);
    tvLayer = new QTreeWidget(list);
    tvLayer->setObjectName(QStringLiteral("tvLayer"));
    tvLayer->setHeaderHidden(true);
    bbtnCheckOnAll = new QPushButton(QStringLiteral("全てチェックオン"), list);
    bbtnCheckOnAll->setObjectName(QStringLiteral("bbtnCheckOnAll"));
    bbtnCheckOffAll = new QPushButton(QStringLiteral("全てチェックオフ"), list);
    bbtnCheckOffAll->setObjectName(QStringLiteral("bbtnCheckOffAll"));
    auto* listLayout = new QVBoxLayout(list);
    listLayout->addWidget(tvLayer);
    auto* checks = new QHBoxLayout;
    checks->addWidget(bbtnCheckOnAll);
    checks->addWidget(bbtnCheckOffAll);
    listLayout->addLayout(checks);
    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(source);
    l->addWidget(list);
    l->addWidget(bbtnStart);
    connect(bbtnCheckOnAll, &QPushButton::clicked, this, [this] { checkAll(true); });
    connect(bbtnCheckOffAll, &QPushButton::clicked, this, [this] { checkAll(false); });
    connect(bbtnStart, &QPushButton::clicked, this, &TfrmCopyParams::bbtnStartClick);
}

// Tree and records are emptied and refilled together, because LayerTreeEntry finds the record of a
// tree node in Layers. The source is the legend's current layer at this moment; selecting another
// layer later does not change it until the window is shown again.
void TfrmCopyParams::showEvent(QShowEvent* event)
{
    tvLayer->clear();
    Layers.clear();
    FillLayerTree(Layers, *tvLayer);
    editCurrentLayer->setText(GetCurrentLegendLayerName());
    QDialog::showEvent(event);
}

// Touches top-level nodes only, the same nodes that CopyLayerParams reads.
void TfrmCopyParams::checkAll(bool on)
{
    for (int i = 0; i < tvLayer->topLevelItemCount(); ++i)
        tvLayer->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

void TfrmCopyParams::bbtnStartClick()
{
    TGIS_ViewerWnd* v = viewer();
    if (!v)
        return;
    // The layers are looked up again by name at the click, so a layer removed since the tree was
    // filled is skipped.
    CopyLayerParams(*v, *tvLayer, Layers, editCurrentLayer->text());
    v->InvalidateWholeMap();
    platform::showInfo(QStringLiteral("OK."));
}

QStringList CopyLayerParams(TGIS_ViewerWnd& viewer, const QTreeWidget& tree, const TLayerTreeList& layers,
                            const QString& sourceLayer)
{
    // Stays empty when the source is missing or is no vector layer, since the cast then gives
    // null.
    QStringList changed;
    auto* source = dynamic_cast<TGIS_LayerVector*>(viewer.Get(sourceLayer));
    if (!source)
        return changed;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = tree.topLevelItem(i);
        const TLayerTreeEntry* entry = LayerTreeEntry(layers, item);
        if (!entry || item->checkState(0) != Qt::Checked)
            continue;
        TGIS_Layer* layer = viewer.Get(entry->LayerName);
        // The source is recognised by name and left out even when it is ticked: with source "A"
        // and the editable vector layers "A" and "B" ticked, only "B" is changed and returned.
        if (!layer || !IsEditableVectorLayerClassName(layer->ClassName()) || layer->Name() == source->Name())
            continue;
        auto* target = dynamic_cast<TGIS_LayerVector*>(layer);
        if (!target)
            continue;
        // Assigns the whole parameter set, so the target's earlier display settings are replaced,
        // not merged.
        target->Params() = source->Params();
        changed << target->Name();
    }
    return changed;
}

// ---------------------------------------------------------------- project link

void OpenProjectLink(TGIS_ViewerWnd& v, TGIS_Uid uid, const QString& layerName)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, v, layerName) < 0 || !layer) {
        platform::showWarning(QStringLiteral("レイヤー(") + layerName + QStringLiteral(")") + QStringLiteral("の取得に失敗しました"));
        return;
    }
    // The field name comes from the settings window when that exists; otherwise the fixed name is
    // used.
    const QString field = frmSettings && frmSettings->editProjectLinkField ? frmSettings->editProjectLinkField->text()
                                                                            : QStringLiteral("_projectlink");
    TGIS_Shape* shape = layer->GetShape(uid);
    TGIS_FieldType type{};
    // The shape and the field are both checked before the value is read. FindFieldIndex requires
    // the type argument, but its value is not used here.
    if (!shape || FindFieldIndex(type, *layer, field) < 0) {
        platform::showError(QStringLiteral("このレイヤー(") + layerName + QStringLiteral(")") + QStringLiteral("で") +
                            QStringLiteral("\r") + field + QStringLiteral("の取得中にエラーが発生しました"));
        return;
    }
    // Trimmed, so a value made of blanks counts as no link.
    const QString value = shape->GetFieldAsText(field).trimmed();
    if (value.isEmpty()) {
        platform::showWarning(QStringLiteral("このレイヤー(") + layerName + QStringLiteral(")") + QStringLiteral("で") +
                              QStringLiteral("\r") + field + QStringLiteral("というフィールド名を取得できませんでした"));
        return;
    }
    const QString folder = QFileInfo(brevant_setting.CURR_PROJECTFILEPATH).absolutePath();
    // A relative value is joined to the folder of the open project: with /data/a/main.ttkgp open,
    // "sub/b.ttkgp" gives /data/a/sub/b.ttkgp. QDir::filePath returns an absolute value unchanged.
    const QString path = QDir(folder).filePath(value);
    // isFile() is false for a folder as well as for a missing path.
    if (!QFileInfo(path).isFile()) {
        platform::showWarning(QStringLiteral("プロジェクトファイル(") + path + QStringLiteral(")") + QStringLiteral("は") +
                              QStringLiteral("\r") + QStringLiteral("見つかりませんでした"));
        return;
    }
    QString error;
    // On failure the function returns before the project path and name are changed. The link text
    // was copied beforehand, and layer and shape are not used after this call, since they belong
    // to the project that was open before.
    if (!v.Open(path, &error)) {
        platform::showWarning(error);
        return;
    }
    // The linked file is now the project: an overwrite save must write it, not the first one.
    brevant_setting.CURR_PROJECTFILEPATH = path;
    // Only the last suffix is removed: "plan.v2.ttkgp" gives "plan.v2".
    brevant_setting.CURR_PROJECTNAME = QFileInfo(path).completeBaseName();
}

void OpenCurrentShapeProjectLink()
{
    TGIS_ViewerWnd* v = viewer();
    TGIS_Shape* shape = GetCurrentShape();
    if (!v)
        return;
    // Without a current shape the element remembered in the settings is used, by its uid and layer
    // name. A shape that has no layer borrows the remembered layer name below.
    if (!shape) {
        OpenProjectLink(*v, brevant_setting.CURRENT_ELEMENT_UID, brevant_setting.CURRENT_ELEMENT_LAYERNAME);
        return;
    }
    OpenProjectLink(*v, shape->Uid(), shape->Layer() ? shape->Layer()->Name() : brevant_setting.CURRENT_ELEMENT_LAYERNAME);
}

void RegisterMainSmallForms()
{
    // Registered as a routine with a flag and not as a factory, because ShowMarkingXYForm manages
    // the single window itself and also has to handle 0, its release.
    RegisterFormRoutine(QStringLiteral("ShowMarkingXYForm"), [](int flag) { ShowMarkingXYForm(flag); });
    RegisterForm(QStringLiteral("frmCreateGroup"), [](QWidget* owner) -> QWidget* { return new TfrmCreateGroup(owner); });
    RegisterForm(QStringLiteral("frmCopyParams"), [](QWidget* owner) -> QWidget* { return new TfrmCopyParams(owner); });
    RegisterForm(QStringLiteral("frmLayerExport"), [](QWidget* owner) -> QWidget* {
        auto* form = new TfrmLayerExport(owner);
        // Passes a function and not a shape, so the form can ask for the shape that is current at
        // the time of use instead of keeping a pointer from its creation.
        form->setCurrentShapeSource([] { return GetCurrentShape(); });
        return form;
    });
}
