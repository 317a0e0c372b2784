#pragma once
// The export dialog TfrmLayerExport ("レイヤーをエクスポート"): the checked
// vector layers of the main viewer in one of fourteen formats, whole, clipped
// to the view, to a layer's polygon or the current shape, or once per polygon
// of a layer into sub-folders. The form gathers its controls into a
// TLayerExportInput and runs RunLayerExport (LayerExportLogic.h); its section
// "レイヤーエクスポート" of the settings file is loaded when it is shown and
// saved when it closes.
//
// Non-modal and on top of the main window. While an export runs, "実行" is
// disabled, so the progress window's event pumping cannot start a second one.
//
// UI thread only.

#include "data/exchange/LayerExportLogic.h"
#include "shared/Unit_checkLengthZero.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TGIS_Shape;

class TfrmLayerExport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLayerExport(QWidget* owner = nullptr);
    ~TfrmLayerExport() override;

    // The folder browser and the open dialogs (title, filter, start); empty when
    // cancelled. Tests replace them.
    using FolderChooser = std::function<QString(const QString& prompt, const QString& start)>;
    using FileChooser = std::function<QString(const QString& title, const QString& filter, const QString& start)>;
    void setFolderChooser(FolderChooser f) { m_chooseFolder = std::move(f); }
    void setFileChooser(FileChooser f) { m_chooseFile = std::move(f); }
    // The current shape of the main window (extent "現在選択されているポリゴンの範囲").
    void setCurrentShapeSource(std::function<TGIS_Shape*()> f) { m_currentShape = std::move(f); }

    void FormShow();
    void UpdateExportOptionPanels();
    void FillFolderNameFieldList();
    void CheckAllExportLayers(bool on);
    void bbtnSelectOutputClick();
    void bbtnStartClick();
    // The values of the controls as one run's input.
    layerexport::TLayerExportInput gatherInput() const;
    const TLayerTreeList& layerList() const { return m_layers; }

    QTreeWidget* tvLayer = nullptr;
    QPushButton* bbtnCheckOnAll = nullptr;
    QPushButton* bbtnCheckOffAll = nullptr;
    QLineEdit* editOutDir = nullptr;
    QPushButton* bbtnSelectOutput = nullptr;
    QComboBox* cmbOutputFormat = nullptr;
    QLineEdit* editQuery = nullptr;
    QComboBox* cmbExtent = nullptr;
    QComboBox* cmbTargetLayerForExtent = nullptr;
    QComboBox* cmbHiliteElementsFieldNameForFileName = nullptr;
    QGroupBox* radiogrpVrxOption = nullptr;
    QComboBox* cmbIdokeidoConvertType = nullptr;
    QComboBox* cmbIdokeidoEPSG = nullptr;
    QCheckBox* ckReverseXY = nullptr;
    QGroupBox* cmbUnusualLabelOption = nullptr;
    QComboBox* cmbConvertFieldName = nullptr;
    QGroupBox* gboxConvertTable = nullptr;
    QLineEdit* editConvertTable = nullptr;
    QGroupBox* gboxCVH = nullptr;
    QLineEdit* editCvhFname = nullptr;
    QGroupBox* gboxDMH = nullptr;
    QLineEdit* editDmhFname = nullptr;
    QGroupBox* gboxAttributeToCSV = nullptr;
    QLineEdit* editCSVDelimiter = nullptr;
    QComboBox* cmbCSVQuotation = nullptr;
    QComboBox* cmbAddFieldNameToTop = nullptr;
    QComboBox* cmbAddGeometory = nullptr;
    QComboBox* cmbAddGISHeaderInfo = nullptr;
    QComboBox* cmbUID = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Shows the option groups of one output format and hides the others.
    void ShowFormatPanels(const layerexport::TExportPanels& panels);
    void chooseFileInto(QLineEdit* edit, const QString& title, const QString& filter);

    TLayerTreeList m_layers;
    FolderChooser m_chooseFolder;
    FileChooser m_chooseFile;
    std::function<TGIS_Shape*()> m_currentShape;
    QWidget* m_extentLayerRow = nullptr;
    QWidget* m_folderFieldRow = nullptr;
    bool m_running = false;
};
