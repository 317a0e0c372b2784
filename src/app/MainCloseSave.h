#pragma once
// What the main window saves when it closes, and when the auto-terminate poll
// ends the program: the modified user vector layers of its viewer.
//
// - A layer read from one of our exchange files (DM, VRX, NIF2, PTG) lives in
//   memory; its path names a shapefile beside the file it was read from. Only a
//   changed one is saved, and the close asks before it writes one.
// - A layer that cannot be saved (a folder that cannot be written, a database
//   that refused the change) stops the close: the user is told which layer and
//   why, its edits stay in memory and the program stays open unless the user
//   chooses to end without them.
// - A changed layer the close cannot save (a tool's result held in memory
//   only, a read-only layer) is named in a question before the close lets it
//   go; the default keeps the program open.
// - Nobody there to answer (an unattended run): what could not be saved is
//   written to recovery files, the reason goes to standard error, and the
//   program ends with kUnsavedWorkExitStatus instead of waiting for ever.
// UI thread only.

#include <QList>
#include <QString>

class TGIS_LayerVector;
class TGIS_ViewerWnd;
struct TLayerSaveFailure;

// A layer read from an exchange file: an in-memory layer whose path names the
// shapefile it would be saved as.
bool IsReadFileLayer(const TGIS_LayerVector& layer);
// A layer that has a file or database to be saved to (its path names a file or
// is an inline definition of a store).
bool HasSaveTarget(const TGIS_LayerVector& layer);

enum class TCloseSaveMode {
    // The user's close: a question before read-file layers are written, a
    // message when a layer could not be saved.
    AskUser,
    // Nobody is there (the auto-terminate poll): every changed layer is saved,
    // failures go to the log; what no save can keep goes to recovery files.
    Unattended,
};

// Saves what the close must save. True when the close may go on.
bool SaveLayersForClose(TGIS_ViewerWnd& viewer, TCloseSaveMode mode);

// The question before read-file layers are written, with their names.
QString CloseSaveReadFileQuestion(const QList<TGIS_LayerVector*>& layers);
// The message when layers could not be saved at close.
QString CloseSaveFailedMessage(const QList<TLayerSaveFailure>& failures);
// The changed user vector layers that no save at close can keep: held only in
// memory, or read-only. In the viewer's order.
QList<TGIS_LayerVector*> LayersLostAtClose(TGIS_ViewerWnd& viewer);
// The question before they go, with their names and why each cannot be saved.
QString CloseDiscardQuestion(const QList<TGIS_LayerVector*>& layers);

// Nobody answers the close's questions: the run is non-interactive and no
// handler (the tests' answering fake) stands in for a user.
bool NobodyAnswers();

// The status an unattended run ends with when work was left unsaved.
inline constexpr int kUnsavedWorkExitStatus = 3;
// Where the recovery files of one close go: a new folder under the per-user
// folder, named by the time.
QString NewRecoveryFolder();
// Writes every user vector layer that still has unsaved changes to a
// GeoPackage of its name in folder, and says on standard error which layer was
// not saved, why it stayed unsaved and where its copy lies (or why no copy
// could be written). Returns the paths written.
QStringList KeepUnsavedLayersForRecovery(TGIS_ViewerWnd& viewer, const QString& folder);

inline const QString kCloseWithoutSavingQuestion =
    QStringLiteral("保存できなかったレイヤーの変更を破棄して終了しますか？");
