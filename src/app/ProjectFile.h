#pragma once
// Projects of the main window: opening one with its status texts, palette file and
// auto-run command; the projects and "@" commands of the program's arguments;
// the check of the data files a project names (the ".err" report); saving the
// project under a new name; and saving the modified layers of a viewer with
// their style files.
//
// The open project is recorded in brevant_setting (CURR_PROJECTFILEPATH,
// CURR_PROJECTNAME). UI thread only.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TGIS_LayerVector;
class TGIS_ViewerWnd;

// Opens the project in the viewer: status "(読込中) …", the state record, the
// viewer disabled while the kernel reads, the element palette of
// APG_PROJECTFINENAME, "ready! (…)", then the option editAutoExecAfterReadProject
// as one macro command (warning when it did not run). False with *error when the
// kernel could not read the project (not shown here: the caller reports it with
// the file's name). The auto-run command runs only after a successful read.
// While a login is pending the auto-run command is held for RunHeldAutoRunCommand.
bool OpenProjectFile(TGIS_ViewerWnd& viewer, const QString& path, QString* error = nullptr);
// The auto-run command held back by a pending login (the login calls it); nothing
// when none is held.
void RunHeldAutoRunCommand();

// What the program's arguments reach besides the viewer.
struct TCommandLineHost {
    // Opens the minimap when its panel is shown and it holds no layer.
    std::function<void()> openMinimapIfShown;
};

// The arguments (without the program) from the first to the last: a ".ttkgp" or
// ".ttkproject" opens in the viewer behind a progress window (DURING_ORB_STARTING
// is 1 meanwhile); "@text" runs text as one macro command; anything else is
// ignored. A project the kernel cannot read is reported with its name and the
// next argument still runs.
void ProcessCommandLine(TGIS_ViewerWnd& viewer, const QStringList& args, const TCommandLineHost& host = {});

// The ".err" report beside a project: its extension replaced by ".err".
QString ProjectErrorFileName(const QString& projectPath);
// The data paths of a project text that name no existing file, as written (quotes
// and ">" removed). Lines with "STORAGE=" or "SUBLAYER NAME=" are skipped; every
// other line with "PATH=" is checked, Japanese names included. Relative paths
// are taken against projectFolder; Windows-stored paths ("\", drive letters)
// through the stored-path helper.
QStringList MissingProjectPaths(const QString& projectText, const QString& projectFolder);
// Reads the project (UTF-8 with a byte-order mark, else CP932), writes the
// missing paths to the ".err" file (CP932, CR LF) with a warning when there are
// any, and returns them. Nothing is shown when none is missing.
QStringList CheckProjectFile(const QString& projectPath);

// Asks for a file name (default extension "ttkgp") and writes the viewer's
// project there with relative paths; CURR_PROJECTFILEPATH becomes the new path.
// False when cancelled or when writing failed (the error is shown).
bool SaveProjectAsNewFile(TGIS_ViewerWnd& viewer);

// A layer that could not be saved, and why.
struct TLayerSaveFailure {
    QString name;
    QString caption;
    QString reason;
};

// Writes the layers read from exchange files (DM, VRX, NIF2, PTG: in memory,
// their path naming a shapefile beside the file read) whose shapefile does not
// exist yet, so that a project naming them opens them again. An existing file
// is never replaced here. Returns the layers that could not be written.
QList<TLayerSaveFailure> WriteUnwrittenReadFileLayers(TGIS_ViewerWnd& viewer);
// Saves the viewer's project to path with relative paths, as the menus do: the
// unwritten read-file layers first; when one of them could not be written the
// user is told which and why and the project is saved only when the user says
// so (default: not saved). False when not saved; a kernel error is shown.
bool SaveProjectFile(TGIS_ViewerWnd& viewer, const QString& path);
QString ProjectLayersUnwrittenQuestion(const QList<TLayerSaveFailure>& failures);

// Saves the modified user vector layers of the viewer (style files first when the
// option radiogrpUpdateTTKSTYLE says so). A layer that cannot be saved is left
// and the next one handled. Returns the number of layers that failed.
int SaveChangedLayers(TGIS_ViewerWnd& viewer);

// The user vector layers of the viewer that must be saved (modified, not
// read-only), in the viewer's order.
QList<TGIS_LayerVector*> LayersToSave(TGIS_ViewerWnd& viewer);
// The user vector layers with changes not saved yet, whether or not they can be
// saved (read-only ones and those held only in memory too), in the viewer's order.
QList<TGIS_LayerVector*> UnsavedLayers(TGIS_ViewerWnd& viewer);
// As SaveChangedLayers, for the layers `take` accepts (all when empty), telling
// which ones failed and why; their edits stay in memory.
QList<TLayerSaveFailure> SaveChangedLayersReporting(TGIS_ViewerWnd& viewer,
                                                   const std::function<bool(const TGIS_LayerVector&)>& take = {});
// One line per failure: "caption(name): reason".
QString LayerSaveFailureLines(const QList<TLayerSaveFailure>& failures);
// Writes the style files as SaveChangedLayers does and returns how many user
// vector layers still must be saved (read-only ones not counted).
int CountModifiedLayers(TGIS_ViewerWnd& viewer);
// The layer's parameter list to its path + ".ttkstyle" ("a.shp.ttkstyle").
bool SaveLayerStyleFile(TGIS_ViewerWnd& viewer, const QString& layerName, QString* error = nullptr);

// While one lives, the main window's save of the modified layers at project
// close does nothing: the command that closes has already asked the user (and a
// "No" must not be overridden by the close).
class ProjectCloseSaveSuppression {
public:
    ProjectCloseSaveSuppression();
    ~ProjectCloseSaveSuppression();
    ProjectCloseSaveSuppression(const ProjectCloseSaveSuppression&) = delete;
    ProjectCloseSaveSuppression& operator=(const ProjectCloseSaveSuppression&) = delete;
};
bool ProjectCloseSaveSuppressed();

// The "@" arguments and the auto-run command go to ExecuteMacroCommand; tests put
// a recorder in its place. Returns the previous one; an empty one restores it.
using TMacroRunner = std::function<int(const QString& command)>;
TMacroRunner SetProjectMacroRunner(TMacroRunner runner);

// The messages.
inline const QString kAutoRunFailedMessage = QStringLiteral("プロジェクトの自動実行コマンドは実行できませんでした");
QString ProjectCheckMessage(const QString& errFile);
QString ProjectCreatedMessage(const QString& path);
QString FileReadErrorMessage(const QString& path, const QString& reason = QString());
