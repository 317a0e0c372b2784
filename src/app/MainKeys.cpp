/*
 * Maps one key press to an ordered list of actions, and parses and runs the command text assigned
 * to a function key. ShortcutActions only decides and touches no window. For a function key,
 * FunctionKeyActionText reads the assigned text from the options window, and
 * ExecuteFunctionKeyAction takes such a text, parses it and acts either on the viewer directly or
 * through a FunctionKeyHost. MainWindowFunctionKeyHost fills that host with the real routines,
 * while an empty host leaves those words without effect. The move and single aerial photo words
 * also write the shared brevant_setting.CURRENT_mode.
 */
#include "app/MainKeys.h"

#include "app/CommandServer.h"
#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "app/MainView.h"
#include "data/layers/AttributeEditFrm.h"
#include "data/selection/SearchElement.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "tools/input/ActiveGridFrm.h"
#include "tools/input/SnapTrace.h"
#include "tools/input/snapfrm.h"
#include "views/PrintFrm.h"

#include <QComboBox>

// The tests are independent, not an else chain, so one press can yield several actions and their
// order here is the order in the list. F4 gives RepaintMap and then FunctionKeyAction 4. Extra
// modifiers do not block a match: Ctrl+Shift+E still counts as Ctrl+E.
QList<ShortcutAction> ShortcutActions(int key, Qt::KeyboardModifiers modifiers, bool viewerInEdit, bool autoRepeat)
{
    QList<ShortcutAction> out;
    if (autoRepeat)
        return out;
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);

    if (key == Qt::Key_F4)
        out.append({ShortcutKind::RepaintMap});
    // Qt numbers F1 to F12 consecutively, so the difference plus one is the key's number: F5 gives
    // 4 + 1 = 5. Ctrl does not change the number, it only picks the other group.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        out.append({ShortcutKind::FunctionKeyAction, key - Qt::Key_F1 + 1, ctrl});
    if (ctrl && key == Qt::Key_I)
        out.append({ShortcutKind::ResetWindowLayout});
    if (key == Qt::Key_Escape)
        out.append({ShortcutKind::ResetSelection});
    if (ctrl && key == Qt::Key_F)
        out.append({ShortcutKind::CoordinateMarking});
    if (ctrl && key == Qt::Key_Z && viewerInEdit)
        out.append({ShortcutKind::UndoEditPoint});
    if (ctrl && key == Qt::Key_E)
        out.append({ShortcutKind::ToggleShapeEdit});
    if (ctrl && key == Qt::Key_D)
        out.append({ShortcutKind::DeleteCurrentShape});
    if (ctrl && alt && key == Qt::Key_M)
        out.append({ShortcutKind::RestoreMainMenu});
    // Tests the key itself, not the modifier flag, so a letter pressed while Ctrl is held does not
    // add this action again.
    if (key == Qt::Key_Control)
        out.append({ShortcutKind::ToggleSnapTrace});
    return out;
}

// Divides as double, because whole-number division would give 0 until the end is reached: 1 of 3
// gives 33, cut off and not rounded. The result is not clamped, so a position past the end gives
// more than 100.
int BusyPercent(qint64 position, qint64 end)
{
    if (end <= 0)
        return 0;
    return int(double(position) / double(end) * 100.0);
}

// ---- Function-key actions

namespace {

using W = FunctionKeyWord;

// One table row. The text is a UTF-16 literal so that the tables can be constexpr; it becomes a
// QString only when compared.
struct PlainWord {
    const char16_t* text;
    W word;
};

// In the options window's order; the parameter words are listed with their
// offered parameters.
constexpr PlainWord kPlainWords[] = {
    {u"選択", W::Select}, {u"マルチ選択", W::MultiSelect}, {u"選択を解除", W::Deselect}, {u"再表示", W::Redisplay},
    {u"拡大", W::ZoomIn}, {u"縮小", W::ZoomOut}, {u"ズーム", W::Zoom}, {u"ズームEx", W::ZoomEx},
    {u"全体", W::FullExtent}, {u"パン", W::Pan}, {u"アクティブグリッド", W::ActiveGrid},
    {u"データパネル", W::DataPanel}, {u"検索", W::Search}, {u"印刷", W::Print}, {u"３次元表示", W::View3D},
    {u"図形編集", W::ShapeEdit}, {u"属性編集", W::AttributeEdit}, {u"スナップ", W::Snap},
    {u"スナップトレース", W::SnapTrace}, {u"移動", W::Move}, {u"航空写真を個別に表示", W::AerialSingle},
    {u"航空写真を自動で表示", W::AerialAuto}, {u"航空写真をクリア", W::AerialClear}, {u"再全描画", W::RefreshAll},
    {u"再上描画", W::RefreshTop}, {u"再下描画", W::RefreshBase},
};

// Compared with the part before the "@" only, so these words must stay out of kPlainWords, where
// the whole text has to match.
constexpr PlainWord kParameterWords[] = {
    {u"図形パート編集", W::PartEdit},
    {u"縮尺変更", W::Scale},
    {u"レイヤー表示切替", W::LayerToggle},
    {u"グループ表示切替", W::GroupToggle},
};

// Builds one macro command, such as "SWITCH_ACTIVE_LAYERSTATUS@Roads", and runs it. An empty name
// warns and never reaches the interpreter. A result above 0 counts as failure.
void toggle(const QString& word, const QString& name, const QString& missingMessage)
{
    if (name.isEmpty()) {
        platform::showWarning(missingMessage);
        return;
    }
    if (RunMacroCommand(word + QLatin1Char('@') + name) > 0)
        platform::showWarning(kCommandFailedMessage);
}

// Calling an empty std::function throws, so each optional routine without arguments is run through
// this check. It is what makes the default empty host usable.
template <class F>
void call(const F& f)
{
    if (f)
        f();
}

} // namespace

// Plain words are tried first on the whole text, then the part before "@" on the parameter words.
// "図形パート編集@1" gives PartEdit with parameter "1"; "選択@1" gives Unknown, since it is not exactly
// "選択" and "選択" takes no parameter.
FunctionKeyAction ParseFunctionKeyAction(const QString& text)
{
    if (text.isEmpty())
        return {W::Unassigned, {}};
    for (const PlainWord& w : kPlainWords) {
        if (text == QString::fromUtf16(w.text))
            return {w.word, {}};
    }
    const QString head = GetToken(QLatin1Char('@'), text, 1);
    for (const PlainWord& w : kParameterWords) {
        if (head == QString::fromUtf16(w.text))
            return {w.word, GetToken(QLatin1Char('@'), text, 2)};
    }
    return {W::Unknown, {}};
}

// Must be kept in step with the two tables above: a word offered here but missing there parses as
// Unknown and does nothing when its key is pressed. Parameter words appear with ready-made values
// where there are any, so one table row can stand behind several entries.
const QStringList& FunctionKeyActionWords()
{
    static const QStringList words = {
        QStringLiteral("選択"), QStringLiteral("マルチ選択"), QStringLiteral("選択を解除"), QStringLiteral("再表示"),
        QStringLiteral("拡大"), QStringLiteral("縮小"), QStringLiteral("ズーム"), QStringLiteral("ズームEx"),
        QStringLiteral("全体"), QStringLiteral("パン"), QStringLiteral("アクティブグリッド"),
        QStringLiteral("データパネル"), QStringLiteral("検索"), QStringLiteral("印刷"), QStringLiteral("３次元表示"),
        QStringLiteral("図形編集"), QStringLiteral("図形パート編集@0"), QStringLiteral("図形パート編集@1"),
        QStringLiteral("属性編集"), QStringLiteral("スナップ"), QStringLiteral("スナップトレース"),
        QStringLiteral("移動"), QStringLiteral("航空写真を個別に表示"), QStringLiteral("航空写真を自動で表示"),
        QStringLiteral("航空写真をクリア"), QStringLiteral("縮尺変更@1:500"), QStringLiteral("縮尺変更@1:1000"),
        QStringLiteral("縮尺変更@1:2500"), QStringLiteral("縮尺変更@1:5000"), QStringLiteral("再全描画"),
        QStringLiteral("再上描画"), QStringLiteral("再下描画"), QStringLiteral("レイヤー表示切替"),
        QStringLiteral("グループ表示切替"),
    };
    return words;
}

// Every case returns and there is no default, so a compiler that checks enum switches can point
// out a new FunctionKeyWord without a case.
void ExecuteFunctionKeyAction(TGIS_ViewerWnd& viewer, const QString& text, const FunctionKeyHost& host)
{
    const FunctionKeyAction a = ParseFunctionKeyAction(text);
    // Without a host, or with in3D left empty, the viewer is treated as 2D. Only the full extent
    // and pan words depend on this.
    const bool in3D = host.in3D && host.in3D();
    switch (a.word) {
    case W::Unassigned:
        platform::showWarning(kNoFunctionKeyActionMessage);
        return;
    case W::Unknown:
    case W::MultiSelect:
        return;
    case W::Select:
        call(host.select);
        return;
    case W::Deselect:
        DeselectAllVectorLayers(viewer);
        return;
    case W::Redisplay:
    case W::RefreshAll:
        viewer.InvalidateWholeMap();
        return;
    // Doubling here and halving in ZoomOut undo each other: a zoom of 0.5 goes to 1.0 and back to
    // 0.5.
    case W::ZoomIn:
        viewer.SetZoom(viewer.Zoom() * 2.0);
        return;
    case W::ZoomOut:
        viewer.SetZoom(viewer.Zoom() / 2.0);
        return;
    case W::Zoom:
        viewer.SetMode(TGIS_ViewerMode::Zoom);
        return;
    case W::ZoomEx:
        viewer.SetMode(TGIS_ViewerMode::ZoomEx);
        return;
    case W::FullExtent:
        if (in3D)
            call(host.reset3DView);
        else
            viewer.FullExtent();
        return;
    case W::Pan:
        if (in3D)
            call(host.camera3DMode);
        else
            viewer.SetMode(TGIS_ViewerMode::Drag);
        return;
    case W::ActiveGrid:
        call(host.activeGrid);
        return;
    case W::DataPanel:
        call(host.dataPanel);
        return;
    case W::Search:
        call(host.search);
        return;
    case W::Print:
        call(host.print);
        return;
    case W::View3D:
        call(host.toggle3D);
        return;
    // Part 0 makes this word equal to "図形パート編集@0".
    case W::ShapeEdit:
        if (host.shapeEdit)
            host.shapeEdit(0);
        return;
    case W::PartEdit: {
        if (a.parameter.isEmpty()) {
            platform::showWarning(kPartNumberMissingMessage);
            return;
        }
        // Blanks around the number are accepted, but the rest must be a whole number: " 1 " gives
        // part 1, "1a" ends with the error. The message shows the parameter as typed, before
        // trimming.
        bool ok = false;
        const int part = a.parameter.trimmed().toInt(&ok);
        if (!ok) {
            platform::showError(QStringLiteral("'%1' は有効な整数値ではありません").arg(a.parameter));
            return;
        }
        if (host.shapeEdit)
            host.shapeEdit(part);
        return;
    }
    case W::AttributeEdit:
        call(host.attributeEdit);
        return;
    case W::Snap:
        call(host.snapWindow);
        return;
    case W::SnapTrace:
        ToggleSnapTrace(QString());
        return;
    // This word and AerialSingle both leave the viewer in Select mode; CURRENT_mode is what tells
    // the two apart, so both values have to be set.
    case W::Move:
        brevant_setting.CURRENT_mode = brevant_mode::MOVE_ELEMENT;
        viewer.SetMode(TGIS_ViewerMode::Select);
        SetStatusMessage(QStringLiteral("移動 > 対象の要素を指定してください"));
        return;
    case W::AerialSingle:
        viewer.SetMode(TGIS_ViewerMode::Select);
        brevant_setting.CURRENT_mode = brevant_mode::ATTACH_RASTER_SINGLE_IN_POLYGON;
        return;
    case W::AerialAuto:
        AttachRasterAuto(1);
        return;
    case W::AerialClear:
        ClearAerialPhotos(viewer);
        return;
    // The parameter is all that follows the "@" up to a second one, so "縮尺変更@1:500" passes
    // "1:500".
    case W::Scale:
        if (!ApplyScaleText(viewer, a.parameter))
            platform::showError(QStringLiteral("'%1' は縮尺として読めません").arg(a.parameter));
        return;
    case W::RefreshTop:
        viewer.InvalidateTopmost();
        return;
    case W::RefreshBase:
        viewer.InvalidateBasemap();
        return;
    case W::LayerToggle:
        toggle(QStringLiteral("SWITCH_ACTIVE_LAYERSTATUS"), a.parameter, kLayerNameMissingMessage);
        return;
    case W::GroupToggle:
        toggle(QStringLiteral("SWITCH_ACTIVE_GROUPSTATUS"), a.parameter, kGroupNameMissingMessage);
        return;
    }
}

// Reads the combo box at the time of the call, so a changed choice applies at once. The range
// check comes first because functionKey - 1 indexes the arrays: F1 is entry 0, F12 entry 11.
QString FunctionKeyActionText(int functionKey, bool ctrlGroup)
{
    if (!frmSettings || functionKey < 1 || functionKey > 12)
        return QString();
    const TfrmSettings& f = *frmSettings;
    QComboBox* const plain[] = {f.cmbKeyF1, f.cmbKeyF2, f.cmbKeyF3, f.cmbKeyF4,  f.cmbKeyF5,  f.cmbKeyF6,
                                f.cmbKeyF7, f.cmbKeyF8, f.cmbKeyF9, f.cmbKeyF10, f.cmbKeyF11, f.cmbKeyF12};
    // Despite SHIFT in their names, these boxes hold the Ctrl group.
    QComboBox* const ctrl[] = {f.cmbKeySHIFTF1, f.cmbKeySHIFTF2, f.cmbKeySHIFTF3,  f.cmbKeySHIFTF4,
                               f.cmbKeySHIFTF5, f.cmbKeySHIFTF6, f.cmbKeySHIFTF7,  f.cmbKeySHIFTF8,
                               f.cmbKeySHIFTF9, f.cmbKeySHIFTF10, f.cmbKeySHIFTF11, f.cmbKeySHIFTF12};
    const QComboBox* box = (ctrlGroup ? ctrl : plain)[functionKey - 1];
    return box ? box->currentText() : QString();
}

// The routines keep a reference to main and a copy of its GIS pointer, so the host must not
// outlive the window, and GIS must already be created when this is called.
FunctionKeyHost MainWindowFunctionKeyHost(TfrmMain& main)
{
    TGIS_ViewerWnd* gis = main.GIS;
    FunctionKeyHost host;
    host.in3D = [gis] { return GisIsView3D(*gis); };
    host.select = [&main] { main.bbtnSelectClick(); };
    host.activeGrid = [] { ShowActiveGridForm(1); };
    host.dataPanel = [&main] { main.ToggleCurrentLayerDataPanel(); };
    host.search = [] { OpenSearchForm(); };
    host.print = [] { ShowPrintWindowFromKey(); };
    host.toggle3D = [gis] { ToggleView3D(*gis); };
    host.shapeEdit = [](int part) { ToggleShapeEditMode(part); };
    host.attributeEdit = [] { ShowAttributeEditor(); };
    host.snapWindow = [] { ShowSnapForm(1); };
    // GisViewer3D is tested for null, so this routine and camera3DMode do nothing when there is no
    // 3D viewer to act on.
    host.reset3DView = [gis] {
        if (TGIS_Viewer3D* v3 = GisViewer3D(*gis))
            v3->FullExtent();
    };
    host.camera3DMode = [gis] {
        if (TGIS_Viewer3D* v3 = GisViewer3D(*gis))
            v3->SetMode(TGIS_Viewer3DMode::CameraXYZ);
    };
    return host;
}
