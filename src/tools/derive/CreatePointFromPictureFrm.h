#pragma once
// Photo points from GPS tags: the window TfrmCreatePointFromPicture
// ("写真からポイント図形を作成") lists the photographs (dropped or chosen) and
// the system and layer for the run of CreatePointFromPictureLogic.h, shows its
// messages and then the photographs without a position.
//
// UI thread only.

#include "tools/derive/CreatePointFromPictureLogic.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TfrmCreatePointFromPicture : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreatePointFromPicture(QWidget* parent = nullptr);
    ~TfrmCreatePointFromPicture() override;

    void UpdateCoordControls();
    void UpdateLayerNameControls();
    void menuItemImportPictureFileAddClick();
    void bbtnClearListClick();
    void bbtnStartClick();
    // The drop filter: full paths of files whose upper-cased extension is .JPG or .JPEG.
    void AddDroppedFiles(const QStringList& paths);
    TPicturePointsRequest Request() const;

    QPlainTextEdit* memoPictureList = nullptr;
    QPushButton* bbtnClearList = nullptr;
    QComboBox* cmbCoordType = nullptr;
    QComboBox* cmbIdokeidoEPSG = nullptr;
    QLabel* lblCoordKei = nullptr;
    QLabel* lblCoordEPSG = nullptr;
    QLabel* lblCoordKuiki = nullptr;
    QLineEdit* editEPSG = nullptr;
    QRadioButton* radiobtnTargetLayerNew = nullptr;
    QRadioButton* radiobtnTargetLayerCurrent = nullptr;
    QLabel* LabelLayerName = nullptr;
    QLineEdit* editLayerName = nullptr;
    QCheckBox* ckCloseWindow = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

extern QPointer<TfrmCreatePointFromPicture> frmCreatePointFromPicture;
