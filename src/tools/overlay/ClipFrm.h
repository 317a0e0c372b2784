#pragma once
// The clip dialog TfrmClip ("クリップ（レイヤーで切り出し）"): the shapes of one
// or several vector layers of the main viewer cut by the union of the polygons
// of a clipping-frame layer, one new layer "<input>_clip" per input layer,
// added to the viewer and optionally saved. Also the layer-list and save
// helpers that the intersect dialog uses.
//
// The geometry runs in the kernel's overlay engine (GisOverlay.h) on every
// core; the feedback the run is given (the dialog's: the viewer's busy
// display, whose "中止" button or Esc cancels) shows its progress. A cancelled
// or failed layer adds nothing. A frame polygon that is not a valid shape is
// left out of the frame, and the completion message names it; messages never
// carry the geometry library's own text. TClipLogic holds the run and shows
// no box: it returns its messages, which the form shows; the form only
// gathers its parameters.
//
// UI thread only.

#include "kernel/GisOverlay.h"
#include "tools/ToolRun.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TGIS_Feedback;
class TGIS_Layer;
class TGIS_LayerVector;
struct TGIS_LayerVectorSnapshot;
class TGIS_ViewerWnd;

// ---- helpers shared with the intersect dialog

// Refills the combo with the viewer's layers of the kind ("Vector" or "Pixel"),
// last layer first, leaving out layers hidden from the legend; the name
// selected before stays selected. Without layers the combo's placeholder
// becomes the hint and the result is false.
bool fillLayerCombo(TGIS_ViewerWnd* viewer, QComboBox& combo, const QString& kind, const QString& hint);
// The viewer's vector layer of the name (first match ignoring case); null for
// an empty name, no such layer or a layer of another kind.
TGIS_LayerVector* vectorLayerNamed(TGIS_ViewerWnd* viewer, const QString& name);
// The combo's selected text; empty when no line is selected.
QString comboSelection(const QComboBox& combo);
// Adds the combo's selected name to the list unless it is there, and selects it.
void addLayerToList(const QComboBox& combo, QListWidget& list);
// The viewer's vector layer named by the combo's selection or the list's line;
// null when nothing is selected, the index is past the end or the layer is not a vector layer.
TGIS_LayerVector* layerFromCombo(TGIS_ViewerWnd* viewer, const QComboBox& combo);
TGIS_LayerVector* layerFromList(TGIS_ViewerWnd* viewer, const QListWidget& list, int index);
// Progress step for a count of shapes: count / 500 rounded, at least 1.
qint64 progressStepOf(qint64 count);

// GisSaveLayerAs (kernel/GisLayerFiles.h) for a viewer: the viewer's layer
// named after the file (its file name) is removed before the swap; a null
// viewer holds none.
bool saveLayerAs(TGIS_ViewerWnd* viewer, std::unique_ptr<TGIS_LayerVector>& layer, const QString& path, bool replace,
                 QString* error = nullptr);

// The save dialog of the clip and intersect dialogs ("set save filename",
// shape files first, ".shp" appended); empty when cancelled.
QString askSaveShapeFile(QWidget* parent, const QString& start);

// ---- the clip without widgets

// Frame polygons that are not valid shapes (a bow-tie, a ring crossing itself)
// cannot cut: they are taken out of the list, and each is named in the lines
// returned ("UID n：why", in the list's order).
QStringList TakeOutInvalidFramePolygons(std::vector<const TGIS_Shape*>& polygons);
// The engine's message in the system's own words: the kernel's overlay
// messages give the geometry library's text after a full-width colon, which
// is left out.
QString ClipFailureText(const QString& engineError);

struct TClipParams {
    // Input layer names in order (one outside the multi-layer mode).
    QStringList InputLayers;
    bool InputOnlySelected = false;
    QString ClippingLayer;
    bool ClippingOnlySelected = false;
    bool MultiLayer = false;
    bool Save = false;
    // The output file, or the output folder in the multi-layer mode.
    QString Path;
    // Worker threads of the overlay engine (0: every core).
    int Threads = 0;
};

class TClipLogic {
public:
    // The layers come from the viewer and the outputs go to it; the busy
    // stages ("切出中...") and the user's stop go through the feedback. Both
    // must outlive the logic.
    TClipLogic(TGIS_ViewerWnd& viewer, TGIS_Feedback& feedback) : m_viewer(viewer), m_feedback(feedback) {}

    // The whole run of "実行" with its checks. Completed when it got to the
    // completion message ("処理完了"); the issues are the messages in order.
    TToolRunResult Run(const TClipParams& params);

private:
    bool runSteps(const TClipParams& params);

    // The union of the frame layer's polygons (only the selected ones when
    // asked) in a temporary layer of the frame's system; null after the message.
    // The frame layer's polygons united (on the given number of threads, 0: all cores).
    std::unique_ptr<TGIS_LayerVector> makeUnion(const TGIS_LayerVector& frame, bool onlySelected, int threads);
    // The same union as a clipping frame (GisMakeClipFrame), for inputs in the
    // frame layer's system; null after the same messages.
    std::unique_ptr<TGIS_ClipFrame> makeFrame(const TGIS_LayerVector& frame, bool onlySelected, int threads);
    // Cuts the input by the union into a new layer "<input>_clip" (an earlier
    // one is removed from the viewer first). False when the user stopped it or
    // the engine failed (after its message); output is then empty.
    bool clipLayers(const TGIS_LayerVector& input, const TGIS_LayerVector& unionLayer, bool onlySelected,
                    std::unique_ptr<TGIS_LayerVector>& output, int threads = 0);
    // The same by a clipping frame of makeFrame (in the input's system).
    bool clipLayers(const TGIS_LayerVector& input, const TGIS_ClipFrame& frame, bool onlySelected,
                    std::unique_ptr<TGIS_LayerVector>& output, int threads = 0);

    using ClipRun = std::function<TGIS_ClipResult(const std::vector<const TGIS_Shape*>&, const TGIS_OverlayOptions&)>;
    // clipLayers with the frame's own steps: ready gives false after its
    // message (the clip then does not run), run cuts the input's shapes.
    bool clipInto(const TGIS_LayerVector& input, bool onlySelected, std::unique_ptr<TGIS_LayerVector>& output,
                  int threads, const std::function<bool()>& ready, const ClipRun& run);

    // The frame polygons of the frame's layer, without the invalid ones, which
    // are noted in m_frameSkipped; empty after the message.
    std::vector<const TGIS_Shape*> usableFramePolygons(const TGIS_LayerVector& frame,
                                                       const TGIS_LayerVectorSnapshot& snap, bool onlySelected);

    TGIS_ViewerWnd& m_viewer;
    TGIS_Feedback& m_feedback;
    TToolRunResult m_run; // of the run going on
    QStringList m_frameSkipped;
};

// ---- the dialog

class TfrmClip : public QDialog {
    Q_OBJECT
public:
    explicit TfrmClip(QWidget* owner = nullptr);
    ~TfrmClip() override;

    // The folder chooser (prompt, start folder) and the save dialog (start
    // path); empty when cancelled. Tests replace them.
    using FolderChooser = std::function<QString(const QString& prompt, const QString& start)>;
    using FileChooser = std::function<QString(const QString& start)>;
    void setFolderChooser(FolderChooser f) { m_chooseFolder = std::move(f); }
    void setFileChooser(FileChooser f) { m_chooseFile = std::move(f); }
    // Worker threads for the runs (tests; 0: every core).
    void setThreads(int n) { m_threads = n; }

    void FormShow();
    void cbxMultiLayerClick();
    void bbtnAddLayerClick();
    void bbtnRemoveLayerClick();
    void btnDialogSaveClick();
    void btnRunClick();

    QGroupBox* gbxInputLayers = nullptr;
    QComboBox* cmbInputLayer = nullptr;
    QListWidget* lbxInputLayers = nullptr;
    QCheckBox* cbxInputOnlySelected = nullptr;
    QCheckBox* cbxMultiLayer = nullptr;
    QPushButton* bbtnAddLayer = nullptr;
    QPushButton* bbtnRemoveLayer = nullptr;
    QComboBox* cmbClippingLayer = nullptr;
    QCheckBox* cbxClippingOnlySelected = nullptr;
    QGroupBox* gbxOutput = nullptr;
    QLineEdit* edtPath = nullptr;
    QPushButton* btnDialogSave = nullptr;
    QCheckBox* cbxSave = nullptr;
    QPushButton* btnRun = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    FolderChooser m_chooseFolder;
    FileChooser m_chooseFile;
    int m_threads = 0;
};
