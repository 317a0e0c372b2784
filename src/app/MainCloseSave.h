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
// - A layer with nowhere to be saved (a tool's result in memory only) is not
//   saved here.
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
    // failures go to the log.
    Unattended,
};

// Saves what the close must save. True when the close may go on.
bool SaveLayersForClose(TGIS_ViewerWnd& viewer, TCloseSaveMode mode);

// The question before read-file layers are written, with their names.
QString CloseSaveReadFileQuestion(const QList<TGIS_LayerVector*>& layers);
// The message when layers could not be saved at close.
QString CloseSaveFailedMessage(const QList<TLayerSaveFailure>& failures);
inline const QString kCloseWithoutSavingQuestion =
    QStringLiteral("保存できなかったレイヤーの変更を破棄して終了しますか？");
