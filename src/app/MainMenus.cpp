/*
 * Describes the commands of the main window's menu bar, map popup, two legend popups and some tool
 * buttons as rows of one table, and turns those rows into Qt menus and actions. At start-up the
 * installer registers the forms and routines that rows name, then walks the table in order, so a
 * submenu row has to come before the rows placed in it. A click ends in launch, which tests the
 * row's precondition and then runs a function, calls a registered routine or opens a form. Opened
 * forms are remembered by form name, which decides whether a later click reuses a window or builds
 * another.
 */
#include "app/MainMenus.h"

#include "app/CommandFrm.h"
#include "app/DatabaseLink.h"
#include "app/ExternalRelation.h"
#include "app/CurrentShape.h"
#include "app/LayerFileCommands.h"
#include "app/MacroHost.h"
#include "app/MainFileCommands.h"
#include "app/MainFrm.h"
#include "app/MainLegends.h"
#include "app/MainSmallForms.h"
#include "app/MainView.h"
#include "app/VersionFrm.h"
#include "app/ViewWindows.h"
#include "data/DataForms.h"
#include "data/selection/SearchElement.h"
#include "data/selection/SearchResults.h"
#include "data/layers/AttributeEditFrm.h"
#include "data/selection/InfoElement.h"
#include "kernel/widgets/GisControlCSSystem.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/FormRegistry.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/ShellOpenBox.h"
#include "shared/Unit_checkLengthZero.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/WindowPlacement.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "tools/ToolForms.h"
#include "tools/clients/ClientForms.h"
#include "views/ViewForms.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace {

using P = LaunchPattern;
using N = LaunchNeed;

// These captions double as lookup keys, mnemonic included: a row's path must equal the parent's
// path, a slash and the parent's caption, character for character. kLanguage, for instance, is
// "ツール(&T)/ユーティリティ(&U)/言語(&L)". Changing a caption here without changing the matching submenu row,
// or the reverse, leaves the rows below it without a menu, and InstallMainMenus skips them.
const QString kFile = QStringLiteral("ファイル(&F)");
const QString kEdit = QStringLiteral("編集(&E)");
const QString kMeasure = QStringLiteral("計測(&M)");
const QString kTools = QStringLiteral("ツール(&T)");
const QString kWindow = QStringLiteral("ウィンドウ(&W)");
const QString kHelp = QStringLiteral("ヘルプ(&H)");
const QString kLidar = kTools + QStringLiteral("/点群データ (LiDAR)");
const QString kSewer = kTools + QStringLiteral("/下水");
const QString kKivo = kTools + QStringLiteral("/Kivo");
const QString kUtility = kTools + QStringLiteral("/ユーティリティ(&U)");
const QString kLanguage = kUtility + QStringLiteral("/言語(&L)");
const QString kSubForm = kWindow + QStringLiteral("/サブフォーム(&F)");
const QString kWindowScales = kWindow + QStringLiteral("/画面縮尺を変更(&S)");
const QString kPopupScales = kMapPopup + QStringLiteral("/縮尺変更(&L)");

// Shared by the rows that work on the layer selected in the layer legend; launch shows it when no
// layer is selected there.
const QString kSelectLayerFirst = QStringLiteral("先に対象のレイヤーを選択してください");

// The form variables, by form name.
QHash<QString, QPointer<QWidget>>& formVariables()
{
    // QPointer turns null by itself when its widget is destroyed. That is how a window deleted on
    // close counts as absent at the next launch, with no code here to remove the entry.
    static QHash<QString, QPointer<QWidget>> forms;
    return forms;
}

// A row that runs a function. The pattern is not set here, so the row relies on the default of
// TLauncher; launch calls run for the Command pattern alone.
TLauncher command(const char* name, const QString& path, const QString& caption, std::function<void(TfrmMain&)> run)
{
    TLauncher row;
    row.objectName = QLatin1String(name);
    row.path = path;
    row.caption = caption;
    row.run = std::move(run);
    return row;
}

// A row that opens a window. What form holds depends on the pattern: for Routine it is the name of
// a registered routine given to CallFormRoutine, for the others the name of a form given to
// CreateRegisteredForm. An empty place is handed on to PlaceWindowBeside as it is.
TLauncher window(const char* name, const QString& path, const QString& caption, P pattern, const char* form,
                 const QString& place = QString())
{
    TLauncher row;
    row.objectName = QLatin1String(name);
    row.path = path;
    row.caption = caption;
    row.pattern = pattern;
    row.form = QLatin1String(form);
    row.place = place;
    return row;
}

// Wraps a finished row with a precondition. The row is taken by value, so the calls nest:
// needing(window(...), need, text) returns the changed copy.
TLauncher needing(TLauncher row, N need, const QString& warning)
{
    row.need = need;
    row.needWarning = warning;
    return row;
}

// Most separators need no name; a name is given where the line should be findable as a QAction.
// InstallMainMenus leaves the action unnamed when the name is empty.
TLauncher separator(const QString& path, const char* name = "")
{
    TLauncher row;
    row.objectName = QLatin1String(name);
    row.path = path;
    row.pattern = P::Separator;
    return row;
}

// Here path is the parent's path and is empty for a menu of the menu bar. The key that child rows
// use is not stored; pathOf derives it from path and caption.
TLauncher submenu(const char* name, const QString& path, const QString& caption)
{
    TLauncher row;
    row.objectName = QLatin1String(name);
    row.path = path;
    row.caption = caption;
    row.pattern = P::Submenu;
    return row;
}

// A routine of the macro host; one whose unit this build lacks tells the user.
void viaHost(const std::function<void(IMacroHost&)>& run)
{
    // Only the missing-routine exception is turned into a message. Any other exception from the
    // routine passes through to the caller.
    try {
        run(MainMacroHost());
    } catch (const TMacroRoutineMissing&) {
        platform::showWarning(kNotAvailableMessage);
    }
}

// The common answer when a form cannot be created or a routine call reports failure, so the user
// sees a message and not a click without effect.
void showNotAvailable()
{
    platform::showWarning(kNotAvailableMessage);
}

void setLanguage(const QString& language)
{
    // Only the setting is changed. Captions already built stay as they are, which is why both
    // messages speak of a restart. The comparison is exact: any value other than "ENGLISH" gets
    // the Japanese message.
    brevant_setting.LANGUAGE = language;
    if (language == QLatin1String("ENGLISH"))
        platform::showInfo(QStringLiteral("You can use with English version after restart application"));
    else
        platform::showInfo(QStringLiteral("日本語表示にセットしました。再起動後に有効になります"));
}

void openProjectManual()
{
    // If the settings window or its edit field does not exist, the path becomes empty and takes
    // the same warning as a blank entry or a file that is gone.
    const QString file = frmSettings && frmSettings->editProjectManual ? frmSettings->editProjectManual->text() : QString();
    if (file.trimmed().isEmpty() || !QFileInfo::exists(file)) {
        platform::showWarning(QStringLiteral("説明書ファイルが指定されていないか、存在していません"));
        return;
    }
    ShellOpenOrReport(file);
}

// "選択解除(&K)": the selection state reset; in plain selection the search results go too.
void deselect()
{
    ResetSelectionState();
    if (brevant_setting.CURRENT_mode == brevant_mode::SINGLE_SELECT)
        ClearSearchResults();
}

// The print window is told where it was opened from, then fills itself from the
// main viewer and the settings file before it shows.
bool preparePrint(QWidget& w, bool)
{
    // The steps are called by name, so this code needs no header of the print form; the names and
    // argument types must match invokable methods of that form. The property is set first so that
    // it is in place when they run. The created flag is unused: the print window is kept between
    // openings, so its contents are filled again each time.
    w.setProperty("callfrom", QStringLiteral("GIS"));
    QMetaObject::invokeMethod(&w, "FillPrintLayerCombo");
    QMetaObject::invokeMethod(&w, "LoadPrintSettings", Q_ARG(QString, GetIniFileName()), Q_ARG(QString, QString()));
    QMetaObject::invokeMethod(&w, "UpdatePrintExtentControls");
    return true;
}

// "座標系(CS)の設定(&Y)": the coordinate-system dialog on the main viewer's system;
// a confirmed choice becomes the viewer's.
void showViewerCoordinateSystemDialog()
{
    if (!frmMain)
        return;
    // The dialog lives on the stack, so its choice has to be copied to the viewer before this
    // function returns. When Execute returns false the viewer keeps its system.
    TGIS_ControlCSSystem dialog(frmMain);
    if (dialog.Execute(frmMain->GIS->CS()))
        frmMain->GIS->SetCS(dialog.CS());
}

// Row order matters twice: it is the order of the entries on screen, and InstallMainMenus finds a
// parent only if its submenu row was already handled. A new submenu therefore goes above its first
// child. Object names should stay unique, since RunLauncher and the findChild calls look rows and
// actions up by them.
std::vector<TLauncher> buildTable()
{
    std::vector<TLauncher> t;
    // Takes the row by value: a temporary is moved into the table, while a named row, as in the
    // blocks that set extra fields, is copied first.
    auto add = [&t](TLauncher row) { t.push_back(std::move(row)); };

    // ---- ファイル
    add(submenu("menuItemFile", QString(), kFile));
    add(command("MenuItemReadProject", kFile, QStringLiteral("プロジェクトを読み込み(&P)"), [](TfrmMain&) { ReadProjectCommand(); }));
    add(command("MenuItemSaveProject", kFile, QStringLiteral("プロジェクトを上書き保存(&S)"),
                [](TfrmMain&) { OverwriteSaveProjectCommand(); }));
    add(command("menuItemCreateNewProject", kFile, QStringLiteral("プロジェクトに名前を付けて保存(&N)"),
                [](TfrmMain&) { SaveProjectAsCommand(); }));
    add(separator(kFile));
    add(command("MenuItemReadNormal", kFile, QStringLiteral("一般データ読み込み(&R)"), [](TfrmMain&) { OpenVectorFiles(); }));
    add(command("MenuItemReadFileGeo", kFile, QStringLiteral("FileGEO読み込み(&F)"), [](TfrmMain&) { OpenFileGdbCommand(); }));
    add(window("menuItemReadWMTS", kFile, QStringLiteral("WMTS(ウェブマップタイルサービス)を読み込み(&W)"), P::FirstUse, "frmWMTS"));
    add(separator(kFile));
    add(command("menuItemSaveLayer", kFile, QStringLiteral("レイヤーを保存(&L)"), [](TfrmMain&) { SaveLayersCommand(); }));
    add(command("S1", kFile, QStringLiteral("レイヤーをシェイプファイルで保存(&H)"), [](TfrmMain&) { SaveCurrentLayerAsShape(); }));
    {
        TLauncher row = window("MenuItemExport", kFile, QStringLiteral("レイヤーをエクスポート(&E)"), P::FirstUse, "frmLayerExport");
        // The first entry is chosen only for a newly built window. Choosing the command again
        // while the window is open brings it forward and leaves the user's choice in the combo box
        // alone.
        row.prepare = [](QWidget& w, bool created) {
            if (created)
                if (auto* combo = w.findChild<QComboBox*>(QStringLiteral("cmbConvertFieldName")); combo && combo->count() > 0)
                    combo->setCurrentIndex(0);
            return true;
        };
        add(row);
    }
    // With IfAbsent a second click while the window exists does nothing at all; it is not prepared
    // again or raised, unlike a FirstUse window.
    add(window("menuItemExportPixelStore", kFile, QStringLiteral("レイヤーをピクセルストアにエクスポート(&X)"), P::IfAbsent,
               "frmExportPixelStore"));
    add(command("MenuItemGISClear", kFile, QStringLiteral("全てのデータをクリア(&C)"), [](TfrmMain&) { ClearAllDataCommand(); }));
    add(separator(kFile));
    // This routine is registered in InstallMainMenus, in this same file; the name here and there
    // must agree or the click ends in the not-available message.
    add(window("menuItemCordinateSystem", kFile, QStringLiteral("座標系(CS)の設定(&Y)"), P::Routine, "ShowViewerCoordinateSystemDialog"));
    add(separator(kFile));
    add(command("MenuItemSaveInifiles", kFile, QStringLiteral("設定値(iniファイル)を指定して保存(&I)"),
                [](TfrmMain&) { SaveSettingsFileCommand(); }));
    add(command("MenuItemReadInifiles", kFile, QStringLiteral("設定値(iniファイル)を読み込む(&A)"),
                [](TfrmMain&) { LoadSettingsFileCommand(); }));
    add(separator(kFile));
    {
        // Being Permanent, the print window is hidden on close and reused, so preparePrint has to
        // refresh it at each opening. It is also placed first, so it appears directly at its
        // position.
        TLauncher row = window("MenuItemPrint", kFile, QStringLiteral("印刷(&T)"), P::Permanent, "frmPrint");
        row.prepare = preparePrint;
        row.placeBeforeShow = true;
        add(row);
    }
    add(separator(kFile));
    add(command("menuItemQuit", kFile, QStringLiteral("アプリを終了(&Q)"), [](TfrmMain& m) { m.close(); }));

    // ---- 編集
    add(submenu("menuItemModify", QString(), kEdit));
    add(command("menuItemMoveAndRotate", kEdit, QStringLiteral("図形の移動(&M)"), [](TfrmMain&) { StartMoveElementCommand(); }));
    add(command("menuItemCopyPaste", kEdit, QStringLiteral("図形のコピー＆ペースト(&C)"), [](TfrmMain&) { StartCopyElementCommand(); }));
    add(command("MenuItemCopyAttributes", kEdit, QStringLiteral("属性情報をコピー(&A)"), [](TfrmMain&) { CopyAttributesCommand(); }));
    add(command("MenuItemPasteAttributes", kEdit, QStringLiteral("属性情報をペースト(&P)"), [](TfrmMain&) { PasteAttributesCommand(); }));
    add(separator(kEdit));
    // The routine belongs to the macro host, so it is called through viaHost, which turns a
    // missing one into a message.
    add(command("menuItemRotateLine3Points", kEdit, QStringLiteral("ラインまたはポリゴンを３点指示で回転(&K)"),
                [](TfrmMain&) { viaHost([](IMacroHost& h) { h.StartRotateLineWith2Points(); }); }));
    add(window("menuItemRotateSymbol", kEdit, QStringLiteral("シンボルの回転(&R)"), P::FirstUse, "frmRotate", QStringLiteral("右上")));
    add(window("menuItemMova", kEdit, QStringLiteral("まとめて頂点移動(&V)"), P::Routine, "ShowMovaForm"));
    add(window("menuItemSearchCoord", kEdit, QStringLiteral("座標値の検索(&F)"), P::Routine, "ShowMarkingXYForm"));
    add(window("menuItemLinkLine", kEdit, QStringLiteral("ラインのリンク(&L)"), P::FirstUse, "frmLinkLine"));
    add(window("menuItemSplitPolygon", kEdit, QStringLiteral("図形を分割する(&B)"), P::FirstUse, "frmSplitPolygon"));
    add(window("menuItemPolMerge", kEdit, QStringLiteral("図形を統合する(&G)"), P::FirstUse, "frmPolMerge"));
    add(separator(kEdit));
    add(window("menuItemSnap", kEdit, QStringLiteral("スナップ表示(&S)"), P::Permanent, "frmSnap"));
    add(window("menuItemJunc", kEdit, QStringLiteral("頂点表示(&J)"), P::FirstUse, "frmJunc"));
    add(separator(kEdit));
    // This row deletes the one selected element, the next one the elements of the result list.
    // Both go through the macro host.
    add(command("menuItemDeleteSelectElement", kEdit, QStringLiteral("単体要素を削除(&D)"),
                [](TfrmMain&) { viaHost([](IMacroHost& h) { h.DeleteSelectedElement(); }); }));
    add(command("menuItemDeleteAllSelection", kEdit, QStringLiteral("選択要素を全て削除(&E)"),
                [](TfrmMain&) { viaHost([](IMacroHost& h) { h.DeleteResultListElements(); }); }));
    add(separator(kEdit));
    add(command("menuItemUndo", kEdit, QStringLiteral("頂点編集を元に戻す(&U)"), [](TfrmMain&) { VertexUndoCommand(); }));
    add(command("menuItemRedo", kEdit, QStringLiteral("頂点編集をやり直す(&Y)"), [](TfrmMain&) { VertexRedoCommand(); }));
    add(separator(kEdit));
    add(command("menuItemCaptureScreen", kEdit, QStringLiteral("ビュー画面キャプチャをクリップボードに保存(&W)"),
                [](TfrmMain& m) { m.CopyViewToClipboard(); }));

    // ---- 計測
    add(submenu("MenuItemMeasure", QString(), kMeasure));
    add(command("MenuItemMeasureDistance", kMeasure, QStringLiteral("距離を計測(&L)"), [](TfrmMain&) { StartMeasureCommand(false); }));
    add(command("MenuItemMeasureArea", kMeasure, QStringLiteral("面積を計測(&A)"), [](TfrmMain&) { StartMeasureCommand(true); }));
    add(separator(kMeasure));
    add(window("MenuItemShortpath", kMeasure, QStringLiteral("最短路探索(&S)"), P::FirstUse, "frmShortPath"));
    add(window("menuItemComputeDistance", kMeasure, QStringLiteral("距離計測図形作成(&C)"), P::FirstUse, "frmComputeDistance"));

    // ---- ツール
    add(submenu("MenuItemToolOption", QString(), kTools));
    // Permanent matters here: the factory registered in InstallMainMenus hands out the window
    // already held in frmSettings and builds none. Under a pattern that sets delete-on-close,
    // closing the options would destroy the window that openProjectManual reads its path from.
    add(window("menuItemOption", kTools, QStringLiteral("オプション(&O)"), P::Permanent, "frmSettings"));
    add(command("menuItemCommand", kTools, QStringLiteral("コマンド(&C)"), [](TfrmMain& m) {
        // A running shape edit is finished (and saved) before the console opens.
        if (m.GIS->Editor() && m.GIS->Editor()->InEdit())
            ToggleShapeEditMode(0);
        ShowCommandForm(&m);
    }));
    add(separator(kTools));
    add(window("menuItemIntersect", kTools, QStringLiteral("インターセクト(&I)"), P::FirstUse, "frmIntersect"));
    add(window("menuItemClip", kTools, QStringLiteral("クリップ(&G)"), P::FirstUse, "frmClip"));
    // The need is tested at the click, not when the menu opens: the entry always looks enabled,
    // and without a selected layer the warning appears in place of the window.
    add(needing(window("menuItemDissolve", kTools, QStringLiteral("ディゾルブ(&D)"), P::FirstUse, "frmDissolve"), N::LegendLayer,
                kSelectLayerFirst));
    add(window("menuItemOverlap", kTools, QStringLiteral("オーバーラップ(&L)"), P::Routine, "ShowOverlapForm"));
    add(window("menuItemColorProperty", kTools, QStringLiteral("図形の色をまとめて変更(&A)"), P::FirstUse, "frmColorProperty"));
    add(window("menuItemChangeRateVector", kTools, QStringLiteral("図形の座標倍率を変更(&B)"), P::FirstUse, "frmChangeMagnification"));
    add(window("MenuItemShapeDBFConvertLabel", kTools, QStringLiteral("シェープDBFラベル変換(&E)"), P::Routine,
               "ShowConvertSHPDBFLabelForm"));
    add(window("menuItemView2Raster", kTools, QStringLiteral("ベクトルデータをラスター化(&R)"), P::FirstUse, "frmView2Raster"));
    add(window("menuItemAddRelated", kTools, QStringLiteral("属性を関連付け(&Z)"), P::FirstUse, "frmAddRelated"));
    add(window("menuItemCreateViewBox", kTools, QStringLiteral("進捗管理図形を作成(&S)"), P::FirstUse, "frmCreateViewBox"));
    add(window("menuItemCreatePaperShapePolyon", kTools, QStringLiteral("用紙枠ポリゴンを作成(&Y)"), P::FirstUse, "frmF2dex",
               QStringLiteral("右上")));
    add(window("menuItemCreateRangePolygon", kTools, QStringLiteral("範囲ボックスポリゴンを作成(&X)"), P::FirstUse,
               "frmCreateRangePolygon"));
    add(needing(window("menuItemSymbolPicture", kTools, QStringLiteral("シンボルピクチャーを作成(&M)"), P::FirstUse, "frmSymbolPicture"),
                N::LegendLayer, QStringLiteral("対象レイヤーを選択してから実行してください")));
    add(window("menuItemPanorama", kTools, QStringLiteral("パノラマを表示(&P)"), P::Routine, "ShowPanoMainForm"));
    add(submenu("menuItemLidar", kTools, QStringLiteral("点群データ (LiDAR)")));
    add(window("menuItemCreateLidarProject", kLidar, QStringLiteral("スマートプロジェクトを作成(&S)"), P::FirstUse, "frmCreateLIDARProject"));
    add(window("menuItemSmartStyle", kLidar, QStringLiteral("スマートスタイルファイル作成(&F)"), P::FirstUse, "frmCreateSmartStyle"));
    // Each click builds another window, even if earlier ones are still open.
    add(needing(window("menuItemCreateTriangle", kLidar, QStringLiteral("TINを作成(&T)"), P::NewEachTime, "frmCreateTriangle"),
                N::LegendLayer, QStringLiteral("対象のレイヤー名(ポイントデータ）を指定してください")));
    add(window("menuItemRapidClip", kLidar, QStringLiteral("点群データ切出し(&R)"), P::Routine, "ShowRapidClipForm"));
    add(submenu("menuItemGesui", kTools, QStringLiteral("下水")));
    add(window("menuItemCreateGesuiDX", kSewer, QStringLiteral("基本データベース作成(&D)"), P::FirstUse, "frmCreateGesuiDX"));
    add(submenu("menuItemKivo", kTools, QStringLiteral("Kivo")));
    add(window("menuItemGetLatolonFromKirotei", kKivo, QStringLiteral("キロ程から緯度経度を取得(&K)"), P::Routine, "ShowKivoGetLatLonForm"));
    add(window("menuItemKivoKaikoubu", kKivo, QStringLiteral("開口部図作成(&H)"), P::Routine, "ShowKivoKaikouForm"));
    add(window("menuItemKivoKaikouKyotai", kKivo, QStringLiteral("開口部の筐体配置(&T)"), P::Routine, "ShowKivoKaikouKyotaiForm"));
    add(window("menuItemCreateKeba", kTools, QStringLiteral("ケバ発生(&K)"), P::FirstUse, "frmCreateKeba"));
    add(window("menuItemCheckNode", kTools, QStringLiteral("ノード検査(&N)"), P::FirstUse, "frmCheckNode"));
    add(window("menuItemCheckTwist", kTools, QStringLiteral("ねじれと交差検査(&T)"), P::FirstUse, "frmCheckTwist"));
    // The precondition guarantees a non-empty layer name when the function runs. A message is
    // shown only for a result of 0 or less.
    add(needing(command("menuItemSearchLengthZero", kTools, QStringLiteral("長さゼロの図形を検索(&0)"),
                        [](TfrmMain&) {
                            if (SearchLengthZeroElements(GetCurrentLegendLayerName(), QString()) <= 0)
                                platform::showInfo(QStringLiteral("長さゼロの要素は見つかりませんでした"));
                        }),
                N::LegendLayer, kSelectLayerFirst));
    add(window("menuItemCreatePolygon", kTools, QStringLiteral("ポリゴン発生(&W)"), P::FirstUse, "frmCreatePolygon"));
    add(window("menuItemCentroid", kTools, QStringLiteral("重心点を発生(&J)"), P::FirstUse, "frmCentroid"));
    add(window("menuItemCorrelate", kTools, QStringLiteral("関連付け(&Q)"), P::FirstUse, "frmCorrelate"));
    add(window("menuItemCreateHolePolygon", kTools, QStringLiteral("ホール図形を作成(&H)"), P::Routine, "ShowCreateHolePolygonForm"));
    add(submenu("menuItemUtility", kTools, QStringLiteral("ユーティリティ(&U)")));
    add(window("MenuItemRelationMobileBrevant", kUtility, QStringLiteral("写真の取り込み(&P)"), P::FirstUse,
               "frmTakeoutDataFromMobile"));
    add(window("menuItemCreatePointFromGPS", kUtility, QStringLiteral("写真のGPS情報から図形を作成(&G)"), P::FirstUse,
               "frmCreatePointFromPicture"));
    add(window("menuItemCreateWorldFile", kUtility, QStringLiteral("ラスター画像のワールドファイル作成(&W)"), P::FirstUse,
               "frmCreateWorldFileImage"));
    add(window("menuItemUserFileStore", kUtility, QStringLiteral("ユーザーファイルストア(&U)"), P::FirstUse, "frmUserFileStore"));
    add(window("menuItemSinksAndFlats", kUtility, QStringLiteral("氾濫と分析(&A)"), P::FirstUse, "frmSinksAndFlats"));
    add(window("menuItemMergeShape", kUtility, QStringLiteral("図形データを統合して出力(&S)"), P::FirstUse, "frmMergeShape"));
    add(window("menuItemMergeMDB", kUtility, QStringLiteral("属性データベースの統合して出力(&M)"), P::FirstUse, "frmMergeDB"));
    add(window("menuItemRenumbering", kUtility, QStringLiteral("モバイルコード再付番(&R)"), P::FirstUse, "frmRenumbering"));
    add(window("menuItemCreateLayoutPoint", kUtility, QStringLiteral("モバイルコード用レイアウト点を発生(&C)"), P::FirstUse,
               "frmCreateLayoutPoint", QStringLiteral("右上")));
    {
        // The row is built by hand because it needs a prepare function, which the helpers do not
        // set.
        TLauncher row = window("menuItemMatchingFieldCopy", kUtility, QStringLiteral("属性データのマッチングコピー(&Z)"), P::FirstUse,
                               "frmMatchingFieldCopy");
        // The window lists the fields of the layer legend's layer; without one it goes again.
        row.prepare = [](QWidget& w, bool) {
            // Starts as false so that both a missing method and a method answering false lead to
            // the warning. Returning false makes showLaunched close the window before it was
            // shown, and as a FirstUse window it is then deleted.
            bool listed = false;
            if (!QMetaObject::invokeMethod(&w, "ListCurrentLayerFields", Q_RETURN_ARG(bool, listed)) || !listed) {
                platform::showWarning(QStringLiteral("対象のレイヤーを選択してください"));
                return false;
            }
            return true;
        };
        add(row);
    }
    // A new window per click, with no precondition; contrast the transform editor below, which
    // reuses its open window.
    add(window("menuItemGoogleGeoCoding", kUtility, QStringLiteral("Googleジオコーディング(&E)"), P::NewEachTime,
               "frmGoogleGeoCoding"));
    add(window("menuItemTransFormEditor", kUtility, QStringLiteral("トランスフォームエディタ(&T)"), P::FirstUse, "frmTransForm"));
    // Qt WebEngine needs no per-user browser flag, so the web map opens at once.
    add(window("menuItemGMSync", kUtility, QStringLiteral("GoogleMapシンクロ(&Y)"), P::FirstUse, "frmGMSync"));
    add(separator(kUtility));
    add(submenu("menuItemToolLanguage", kUtility, QStringLiteral("言語(&L)")));
    // The argument is the stored value and must be spelled exactly as setLanguage compares it.
    add(command("menuItemLanguageEnglish", kLanguage, QStringLiteral("English-英語(&E)"),
                [](TfrmMain&) { setLanguage(QStringLiteral("ENGLISH")); }));
    add(command("menuItemLanguageJapanese", kLanguage, QStringLiteral("Japanese-日本語(&J)"),
                [](TfrmMain&) { setLanguage(QStringLiteral("JAPANESE")); }));

    // ---- ウィンドウ
    add(submenu("MenuItemWindow", QString(), kWindow));
    {
        TLauncher row = window("MenuItemWindowRotateView", kWindow, QStringLiteral("ビューを回転(&R)"), P::FirstUse, "frmViewRotation",
                               QStringLiteral("右上"));
        // The form learns through this property that it was opened from the main window;
        // preparePrint sets the same property and value. It is set at every launch, before the
        // window shows.
        row.prepare = [](QWidget& w, bool) {
            w.setProperty("callfrom", QStringLiteral("GIS"));
            return true;
        };
        add(row);
    }
    add(submenu("menuItemSubForm", kWindow, QStringLiteral("サブフォーム(&F)")));
    // One routine serves both entries: flag 1 for on, 0 for off. A false answer means the call was
    // not carried out, and the user is told.
    add(command("menuItemSubFormOn", kSubForm, QStringLiteral("&On"), [](TfrmMain&) {
        if (!CallFormRoutine(QStringLiteral("ShowSubForm"), 1))
            showNotAvailable();
    }));
    add(command("menuItemSubFormOff", kSubForm, QStringLiteral("O&ff"), [](TfrmMain&) {
        if (!CallFormRoutine(QStringLiteral("ShowSubForm"), 0))
            showNotAvailable();
    }));
    add(submenu("menuItemViewerScale", kWindow, QStringLiteral("画面縮尺を変更(&S)")));
    // One row per scale text. The names count from 1 in list order, so the third scale becomes
    // menuItemViewerScale3; inserting a scale in the middle shifts the names after it. The text is
    // captured by copy because the row outlives the loop. The list is read once, when the table is
    // built.
    int n = 0;
    for (const QString& s : WindowMenuScales()) {
        TLauncher row = command("", kWindowScales, s, [s](TfrmMain& m) { ApplyScaleText(*m.GIS, s); });
        // Set afterwards because command takes a plain character string, while this name is
        // composed at run time.
        row.objectName = QStringLiteral("menuItemViewerScale%1").arg(++n);
        add(row);
    }
    add(command("menuItemViewerScaleManual", kWindowScales, QStringLiteral("手動で設定"), [](TfrmMain& m) { m.ChangeScaleManual(); }));
    add(command("menuItemMinimap", kWindow, QStringLiteral("ミニマップ表示(On/Off)(&M)"), [](TfrmMain& m) { m.ToggleMinimap(); }));
    add(command("menuItemResetWindowSize", kWindow, QStringLiteral("ウィンドウサイズの初期化(&I)"), [](TfrmMain& m) { m.ResetWindowSize(); }));
    add(command("menuItemResetLegendWidth", kWindow, QStringLiteral("レジェンドパネルの幅を初期値にする(&L)"),
                [](TfrmMain& m) { m.ResetLegendPanelWidth(); }));

    // ---- ヘルプ
    add(submenu("MenuItemHelp", QString(), kHelp));
    add(command("menuItemHelpProjectManual", kHelp, QStringLiteral("プロジェクト説明書(&B)"), [](TfrmMain&) { openProjectManual(); }));
    add(separator(kHelp, "menuItemHelpLine1"));
    // InstallMainMenus disables this entry when the address is empty. The test here covers a start
    // by name through RunLauncher, which does not look at the action's enabled state.
    add(command("MenuItemHelpManualOnline", kHelp, QStringLiteral("システム説明書(&M)（オンライン）"), [](TfrmMain&) {
        const QString address = OnlineManualAddress();
        if (!address.isEmpty())
            ShellOpenOrReport(address);
    }));
    add(separator(kHelp, "menuItemHelpLine2"));
    add(command("MenuItemHelpVersion", kHelp, QStringLiteral("バージョン情報(&V)"), [](TfrmMain& m) { ShowVersionForm(&m); }));
    add(separator(kHelp, "menuItemHelpLine3"));

    // ---- map popup
    add(command("popMenuItemSelect", kMapPopup, QStringLiteral("選択(&S)"), [](TfrmMain& m) { m.popMenuItemSelectClick(); }));
    // Goes through deselect and not straight to the selection reset, since the search results may
    // have to be cleared as well.
    add(command("popMenuItemDeselect", kMapPopup, QStringLiteral("選択解除(&K)"), [](TfrmMain&) { deselect(); }));
    add(command("popMenuItemZoomToShape", kMapPopup, QStringLiteral("選択要素のサイズで表示(&Y)"),
                [](TfrmMain& m) { ZoomToCurrentShape(*m.GIS); }));
    // Two routines in fixed order: the first opens the label window, the second loads the label of
    // the selected shape into it. If the first fails the second is not called, because there would
    // be no window to fill.
    add(needing(command("popMenuItemModifyLabel", kMapPopup, QStringLiteral("選択図形のラベルを編集(&T)"),
                        [](TfrmMain&) {
                            if (!CallFormRoutine(QStringLiteral("ShowModifyLabelForm"), 1)) {
                                showNotAvailable();
                                return;
                            }
                            CallFormRoutine(QStringLiteral("LoadSelectedShapeLabel"), 1);
                        }),
                N::CurrentShape, QStringLiteral("対象の要素を選択してから実行してください")));
    add(window("popMenuItemInfoElement", kMapPopup, QStringLiteral("図形要素情報(&I)"), P::Routine, "ShowInfoElementForm"));
    add(separator(kMapPopup, "popMenuItemBar1"));
    add(command("popMenuItemLayerProperties", kMapPopup, QStringLiteral("レイヤープロパティコントロールを表示(&R)"),
                [](TfrmMain&) { ShowCurrentShapeLayerProperties(); }));
    add(separator(kMapPopup, "popMenuItemBar2"));
    // Asks for a repaint of the widget and also invalidates the whole map, so the layers are drawn
    // anew.
    add(command("popMenuItemRefresh", kMapPopup, QStringLiteral("再表示(&W)"), [](TfrmMain& m) {
        m.GIS->update();
        m.GIS->InvalidateWholeMap();
    }));
    add(command("popMenuItemZoomIn", kMapPopup, QStringLiteral("拡大(&X)"), [](TfrmMain& m) { m.ZoomIn(); }));
    add(command("popMenuItemZoomOut", kMapPopup, QStringLiteral("縮小(&O)"), [](TfrmMain& m) { m.ZoomOut(); }));
    // This entry goes through the main window's SetViewerMode, which takes the mode as an integer;
    // the next one sets the mode on the viewer directly.
    add(command("popMenuItemZoom", kMapPopup, QStringLiteral("ズーム(&Z)"),
                [](TfrmMain& m) { m.SetViewerMode(int(TGIS_ViewerMode::Zoom)); }));
    add(command("popMenuItemZoomEx", kMapPopup, QStringLiteral("ズームEx(&E)"),
                [](TfrmMain& m) { m.GIS->SetMode(TGIS_ViewerMode::ZoomEx); }));
    add(submenu("popMenuItemScale", kMapPopup, QStringLiteral("縮尺変更(&L)")));
    // Counting starts over for the popup's own list of scales, which may differ from the window
    // menu's; the prefix popMenuItemScale keeps the names apart.
    n = 0;
    for (const QString& s : PopupMenuScales()) {
        TLauncher row = command("", kPopupScales, s, [s](TfrmMain& m) { ApplyScaleText(*m.GIS, s); });
        row.objectName = QStringLiteral("popMenuItemScale%1").arg(++n);
        add(row);
    }
    add(command("popMenuItemScaleInput", kPopupScales, QStringLiteral("入力して指定(&I)"), [](TfrmMain& m) { m.ChangeScaleByInput(); }));
    add(command("popMenuItemFullExtent", kMapPopup, QStringLiteral("全体(&F)"), [](TfrmMain& m) { m.FullExtentClick(); }));
    add(command("popMenuItemPan", kMapPopup, QStringLiteral("パンニング(&P)"), [](TfrmMain& m) { m.PanClick(); }));
    add(separator(kMapPopup, "popMenuItemBar3"));
    // Two modes are needed together: the viewer must be in its selecting mode, and the
    // application's own mode says what the selection is for.
    add(command("popMenuItemAttachRasterSingle", kMapPopup, QStringLiteral("航空写真を個別に表示(&G)"), [](TfrmMain& m) {
        m.GIS->SetMode(TGIS_ViewerMode::Select);
        brevant_setting.CURRENT_mode = brevant_mode::ATTACH_RASTER_SINGLE_IN_POLYGON;
    }));
    add(command("popMenuItemAttachRaster", kMapPopup, QStringLiteral("航空写真を現在範囲で表示(&A)"), [](TfrmMain&) { AttachRasterAuto(1); }));
    add(command("popMenuItemAttachRasterClear", kMapPopup, QStringLiteral("航空写真をクリア(&C)"),
                [](TfrmMain& m) { ClearAerialPhotos(*m.GIS); }));
    add(separator(kMapPopup, "popMenuItemBar4"));
    add(command("popMenuItemCopyPointer", kMapPopup, QStringLiteral("マウスポインタの座標をコピー(&M)"),
                [](TfrmMain& m) { m.CopyPointerCoordinates(); }));
    add(command("popMenuItemCopySnap", kMapPopup, QStringLiteral("スナップ座標をコピー(&N)"), [](TfrmMain& m) { m.CopySnapCoordinates(); }));
    add(separator(kMapPopup, "popMenuItemBar5"));
    add(command("popMenuItemProjectLink", kMapPopup, QStringLiteral("プロジェクトリンク(&J)"),
                [](TfrmMain&) { OpenCurrentShapeProjectLink(); }));
    add(command("popMenuItemQuickRelation", kMapPopup, QStringLiteral("クイックリレーション(&Q)"),
                [](TfrmMain&) { QuickRelation(); }));

    // ---- layer legend popup (acts on the layer legend's layer)
    const QString& L = kLayerLegendPopup;
    add(command("popLegendLayerDeselect", L, QStringLiteral("レイヤーを未選択状態にする(&Q)"), [](TfrmMain&) { LegendClearSelection(); }));
    // Both ends use the one order function: -1 brings the layer to the top, and 99999 serves as
    // the large value that puts it below the others.
    add(command("popLegendLayerTop", L, QStringLiteral("１番上に移動(&U)"), [](TfrmMain&) { SetLegendLayerZOrder(-1); }));
    add(command("popLegendLayerBottom", L, QStringLiteral("１番下に移動(&D)"), [](TfrmMain&) { SetLegendLayerZOrder(99999); }));
    add(separator(L));
    add(command("popLegendLayerExpand", L, QStringLiteral("このレイヤーツリーを展開する(&O)"), [](TfrmMain&) { ExpandLegendLayer(true); }));
    add(command("popLegendLayerCollapse", L, QStringLiteral("このレイヤーツリーを折りたたむ(&C)"), [](TfrmMain&) { ExpandLegendLayer(false); }));
    add(command("popLegendLayerCollapseAll", L, QStringLiteral("全てを折りたたむ(&G)"), [](TfrmMain&) { CollapseAllLegendLayers(); }));
    // Unlike the neighbouring entries this one does not depend on the selected layer. The group
    // popup offers the same command, also for all layers.
    add(command("popLegendLayerAllOff", L, QStringLiteral("全てをレイヤーチェックをオフにする(&F)"), [](TfrmMain&) { SetAllLayersActive(false); }));
    add(command("popLegendLayerAllOn", L, QStringLiteral("全てをレイヤーチェックをオンにする(&E)"), [](TfrmMain&) { SetAllLayersActive(true); }));
    add(separator(L));
    // The two windows for new layers and new elements are Permanent, so what the user entered in
    // their controls is still there after closing and reopening, unless the form itself resets it.
    add(window("popMenuItemNewLayer", L, QStringLiteral("新規レイヤーを作成する(&L)"), P::Permanent, "frmNewLayer"));
    add(window("popMenuItemNewElement", L, QStringLiteral("新規図形を作成する(&N)"), P::Permanent, "frmNewElement"));
    add(separator(L));
    add(command("popLegendLayerZoom", L, QStringLiteral("このレイヤーの範囲で表示を最大化する(&Z)"), [](TfrmMain&) { ZoomToLegendLayer(); }));
    add(command("popLegendLayerCount", L, QStringLiteral("このレイヤーの要素数を表示する(&T)"), [](TfrmMain&) { ShowLegendLayerCount(); }));
    {
        // The window is tied to the selected layer, so it opens only if one is selected. It is
        // placed before it shows, at the upper left given by the place text.
        TLauncher row = needing(window("popLegendLayerCopyParams", L, QStringLiteral("このレイヤーの設定値を他のレイヤーにコピーする(&P)"),
                                       P::FirstUse, "frmCopyParams", QStringLiteral("左上")),
                                N::LegendLayer, QStringLiteral("カレントレイヤーを選択してから実行してください"));
        row.placeBeforeShow = true;
        add(row);
    }
    add(command("popLegendLayerSave", L, QStringLiteral("このレイヤーを保存(&W)"), [](TfrmMain&) { SaveLegendLayer(); }));
    add(separator(L));
    add(command("popLegendLayerOptimize", L, QStringLiteral("このレイヤーの図形の範囲情報を最適化する(&R)"),
                [](TfrmMain&) { platform::showInfo(QStringLiteral("開発中")); }));
    add(command("popLegendLayerWorldFile", L, QStringLiteral("このレイヤーのワールドファイルを作成する(&K)"),
                [](TfrmMain&) { WriteLegendLayerWorldFile(); }));
    // Runs the same function as entry S1 of the file menu; a change to that function affects both.
    add(command("popLegendLayerSaveShape", L, QStringLiteral("このレイヤーを別名シェープファイルで保存する(&S)"),
                [](TfrmMain&) { SaveCurrentLayerAsShape(); }));
    add(command("popLegendLayerSaveSQLite", L, QStringLiteral("このレイヤーを別名SQLiteファイルで保存する(&I)"),
                [](TfrmMain&) { SaveLegendLayerAsSQLite(); }));
    add(separator(L));
    add(command("popLegendLayerReload", L, QStringLiteral("このレイヤーをリロード(&A)"), [](TfrmMain&) { ReloadLegendLayer(); }));
    add(separator(L));
    add(command("MenuItem1", L, QStringLiteral("このレイヤーをクリア(&X)"), [](TfrmMain&) { CloseCurrentLayer(); }));

    // ---- group legend popup
    const QString& G = kGroupLegendPopup;
    // The same call as in the layer popup, so a change to it shows in both legends.
    add(command("popLegendGroupDeselect", G, QStringLiteral("レイヤーを未選択状態にする(&Q)"), [](TfrmMain&) { LegendClearSelection(); }));
    add(command("popLegendGroupExpand", G, QStringLiteral("このグループを展開する(&O)"), [](TfrmMain&) { ExpandLegendGroup(); }));
    add(separator(G));
    add(command("popLegendGroupCollapseAll", G, QStringLiteral("全て折りたたむ(&C)"), [](TfrmMain&) { CollapseAllLegendGroups(); }));
    add(command("popLegendGroupAllOff", G, QStringLiteral("全てをレイヤーチェックをオフにする(&F)"), [](TfrmMain&) { SetAllLayersActive(false); }));
    add(command("popLegendGroupAllOn", G, QStringLiteral("全てをレイヤーチェックをオンにする(&E)"), [](TfrmMain&) { SetAllLayersActive(true); }));
    add(command("popLegendGroupGroupsOff", G, QStringLiteral("全てのグループをオフにする(&U)"), [](TfrmMain&) { SetAllGroupsActive(false); }));
    add(command("popLegendGroupGroupsOn", G, QStringLiteral("全てのグループをオンにする(&V)"), [](TfrmMain&) { SetAllGroupsActive(true); }));
    add(separator(G));
    // A fresh window each time, so a new group never starts from the values typed for the one
    // before.
    add(window("popLegendGroupAdd", G, QStringLiteral("グループを追加する(&A)"), P::NewEachTime, "frmCreateGroup", QStringLiteral("左上")));
    add(command("popLegendGroupClear", G, QStringLiteral("グループを全てクリアする(&X)"), [](TfrmMain&) { ClearAllLegendGroups(); }));

    // ---- buttons
    add(command("bbtnPrint", kButton, QString(), [](TfrmMain&) { RunLauncher(QStringLiteral("MenuItemPrint")); }));
    // For a button row the object name must be that of an existing QToolButton under the main
    // window. The caption stays empty, as the row creates no entry of its own.
    add(window("bbtnActiveGrid", kButton, QString(), P::Permanent, "frmActiveGrid"));
    add(window("bbtnNewElement", kButton, QString(), P::Routine, "ShowNewElementForm"));
    return t;
}

// The key under which a submenu's children find it. A top-level row has an empty path, so
// "ツール(&T)" is its own key; the utility submenu below it yields "ツール(&T)/ユーティリティ(&U)", which is
// kUtility.
QString pathOf(const TLauncher& row)
{
    return row.path.isEmpty() ? row.caption : row.path + QLatin1Char('/') + row.caption;
}

// A linear search that returns the first match, so of two rows with the same name the later one
// cannot be reached by name. The pointer refers into the static table and stays valid.
const TLauncher* rowNamed(const QString& objectName)
{
    for (const TLauncher& row : LauncherTable())
        if (row.objectName == objectName)
            return &row;
    return nullptr;
}

// Evaluated at each launch against the current selection; nothing is remembered between clicks.
bool needMet(const TLauncher& row)
{
    switch (row.need) {
    case N::None: return true;
    case N::LegendLayer: return !GetCurrentLegendLayerName().isEmpty();
    case N::CurrentShape: return GetCurrentShape() != nullptr;
    }
    // Reached only for a value outside the three cases; such a row counts as having no
    // precondition.
    return true;
}

void place(QWidget& w, const TLauncher& row, TfrmMain& main)
{
    PlaceWindowBeside(w, main, row.place);
}

// Shows a launched window: placed, prepared (a refusal closes it again), raised.
void showLaunched(QWidget& w, const TLauncher& row, TfrmMain& main, bool created)
{
    // Placed once, either here or after showing. Placing here avoids a visible jump; placing
    // afterwards lets the window take its shown size first.
    if (row.placeBeforeShow)
        place(w, row, main);
    // A refusal ends the launch before show, so the user never sees the window. After close, a
    // window set to delete itself goes away and its stored pointer turns null; a permanent one
    // merely stays hidden.
    if (row.prepare && !row.prepare(w, created)) {
        w.close();
        return;
    }
    w.show();
    w.raise();
    w.activateWindow();
    if (!row.placeBeforeShow)
        place(w, row, main);
}

// Returns null both when no form comes back and when building it throws a standard exception, so
// launch has a single failure test. The main window is offered to the factory as the parent.
QWidget* create(const TLauncher& row, TfrmMain& main, bool deleteOnClose)
{
    QWidget* w = nullptr;
    try {
        w = CreateRegisteredForm(row.form, &main);
    } catch (const std::exception&) {
        w = nullptr;
    }
    // Set only on request: a permanent window must outlive its closing, the others are destroyed
    // by it.
    if (w && deleteOnClose)
        w->setAttribute(Qt::WA_DeleteOnClose);
    return w;
}

// The single way from a click or a name to an action. Rows without a remembered window are dealt
// with in the first switch and return there; only the window patterns reach the second switch.
void launch(const TLauncher& row, TfrmMain& main)
{
    if (!needMet(row)) {
        platform::showWarning(row.needWarning);
        return;
    }
    switch (row.pattern) {
    case P::Separator:
    case P::Submenu: return;
    case P::Command:
        // A row without a function does nothing.
        if (row.run)
            row.run(main);
        return;
    case P::Routine:
        // The flag 1 asks the routine to show its window. Windows opened this way are not entered
        // in formVariables.
        if (!CallFormRoutine(row.form, 1))
            showNotAvailable();
        return;
    default: break;
    }
    // On the first launch of a form name this adds an empty entry, and the window built below is
    // stored through the reference.
    QPointer<QWidget>& variable = formVariables()[row.form];
    switch (row.pattern) {
    case P::IfAbsent:
        // Only a live window stops the launch. Once it has been closed and destroyed, the pointer
        // is null and the case goes on as FirstUse does.
        if (variable)
            return;
        [[fallthrough]];
    case P::FirstUse:
    case P::Permanent: {
        // A permanent window is built once and only hidden on close; the others go.
        const bool created = !variable;
        if (created)
            variable = create(row, main, row.pattern != P::Permanent);
        // The entry stays null after a failure, so the next click tries to build the form again.
        if (!variable) {
            showNotAvailable();
            return;
        }
        showLaunched(*variable, row, main, created);
        return;
    }
    case P::NewEachTime: {
        QWidget* w = create(row, main, true);
        if (!w) {
            showNotAvailable();
            return;
        }
        // The entry follows the newest window. Earlier ones remain open but can no longer be
        // reached by form name: with two windows open, closing the second makes the entry null
        // although the first still exists.
        variable = w;
        showLaunched(*w, row, main, true);
        return;
    }
    default: return;
    }
}

} // namespace

// Built on the first call and unchanged afterwards. The menu actions keep pointers to its rows, so
// the table must never be rebuilt or resized.
const std::vector<TLauncher>& LauncherTable()
{
    static const std::vector<TLauncher> table = buildTable();
    return table;
}

// True means that the row was found and launched, not that a window opened: an unmet precondition
// or a form that cannot be built has told the user, and the result is still true. Before the main
// window exists every name gives false.
bool RunLauncher(const QString& objectName)
{
    const TLauncher* row = rowNamed(objectName);
    if (!row || !frmMain)
        return false;
    launch(*row, *frmMain);
    return true;
}

// Null for a form that was never launched from here, has been destroyed or was opened by a
// routine. A permanent form that was closed is still returned, hidden, so callers should not take
// a result as proof of visibility. The lookup adds no entry for unknown names.
QWidget* LaunchedForm(const QString& formName)
{
    return formVariables().value(formName).data();
}

// Registration comes first so that every form and routine is known before a click can name it. The
// menus follow, then the steps that look actions up by name, and last the legend panels, which use
// the popups filled here.
void InstallMainMenus(TfrmMain& main)
{
    RegisterToolForms();
    RegisterClientForms();
    RegisterDataForms();
    RegisterMainSmallForms();
    RegisterViewForms(); // imagery, point clouds, panorama, web windows
    InstallViewWindows(&main);
    // The dialog is modal and is gone when the call returns, so a flag of 0, the request to hide,
    // has nothing to do.
    RegisterFormRoutine(QStringLiteral("ShowViewerCoordinateSystemDialog"), [](int flag) {
        if (flag != 0)
            showViewerCoordinateSystemDialog();
    });
    // The shape information window of the data folder.
    if (!IsFormRoutineRegistered(QStringLiteral("ShowInfoElementForm")))
        RegisterFormRoutine(QStringLiteral("ShowInfoElementForm"), [](int flag) { ShowInfoElementForm(flag); });
    // Sets the hook only if it is still empty, so a handler installed earlier is kept. The
    // registrations before and after this one follow the same rule.
    if (!MainCommandHooks().LinkDatabaseTable)
        MainCommandHooks().LinkDatabaseTable = LinkOptionsDatabaseTable;
    // The options window is one of the permanent windows the program block makes.
    if (!IsFormRegistered(QStringLiteral("frmSettings")))
        RegisterForm(QStringLiteral("frmSettings"), [](QWidget*) -> QWidget* { return frmSettings; });

    QMenuBar* bar = main.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Drops whatever entries the bar had, so it shows the table's rows alone; the popups are
    // cleared below for the same reason.
    bar->clear();
    // An existing popup is kept and refilled, so pointers to it elsewhere stay valid; it is
    // created only if there is none.
    if (!main.PopupMenuGISView) {
        main.PopupMenuGISView = new QMenu(&main);
        main.PopupMenuGISView->setObjectName(QStringLiteral("PopupMenuGISView"));
    }
    main.PopupMenuGISView->clear();

    // Maps a path to the menu its rows go into. The three popups are entered beforehand because no
    // submenu row creates them; every other menu is added as its row is met.
    QHash<QString, QMenu*> menus;
    menus.insert(kMapPopup, main.PopupMenuGISView);
    // The legend popups have no field in use here and are found by object name, so the names must
    // match those used by other code that looks them up.
    for (const auto& [path, name] : {std::pair{kLayerLegendPopup, "PopupMenuLegendLayer"}, std::pair{kGroupLegendPopup, "PopupMenuLegendGroup"}}) {
        auto* popup = main.findChild<QMenu*>(QLatin1String(name));
        if (!popup) {
            popup = new QMenu(&main);
            popup->setObjectName(QLatin1String(name));
        }
        popup->clear();
        menus.insert(path, popup);
    }
    for (const TLauncher& row : LauncherTable()) {
        if (row.path == kButton) {
            // A button that does not exist is passed over without a message. The click starts the
            // row by name, and so works on frmMain as it is at that moment.
            if (auto* button = main.findChild<QToolButton*>(row.objectName)) {
                const QString name = row.objectName;
                QObject::connect(button, &QToolButton::clicked, &main, [name] { RunLauncher(name); });
            }
            continue;
        }
        if (row.pattern == P::Submenu) {
            // A row with an empty path opens a menu on the bar; any other needs its parent in the
            // map already, as the pointer is used without a test.
            QMenu* sub = row.path.isEmpty() ? bar->addMenu(row.caption) : menus.value(row.path)->addMenu(row.caption);
            sub->setObjectName(row.objectName);
            // The menu and its action carry the same name, so it can be found as a QMenu as well
            // as a QAction.
            sub->menuAction()->setObjectName(row.objectName);
            menus.insert(pathOf(row), sub);
            continue;
        }
        QMenu* menu = menus.value(row.path);
        // A row whose path matches no menu gets no entry; a misspelled path therefore shows as a
        // missing menu item. The row can still be started by name.
        if (!menu)
            continue;
        QAction* a = row.pattern == P::Separator ? menu->addSeparator() : menu->addAction(row.caption);
        if (!row.objectName.isEmpty())
            a->setObjectName(row.objectName);
        if (row.pattern != P::Separator) {
            // Keeping a pointer is enough because the table lives until the program ends and does
            // not change. With the main window as context, the connection ends when that window is
            // destroyed, so the captured reference is not used after it.
            const TLauncher* r = &row;
            QObject::connect(a, &QAction::triggered, &main, [r, &main] { launch(*r, main); });
        }
    }
    // Undo and redo start greyed out. Like the two lookups that follow, this needs the loop above
    // to have created and named the actions.
    for (const char* name : {"menuItemUndo", "menuItemRedo"})
        if (auto* item = main.findChild<QAction*>(QLatin1String(name)))
            item->setEnabled(false);
    main.popMenuItemProjectLink = main.findChild<QAction*>(QStringLiteral("popMenuItemProjectLink"));
    main.popMenuItemQuickRelation = main.findChild<QAction*>(QStringLiteral("popMenuItemQuickRelation"));
    // Greys the entry out at start-up; the address is not looked at again for this purpose.
    if (OnlineManualAddress().isEmpty())
        if (auto* item = main.findChild<QAction*>(QStringLiteral("MenuItemHelpManualOnline")))
            item->setEnabled(false);
    // Handed to the viewer once it has been filled.
    main.GIS->SetPopupMenu(main.PopupMenuGISView);
    InstallLegendPanels(main);
}
