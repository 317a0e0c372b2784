/*
 * Carries out the main window's file, project, settings, edit and measure commands, and decides
 * what happens to files dropped on it. The commands reach the window through the global frmMain
 * and do nothing when it is null. Drops go through an event filter that InstallFileCommands puts
 * on the window; the paths are first turned into a list of steps and then run in order. Work that
 * belongs to other modules is called through the one hook set of MainCommandHooks, whose slots may
 * be empty and are tested before each call. The current project path, the interaction mode and the
 * measure counters live in brevant_setting, which these commands share with the rest of the
 * program.
 */
#include "app/MainFileCommands.h"

#include "app/AddLayerFromFile.h"
#include "app/CommandFrm.h"
#include "app/CurrentShape.h"
#include "app/MainFileDialogs.h"
#include "app/MainFrm.h"
#include "app/MainStatusBar.h"
#include "app/MainView.h"
#include "app/LayerFileCommands.h"
#include "app/MainDataPanel.h"
#include "app/MainSearch.h"
#include "app/ProjectFile.h"
#include "data/selection/SearchResults.h"
#include "data/selection/SelectElementFrm.h"
#include "data/users/LayerRightCheck.h"
#include "data/users/UserAuth.h"
#include "tools/edit/AttributeClipboard.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisControlAttributes.h"
#include "kernel/widgets/GisEditor.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewer3D.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "tools/edit/CopyPasteElement.h"
#include "tools/input/ModifyElement.h"
#include "views/PrintFrm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QToolButton>

namespace {

// Label and pattern alternate between the bars, and a semicolon separates patterns of one entry:
// this is two entries, the first matching both project suffixes.
const QString kProjectFilter =
    QStringLiteral("ブレバントプロジェクトファイル|*.ttkproject;*.ttkgp|全てのファイル(*.*)|*.*");
const QString kSettingsFilter = QStringLiteral("設定値ファイル(*.ini)|*.ini|全てのファイル(*.*)|*.*");

// Takes a pointer to member so that one test serves whichever box is asked for. A settings window
// or box that does not exist counts as not checked.
bool isChecked(QCheckBox* TfrmSettings::*member)
{
    return frmSettings && frmSettings->*member && (frmSettings->*member)->isChecked();
}

void linkDatabaseTable()
{
    // The slot starts empty, so opening a project simply skips the linking until a function has
    // been put there.
    if (MainCommandHooks().LinkDatabaseTable)
        MainCommandHooks().LinkDatabaseTable();
}

// An empty result means nothing was chosen, and callers must stop on it. Only the first path is
// returned even if the dialog gives several.
QString chooseOne(TFileDialogRequest::Kind kind, const QString& title, const QString& filter, const QString& suffix,
                  const QString& rememberAs = QString())
{
    TFileDialogRequest r;
    r.kind = kind;
    r.title = title;
    r.filter = filter;
    r.defaultSuffix = suffix;
    r.rememberAs = rememberAs;
    const QStringList chosen = ChooseFiles(r, frmMain);
    return chosen.isEmpty() ? QString() : chosen.first();
}

// The selection window's grid item that starts and ends the edit says which it does next.
void setSelectionEditItemCaption(const QString& caption)
{
    if (!frmSelectElement)
        return;
    // The item is found by its object name, so renaming it would leave the caption unchanged
    // without an error.
    if (auto* item = frmSelectElement->findChild<QAction*>(QStringLiteral("popMenuSelectElementGridChangeEditMode")))
        item->setText(caption);
}

// The argument governs only the two menu items; the two buttons are enabled on either value.
void setEditButtons(bool menuItems)
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    w->bbtnVUndo->setEnabled(true);
    w->bbtnVRedo->setEnabled(true);
    for (const char* name : {"menuItemUndo", "menuItemRedo"})
        if (auto* item = w->findChild<QAction*>(QLatin1String(name)))
            item->setEnabled(menuItems);
}

// Files dropped anywhere on the main window.
class DropFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the handling of the event here. A drag without URLs falls through to the
    // base class and is not accepted by this filter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // The drag enter and drag move events both derive from QDropEvent in Qt, so one cast
            // serves the two types.
            auto* e = static_cast<QDropEvent*>(event);
            if (e->mimeData() && e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            QStringList paths;
            // No length limit: a long path is handled whole.
            for (const QUrl& url : e->mimeData() ? e->mimeData()->urls() : QList<QUrl>())
                if (url.isLocalFile())
                    paths << url.toLocalFile();
            e->acceptProposedAction();
            // URLs that are not local files were left out above; if none remain the list is empty,
            // the plan has no steps and nothing happens.
            HandleDroppedFiles(paths);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// A pipeline hook that is already set is kept. The default one holds a reference to the window, so
// it must not be called after the window is gone. The filter is a child of the window and is
// deleted with it.
void InstallFileCommands(TfrmMain& main)
{
    // A dropped pipeline script opens in the command console.
    if (!MainCommandHooks().RunPipelineFile)
        MainCommandHooks().RunPipelineFile = [&main](const QString& file) { RunPipelineFile(file, &main); };
    main.setAcceptDrops(true);
    main.installEventFilter(new DropFilter(&main));
}

// ---------------------------------------------------------------- hooks

TMainCommandHooks& MainCommandHooks()
{
    // Built on the first call and shared by all callers, who get a reference and can replace a
    // slot. The first two slots start empty; copying and modifying have working defaults.
    static TMainCommandHooks hooks{{}, {}, [](TGIS_ViewerWnd& viewer) { StartCopyElement(viewer); },
                                   StartModifyElement};
    return hooks;
}

// ---------------------------------------------------------------- dropped files

QList<DropStep> PlanDroppedFiles(const QStringList& paths)
{
    // Only plans and touches no file or window. For a.shp, a.dbf, b.ttkgp, c.shp the plan is
    // AddLayer, Skip, OpenProject; c.shp is never looked at because a project ends the plan.
    QList<DropStep> plan;
    for (const QString& path : paths) {
        // Upper case makes the comparison ignore case: "Town.ttkgp" gives ".TTKGP". A name without
        // a suffix gives just "." and ends up as a layer to add.
        const QString ext = u'.' + QFileInfo(path).suffix().toUpper();
        if (ext == u".TTKGP" || ext == u".TTKPROJECT") {
            plan.append({DropAction::OpenProject, path});
            break;
        }
        // A pipeline ends the plan as a project does, so at most one of the two is run per drop,
        // after the layers named before it.
        if (ext == u".TTKPIPELINE") {
            plan.append({DropAction::RunPipeline, path});
            break;
        }
        // These accompany a main file such as the .shp, so dropping a whole Shapefile set adds one
        // layer instead of several. A .dbf dropped alone therefore adds nothing.
        if (ext == u".DBF" || ext == u".SHX" || ext == u".RTREE")
            plan.append({DropAction::Skip, path});
        else
            plan.append({DropAction::AddLayer, path});
    }
    return plan;
}

// Runs the plan in order and stops at the first failure, with one error message; layers added by
// earlier steps stay in the map.
void HandleDroppedFiles(const QStringList& paths)
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    for (const DropStep& step : PlanDroppedFiles(paths)) {
        switch (step.action) {
        case DropAction::OpenProject: {
            brevant_setting.CURR_PROJECTFILEPATH = step.path;
            // Only the last suffix is cut: "town.v2.ttkproject" gives the project name "town.v2".
            brevant_setting.CURR_PROJECTNAME = QFileInfo(step.path).completeBaseName();
            // The check is optional and comes before the opening, while the file has not yet been
            // read into the viewer.
            if (isChecked(&TfrmSettings::ckCheckProjectFile))
                CheckProjectFile(step.path);
            QString why;
            if (!OpenProjectFile(*w->GIS, step.path, &why)) {
                platform::showError(FileReadErrorMessage(step.path, why));
                return;
            }
            // Reached only when the project opened; linking and the renderer setting act on what
            // was just loaded.
            linkDatabaseTable();
            ApplyRendererSetting();
            return;
        }
        case DropAction::RunPipeline:
            if (MainCommandHooks().RunPipelineFile)
                MainCommandHooks().RunPipelineFile(step.path);
            ApplyRendererSetting();
            return;
        case DropAction::Skip:
            // Leaves the switch, not the loop, so the next file is still handled. The same holds
            // for the break after a layer was added.
            break;
        case DropAction::AddLayer: {
            const AddLayerResult r =
                AddLayerFromFile(*w->GIS, w->GIS_ControlLegendLayer, w->GIS_ControlLegendGroup, step.path);
            if (r.failed) {
                platform::showError(FileReadErrorMessage(step.path, r.error));
                return;
            }
            break;
        }
        }
    }
}

// ---------------------------------------------------------------- project and file commands

void ReadProjectCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    const QString path = chooseOne(TFileDialogRequest::Kind::Open,
                                   QStringLiteral("読み込むプロジェクトファイルを選択してください。"), kProjectFilter,
                                   QString(), kReadProjectDialog);
    if (path.isEmpty())
        return;
    QString why;
    // The reason is filled in by the opener and shown with the path; the database link is made
    // only after success.
    if (!OpenProjectFile(*w->GIS, path, &why)) {
        platform::showError(FileReadErrorMessage(path, why));
        return;
    }
    linkDatabaseTable();
}

void OverwriteSaveProjectCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    const QString path = brevant_setting.CURR_PROJECTFILEPATH;
    // With no current project, or one whose file has since been moved or deleted, there is nothing
    // to overwrite, so the user picks a new file instead.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        SaveProjectAsNewFile(*w->GIS);
        return;
    }
    // A failed save returns before the message, so success is never announced for it.
    if (!SaveProjectFile(*w->GIS, path))
        return;
    platform::showInfo(QStringLiteral("プロジェクトを上書きで保存しました"));
}

void SaveProjectAsCommand()
{
    if (frmMain)
        SaveProjectAsNewFile(*frmMain->GIS);
}

void SaveLayersCommand()
{
    if (!frmMain)
        return;
    // A save the file or the database refused is not reported as done: the
    // layer keeps its edits and the user learns why.
    const QList<TLayerSaveFailure> failed = SaveChangedLayersReporting(*frmMain->GIS);
    if (!failed.isEmpty()) {
        platform::showWarning(LayersNotSavedMessage(failed));
        return;
    }
    platform::showInfo(QStringLiteral("保存処理を実行しました"));
}

QString LayersNotSavedMessage(const QList<TLayerSaveFailure>& failures)
{
    return QStringLiteral("次のレイヤーは保存されませんでした（変更はそのまま残っています）\r\r%1")
        .arg(LayerSaveFailureLines(failures));
}

void OpenFileGdbCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    TFileDialogRequest r;
    // A file geodatabase is a folder on disk, hence the folder dialog. The chosen folder is
    // ignored when no opener is registered.
    r.kind = TFileDialogRequest::Kind::Folder;
    r.title = QStringLiteral("フォルダを指定してください");
    const QStringList chosen = ChooseFiles(r, w);
    if (!chosen.isEmpty() && LayerFileOpeners().OpenFileGdb)
        LayerFileOpeners().OpenFileGdb(*w->GIS, chosen.first());
}

QString ClearAllUnsavedQuestion(const QStringList& layers)
{
    // The layer labels are joined by carriage returns, so each stands on its own line between the
    // statement and the question.
    return QStringLiteral("次のレイヤーの変更は保存されていません。\r%1\r\r"
                          "変更を破棄して全てのデータをクリアしますか？")
        .arg(layers.join(u'\r'));
}

void ClearAllDataCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    // The save must come before the list is built, so that the question names only layers this
    // save could not settle.
    SaveChangedLayers(*w->GIS);
    // What is still unsaved now (a tool's result held only in memory, a layer
    // whose save failed) would go with the clear: the user decides.
    QStringList unsaved;
    // A caption that differs from the name is shown with it: "Main roads" for layer "roads" gives
    // "Main roads(roads)"; otherwise the name stands alone. Both texts go into one arg call, so a
    // "%2" inside a caption is not replaced.
    for (const TGIS_LayerVector* l : LayersToSave(*w->GIS))
        unsaved << (l->Caption().isEmpty() || l->Caption() == l->Name() ? l->Name()
                                                                         : QStringLiteral("%1(%2)").arg(l->Caption(), l->Name()));
    if (!unsaved.isEmpty() && !platform::askYesNo(ClearAllUnsavedQuestion(unsaved), false))
        return;
    {
        // Saved just now: the close must not save again.
        ProjectCloseSaveSuppression once;
        // The suppression lasts as long as the object above, so the call must stay inside this
        // block.
        ClearAllData();
    }
    for (TGIS_Layer* l : w->GIS->Items())
        if (l->IsVector())
            static_cast<TGIS_LayerVector*>(l)->RevertAll();
}

void CloseAllLayersCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    // The question comes only when at least one layer is modified; with a count of 0 the map is
    // cleared at once.
    if (CountModifiedLayers(*w->GIS) > 0 && platform::askYesNo(QStringLiteral("更新されている分を保存しますか？")))
        SaveChangedLayers(*w->GIS);
    // Whatever the answer, the close must not save: "No" means the edits go.
    ProjectCloseSaveSuppression noSave;
    ClearAllData();
}

// Clears without asking or saving itself; callers settle unsaved edits first and hold a
// ProjectCloseSaveSuppression during the call.
void ClearAllData()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    // With the path empty, a later overwrite save asks for a new file instead of writing over the
    // project just closed.
    brevant_setting.CURR_PROJECTNAME.clear();
    brevant_setting.CURR_PROJECTFILEPATH.clear();
    w->GISminimap->SetProjectFile(QString());
    // Tested first because this is a toggle: calling it on a flat view would switch the other way.
    if (GisIsView3D(*w->GIS))
        ToggleView3D(*w->GIS);
    if (TDataPanel* panel = MainDataPanel())
        panel->editSearchRecordKeyword->clear();
    w->editLayerCaption->clear();
    w->editLayerName->clear();
    w->editXY->clear();
    // The attribute page must not show a shape of a layer that is gone.
    if (w->GIS_ControlAttributes)
        w->GIS_ControlAttributes->Clear();
    w->GIS->Close();
    // Cleared, the map starts afresh: the next layer gives it its system, not a
    // system chosen for the data that went.
    w->GIS->SetCS(nullptr);
    w->GISminimap->Close();
    w->PanelMinimap->hide();
    ClearSearchResults();
    w->setStatusMessage(QString());
    // Its candidates were shapes of the layers that went.
    if (frmSelectElement)
        frmSelectElement->close();
}

void SaveSettingsFileCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    const QString path = chooseOne(TFileDialogRequest::Kind::Save,
                                   QStringLiteral("設定値ファイル(ini)を保存する場所を指定してください"),
                                   kSettingsFilter, QStringLiteral("ini"));
    if (path.isEmpty())
        return;
    bool ok = w->SaveMainWindowSettingsTo(path);
    // The call stands left of the && so that it runs even after an earlier part failed. The other
    // order would skip the remaining settings; this way all parts are tried and one failure is
    // enough for the error message.
    if (frmSettings)
        ok = SaveAppSettings(path, *frmSettings) && ok;
    if (frmPrint)
        ok = frmPrint->SavePrintSettings(path, QString()) && ok;
    if (!ok) {
        ShowSettingsWriteError(path);
        return;
    }
    platform::showInfo(QStringLiteral("設定値を保存しました"));
}

void LoadSettingsFileCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    const QString path = chooseOne(TFileDialogRequest::Kind::Open,
                                   QStringLiteral("設定値(ini)ファイルを選択してください"), kSettingsFilter,
                                   QStringLiteral("ini"));
    if (path.isEmpty())
        return;
    // The main window is always read from the file, the settings and print windows only if they
    // exist at this moment.
    w->LoadMainWindowSettingsFrom(path);
    if (frmSettings)
        LoadAppSettings(path, *frmSettings);
    if (frmPrint)
        frmPrint->LoadPrintSettings(path, QString());
    platform::showInfo(QStringLiteral("設定値を読み込みました"));
}

// ---------------------------------------------------------------- edit and measure

void StartMoveElementCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    // Unlike the copy command, this does not look at the current shape: the user always points at
    // the element next.
    brevant_setting.CURRENT_mode = QStringLiteral("MOVE_ELEMENT");
    w->GIS->SetMode(TGIS_ViewerMode::Select);
    w->setStatusMessage(QStringLiteral("移動 > 対象の要素を指定してください"));
}

void StartCopyElementCommand()
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    // A shape that is already current is copied straight away. Otherwise the mode GET_COPY_ELEMENT
    // records that the next pick is the element to copy.
    if (GetCurrentShape()) {
        if (MainCommandHooks().StartCopyElement)
            MainCommandHooks().StartCopyElement(*w->GIS);
        return;
    }
    w->GIS->SetMode(TGIS_ViewerMode::Select);
    brevant_setting.CURRENT_mode = QStringLiteral("GET_COPY_ELEMENT");
    w->setStatusMessage(QStringLiteral("要素をコピー > コピーしたい要素をを指定してください (右クリックでキャンセル)"));
}

void CopyAttributesCommand()
{
    // There may be no current shape; the result code alone decides whether the message appears.
    if (CopyShapeAttributes(GetCurrentShape()) == kAttributeClipboardOk)
        platform::showInfo(QStringLiteral("属性情報をコピー処理完了"));
}

void PasteAttributesCommand()
{
    // Every result other than success ends here, so the map is redrawn only after a paste that
    // took place.
    if (PasteShapeAttributes(GetCurrentShape()) != kAttributeClipboardOk)
        return;
    if (frmMain)
        frmMain->GIS->InvalidateWholeMap();
    platform::showInfo(QStringLiteral("貼り付け処理完了"));
}

void VertexUndoCommand()
{
    // The editor can be missing even when the window exists, so both are tested; the redo command
    // follows the same rule.
    if (frmMain && frmMain->GIS->Editor())
        frmMain->GIS->Editor()->Undo();
}

void VertexRedoCommand()
{
    if (frmMain && frmMain->GIS->Editor())
        frmMain->GIS->Editor()->Redo();
}

void StartMeasureCommand(bool withPolygon)
{
    TfrmMain* w = frmMain;
    if (!w)
        return;
    brevant_setting.CURRENT_mode = withPolygon ? QStringLiteral("MEASURE_DISTANCE_WITH_POLYGON")
                                               : QStringLiteral("MEASURE_DISTANCE_WITH_LINE");
    // Both counters restart at zero, so points of an earlier measurement are not counted in the
    // new one.
    brevant_setting.MEASURE_DISTANCE_CLICK = 0;
    brevant_setting.OperationNumVerts = 0;
    w->GIS->SetMode(TGIS_ViewerMode::Edit);
    w->setStatusMessage(withPolygon ? QStringLiteral("ポリゴン入力で計測 > 1点目を指定してください (右クリックでキャンセル)")
                                    : QStringLiteral("ライン入力で計測 > 1点目を指定してください (右クリックでキャンセル)"));
    ClearWorkLayers(*w->GIS);
}

// ---------------------------------------------------------------- shape edit toggle

void ToggleShapeEditMode(int part)
{
    // One command both ends and starts an edit, and the editor's own state decides which. The part
    // number matters only when starting.
    TfrmMain* w = frmMain;
    if (!w)
        return;
    IGIS_Editor* editor = w->GIS->Editor();
    if (editor && editor->InEdit()) {
        setSelectionEditItemCaption(QStringLiteral("編集を開始する(&E)"));
        // Fetched before EndEdit because the layer is still needed afterwards, to drop its
        // selection and to save it.
        TGIS_LayerVector* layer = editor->Layer();
        editor->EndEdit();
        w->GIS->SetMode(TGIS_ViewerMode::Select);
        if (layer)
            layer->DeselectAll();
        ClearCurrentShape();
        setEditButtons(false);
        // Saves only when the layer has changes to write and is not read only; the edit has
        // already ended by then.
        if (layer && layer->MustSave() && !IsLayerReadOnly(*layer))
            layer->SaveAll();
        w->GIS->InvalidateWholeMap();
        return;
    }
    TGIS_Shape* shape = GetCurrentShape();
    if (!shape) {
        platform::showWarning(QStringLiteral("対象の要素が選択されていません"));
        return;
    }
    // With no user name set, the right is not asked for. Otherwise the user needs modify_shape on
    // the layer that owns the shape, and a refusal ends the command before the editor is started.
    if (!brevant_setting.AUTH_USERNAME.isEmpty() &&
        !RequireLayerRight(shape->Layer()->Name(), QStringLiteral("modify_shape"),
                           QStringLiteral("このレイヤー図形を編集する権限がありません")))
        return;
    // An empty hook counts as -1 and so gives the same warning as a missing element.
    const int result = MainCommandHooks().StartModifyElement ? MainCommandHooks().StartModifyElement(*w->GIS, part) : -1;
    if (result == -1)
        platform::showWarning(QStringLiteral("対象の要素が選択されていません"));
    else if (result == -2)
        platform::showWarning(QStringLiteral("このレイヤーは読み込み専用です。"));
    // Only an edit that runs turns the undo items on (-3: the editor refused,
    // the status bar says so).
    if (result == 0) {
        setSelectionEditItemCaption(QStringLiteral("編集を完了する(&E)"));
        setEditButtons(true);
    }
}
