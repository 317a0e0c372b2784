#pragma once
// Four small windows and routines of the main window: coordinate marking
// (frmMarkingXY), adding legend groups from typed lines (frmCreateGroup),
// copying a layer's display settings to others (frmCopyParams) and opening the
// project a shape links to (OpenProjectLink). They register with the form
// registry (RegisterMainSmallForms) and are launched from the menus. UI thread only.

#include "kernel/GisTypes.h"
#include "shared/Unit_checkLengthZero.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QWidget;
class TGIS_ViewerWnd;
class TRadioGroup;

// "座標位置をマーキング": marks typed coordinates in the system layers.
class TfrmMarkingXY : public QDialog {
    Q_OBJECT
public:
    explicit TfrmMarkingXY(QWidget* owner = nullptr);

    TRadioGroup* radiogrpXYType = nullptr;
    QWidget* gboxIdokeido = nullptr;
    QLineEdit* editEPSG = nullptr;
    QLineEdit* editXY = nullptr;
    QPushButton* bbtnStart = nullptr;
    QPushButton* bbtnJumpHilite = nullptr;
    QPushButton* bbtnClear = nullptr;
    QComboBox* cmbJunpScale = nullptr;

    void bbtnStartClick();
    void editXYReturn();
    void bbtnJumpHiliteClick();
    void bbtnClearClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void layoutForType();
    // The two numbers of editXY; false after the warning when they are not two numbers.
    bool typedPoint(double& x, double& y);
};

// 1: the marking window (created on first use) shown; 0: its section saved and the window released.
void ShowMarkingXYForm(int flag);
TfrmMarkingXY* MarkingXYWindow();

// "グループ作成": the memo's lines become hierarchy groups of the main viewer.
class TfrmCreateGroup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateGroup(QWidget* owner = nullptr);
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* bbtnStart = nullptr;
    void bbtnStartClick();
};

// "設定値を他のレイヤーにコピー".
class TfrmCopyParams : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCopyParams(QWidget* owner = nullptr);
    QLineEdit* editCurrentLayer = nullptr;
    QTreeWidget* tvLayer = nullptr;
    QPushButton* bbtnCheckOnAll = nullptr;
    QPushButton* bbtnCheckOffAll = nullptr;
    QPushButton* bbtnStart = nullptr;
    void bbtnStartClick();
    void checkAll(bool on);
    // One record per node of tvLayer (FillLayerTree), owned by the window.
    TLayerTreeList Layers;

protected:
    void showEvent(QShowEvent* event) override;
};

// The ticked layers' display settings := the source's; the source itself and
// layers that are not vector layers are skipped. Returns the names changed.
QStringList CopyLayerParams(TGIS_ViewerWnd& viewer, const QTreeWidget& tree, const TLayerTreeList& layers,
                            const QString& sourceLayer);

// Opens the project named in the shape's link field (relative to the open
// project's folder) and makes it the current project, so that an overwrite save
// writes the linked file and never the first one. Warns and does nothing else
// when the layer, the value or the file is missing.
void OpenProjectLink(TGIS_ViewerWnd& viewer, TGIS_Uid uid, const QString& layerName);
// The popup's "プロジェクトリンク(&P)": OpenProjectLink with the current shape.
void OpenCurrentShapeProjectLink();

void RegisterMainSmallForms();
