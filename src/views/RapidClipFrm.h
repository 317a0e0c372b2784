#pragma once
// Cutting point clouds by frame polygons. For every polygon of a frame layer
// of the main map, RunRapidClip copies the points of the listed LAS files that
// lie inside it into an in-memory layer of the main map named by one of the
// polygon's values (its UID when that value is empty). The window
// TfrmRapidClip ("点群切出し") gathers the frame layer, the name field and the
// files (also dropped ones).
//
// The run opens its clouds itself (two files of one base name do not collide,
// and a second run opens them anew) and opens them all before any output is
// made: a file it cannot read, a LAZ file among them, stops the run with its
// message. A file is cut when its extent meets the frame's extent; each frame
// reads only the points within its own extent. An output layer that already
// exists is changed only when the user's rights allow it; a refusal stops
// the run (what was cut before stays).
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QPushButton;
class QStatusBar;
class TDropFileList;
class TGIS_LayerLAS;
class TGIS_Shape;
class TGIS_ViewerWnd;

// One listed file during a run: the cloud's name and extent (and the cloud).
struct TClipSourceEntry {
    QString Name;
    TGIS_Extent Extent;
    const TGIS_LayerLAS* Layer = nullptr;
};

struct TRapidClipRequest {
    QString FrameLayer;
    QString NameField;
    QStringList Files;
};

struct TRapidClipOutcome {
    bool Ok = false;
    QString Error;          // shown by the window when not Ok; empty when the user was told already (a refused right)
    int Frames = 0;
    qint64 PointsCopied = 0;
    QStringList Outputs;    // names of the layers that received points, in order
    qint64 ElapsedMs = 0;
};

// The status text of an elapsed time: minutes within the hour and seconds, no leading zeros.
QString RapidClipElapsedText(qint64 elapsedMs);

// Copies the points of every entry whose extent meets the frame's extent and
// that the frame contains into the main map's layer of that name (made when
// missing). Returns the points copied; -1 when the existing layer may not be changed.
qint64 ClipFilesByFrame(TGIS_ViewerWnd& viewer, const TGIS_Shape& frame, const std::vector<TClipSourceEntry>& entries,
                        const QString& outputName);

// The whole run. progress(n, max) is called before each frame.
TRapidClipOutcome RunRapidClip(TGIS_ViewerWnd& viewer, const TRapidClipRequest& request,
                               const std::function<void(int, int)>& progress = {});

class TfrmRapidClip : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRapidClip(QWidget* parent = nullptr);
    ~TfrmRapidClip() override;

    void cmbClipLayerNameChange();
    void bbtnRefreshClipFrameNameFieldClick();
    void bbtnClearListClick();
    void bbtnStartClick();
    // The drop filter: files whose upper-cased extension is .SHP, .SQLITE, .TTKLS, .LAS or .LAZ.
    void AddDroppedFiles(const QStringList& paths);

    QComboBox* cmbClipLayerName = nullptr;
    QComboBox* cmbClipOutLayerNameField = nullptr;
    QPushButton* bbtnRefreshClipFrameNameField = nullptr;
    TDropFileList* listShoriFname = nullptr;
    QPushButton* bbtnClearList = nullptr;
    QPushButton* bbtnStart = nullptr;
    QStatusBar* StatusBar1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

extern QPointer<TfrmRapidClip> frmRapidClip;

// Flag 1: makes the window when missing, loads its settings and shows it;
// flag 0: saves its settings and releases it.
void ShowRapidClipForm(int flag);
