#pragma once
// The new-layer dialog TfrmNewLayer ("新規レイヤーを作成") and the add-field
// window TfrmCreateField ("構成編集").
//
// TfrmNewLayer is one of the permanent windows: created once, shown and
// hidden, keeping its inputs between showings; every showing takes the main
// viewer's coordinate system and the current project's folder afresh. "作成"
// checks the name, makes the layer with CreateSQLiteLayer and hands it to the
// host, which adds it to the viewer; a refused or failed creation keeps the
// dialog open with the inputs as they were.
//
// TfrmCreateField is made by the attribute editor when needed and releases
// itself when it closes (frmCreateField() is then null).
//
// Both reach the main window only through their host interface. UI thread only.

#include "data/layers/NewLayer.h"
#include "kernel/GisCoordinateSystem.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TRadioGroup;
class TGIS_LayerVector;

// What the new-layer dialog needs of the main window and its viewer.
class INewLayerHost {
public:
    virtual ~INewLayerHost() = default;
    // The viewer has a vector layer of that name, without regard to case.
    virtual bool HasVectorLayer(const QString& name) const = 0;
    virtual TGIS_CSCoordinateSystemPtr ViewerCS() const = 0;
    virtual TGIS_Extent ViewerFullExtent() const = 0;
    // The current project file (CURR_PROJECTFILEPATH); empty when none.
    virtual QString ProjectFilePath() const = 0;
    virtual TNewLayerStyle NewLayerStyle() const = 0;
    // The folder for new input layers (GetNewElementFolder); empty when declined.
    virtual QString NewElementFolder() = 0;
    // The kernel's coordinate-system dialog, started with current; null when cancelled.
    virtual TGIS_CSCoordinateSystemPtr ChooseCS(const TGIS_CSCoordinateSystemPtr& current) = 0;
    // Adds the new layer to the viewer (found by its name from then on) and redraws the map.
    virtual void AddLayer(std::unique_ptr<TGIS_LayerVector> layer) = 0;
    // After "cancel": the selection dialog shown again (unless the 3D view is
    // on) and the selection mode restarted (StartSelectMode).
    virtual void RestartSelection() = 0;
};

class TfrmNewLayer : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewLayer(INewLayerHost& host, QWidget* parent = nullptr);
    ~TfrmNewLayer() override;

    // The folder dialog ("フォルダを指定してください", start folder); empty when
    // cancelled. Tests replace it; by default a Qt folder dialog.
    using FolderChooser = std::function<QString(const QString& title, const QString& start)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    void FormShow();
    void bbtnCSClick();
    void bbtnOutDirClick();
    void bbtnStartClick();
    void bbtnCancelClick();

    QLineEdit* editLayername = nullptr;
    QLineEdit* editLayerCaption = nullptr;
    TRadioGroup* radiogrpElemType = nullptr;
    TRadioGroup* radiogrpDimension = nullptr;
    QLineEdit* editCS = nullptr;
    QPushButton* bbtnCS = nullptr;
    QLineEdit* editOutDir = nullptr;
    QPushButton* bbtnOutDir = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnCancel = nullptr;

    // The coordinate system chosen last.
    TGIS_CSCoordinateSystemPtr CS;

protected:
    void showEvent(QShowEvent* event) override;

private:
    INewLayerHost& m_host;
    FolderChooser m_chooseFolder;
};

// What the add-field window needs of the main window.
class ICreateFieldHost {
public:
    virtual ~ICreateFieldHost() = default;
    // The vector layer of the current shape; null when there is no current shape.
    virtual TGIS_LayerVector* CurrentShapeLayer() = 0;
    // After a field was added: the attribute control redrawn and the attribute
    // editor's grid filled again for the current shape.
    virtual void FieldAdded() = 0;
};

class TfrmCreateField : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateField(ICreateFieldHost& host, QWidget* parent = nullptr);
    ~TfrmCreateField() override;

    void bbtnStartClick();

    QLineEdit* editFieldName = nullptr;
    QComboBox* cmbFieldType = nullptr;
    QLabel* lblFieldSize = nullptr;
    QLineEdit* editFieldSize = nullptr;
    QPushButton* bbtnStart = nullptr;

private:
    ICreateFieldHost& m_host;
};

// The form variable: the add-field window while it is open, else null.
TfrmCreateField* frmCreateField();
