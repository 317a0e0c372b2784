#pragma once
// The File and Edit menu commands of the main window that act directly: reading
// and saving projects, saving layers, clearing all data, settings files chosen
// by the user, dropped files, the move, copy and measure modes, shape attributes
// on the clipboard and the shape-edit toggle. They act on frmMain. UI thread only.
//
// Saving at project close. The main window saves the modified layers whenever
// the viewer reports that its project closes. A command that has already asked
// the user ("全てのレイヤーを閉じます") and was told "No" clears inside a
// ProjectCloseSaveSuppression (ProjectFile.h), which the main window's handler
// honours.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TGIS_Shape;
class TGIS_ViewerWnd;
class TfrmMain;
struct TLayerSaveFailure;

// Ties the handling of files dropped on the window and the pipeline hook (the
// menu items of these commands are rows of the launcher table, MainMenus.h).
// Called once after the layout.
void InstallFileCommands(TfrmMain& main);

// ---- dropped files

enum class DropAction { OpenProject, RunPipeline, Skip, AddLayer };
struct DropStep {
    DropAction action;
    QString path;
};
// The steps for dropped paths, in order: a project or a pipeline script ends the
// list (later files are not handled); ".DBF", ".SHX", ".RTREE" are skipped.
QList<DropStep> PlanDroppedFiles(const QStringList& paths);
// Runs the plan on the main window; an error stops it with the path's error box.
void HandleDroppedFiles(const QStringList& paths);

// ---- project and file commands

void ReadProjectCommand();
void OverwriteSaveProjectCommand();
void SaveProjectAsCommand();
// "レイヤーを保存": every modified layer; a layer that could not be saved is
// named with the reason instead of "保存処理を実行しました".
void SaveLayersCommand();
QString LayersNotSavedMessage(const QList<TLayerSaveFailure>& failures);
void OpenFileGdbCommand();
// "全てのデータをクリア(&C)": save, clear, revert. What could not be saved (a
// layer held only in memory, a failed save) is named first, and the clear goes
// on only when the user says so.
void ClearAllDataCommand();
QString ClearAllUnsavedQuestion(const QStringList& layers);
// "全てのレイヤーを閉じます": asks before saving when a layer is modified; clears either way.
void CloseAllLayersCommand();
void SaveSettingsFileCommand();
void LoadSettingsFileCommand();

// Closes the project and every layer of the main viewer and the minimap and
// resets the shape panel (attributes included), the result list and status panel 1.
void ClearAllData();


// ---- edit and measure commands

void StartMoveElementCommand();
void StartCopyElementCommand();
void CopyAttributesCommand();
void PasteAttributesCommand();
void VertexUndoCommand();
void VertexRedoCommand();
// withPolygon false: distance along a line; true: area of a polygon.
void StartMeasureCommand(bool withPolygon);


// Ends the kernel editor's edit (saving the layer) or starts editing the current
// shape's part after the "modify_shape" rights check.
void ToggleShapeEditMode(int part);

// ---- entry points of other parts of the program (until they are installed they do nothing)

struct TMainCommandHooks {
    // LinkDatabaseTable of the options' table link for the main viewer.
    std::function<void()> LinkDatabaseTable;
    std::function<void(const QString& file)> RunPipelineFile;
    // StartCopyElement (viewer).
    std::function<void(TGIS_ViewerWnd&)> StartCopyElement;
    // StartModifyElement (viewer, part): 0 started, -1 no current shape, -2 read-only,
    // -3 the editor refused.
    std::function<int(TGIS_ViewerWnd&, int)> StartModifyElement;
};
TMainCommandHooks& MainCommandHooks();
