#pragma once
// TfrmCreateWorldFileImage ("ラスターのワールドファイル作成", form variable
// frmCreateWorldFileImage): writes ".jgw" / ".tfw" world files for the sheet
// images of a folder from the sheet polygons of an open layer
// (CreateWorldFilesForSheets, SheetRasters.h). Keeps no settings. UI thread only.

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStatusBar;

class TfrmCreateWorldFileImage : public QDialog {
public:
    explicit TfrmCreateWorldFileImage(QWidget* parent = nullptr);
    ~TfrmCreateWorldFileImage() override;

    QLineEdit* editZuwariLayer = nullptr;
    QLineEdit* editZuwariField = nullptr;
    QLineEdit* editRasterFolder = nullptr;
    QPushButton* btnFolder = nullptr;
    QComboBox* cmbFileExt = nullptr;
    QPushButton* btnExecute = nullptr;

    void ChooseFolder();
    void Execute();
};

extern QPointer<TfrmCreateWorldFileImage> frmCreateWorldFileImage;
