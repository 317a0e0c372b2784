#pragma once
// The clip dialog TfrmClip ("クリップ（レイヤーで切り出し）"): it gathers the
// parameters of the clip (ClipLogic.h), runs it on the main viewer's map with
// the viewer's busy display as its feedback ("中止" or Esc cancels), repaints
// the map and shows its messages. Also the
// layer-list helpers and the save dialog that the intersect dialog uses.
//
// UI thread only.

#include "tools/overlay/ClipLogic.h"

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
class TGIS_LayerVector;
class TGIS_ViewerWnd;

// ---- helpers shared with the intersect dialog

// Refills the combo with the viewer's layers of the kind ("Vector" or "Pixel"),
// last layer first, leaving out layers hidden from the legend; the name
// selected before stays selected. Without layers the combo's placeholder
// becomes the hint and the result is false.
bool fillLayerCombo(TGIS_ViewerWnd* viewer, QComboBox& combo, const QString& kind, const QString& hint);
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

// The save dialog of the clip and intersect dialogs ("set save filename",
// shape files first, ".shp" appended); empty when cancelled.
QString askSaveShapeFile(QWidget* parent, const QString& start);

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
