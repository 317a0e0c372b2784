#pragma once
// The new-element dialog frmNewElement ("新規図形作成"): the layer chosen in the
// legend is the target; "実行" fills the element-input template and starts the
// drawing mode of the layer's shape type (ElementInput.h). Option pages by shape
// type: point (angle, label text), line (right-angle correction, shown disabled),
// polygon (empty) and section (field, value and the number added at each start).
//
// One window for the run (ShowNewElementForm builds it on first use); closing it
// ends whatever tool mode is in force. UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

class TfrmNewElement : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewElement(QWidget* parent = nullptr);

    QLineEdit* editLayerName = nullptr;
    QLineEdit* editLayerCaption = nullptr;
    QCheckBox* ckNewElementOption = nullptr;
    QWidget* panelOption = nullptr;
    QTabWidget* PageControlOption = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QCheckBox* ckRotate = nullptr;
    QLineEdit* editLabel = nullptr;
    QCheckBox* ckChoku = nullptr;
    QCheckBox* ckCircleRadius = nullptr;
    QLineEdit* editCircleRadius = nullptr;
    QCheckBox* ckCircle = nullptr;
    QLineEdit* editSectionField = nullptr;
    QLineEdit* editSectionData = nullptr;
    QLineEdit* editAddValue = nullptr;
    QPushButton* bbtnStart = nullptr;

    void bbtnStartClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Shown by the menus: the legend's layer becomes the target.
    void showEvent(QShowEvent* event) override;

private:
    // The option pages of a shape type (point, arc, polygon; others unchanged).
    void showPagesFor(TGIS_ShapeType type);
    friend void SetNewElementTargetLayer(const QString& layerName);
    friend void UpdateNewElementWindow();
};

TfrmNewElement* NewElementWindow();
// Builds the dialog on first use and returns it.
TfrmNewElement& EnsureNewElementWindow(QWidget* owner);
// 1: shows the dialog for the legend's current layer; 0: ends the tool mode and
// saves the settings (the dialog's close).
void ShowNewElementForm(int flag);
void SetNewElementTargetLayer(const QString& layerName);
void UpdateNewElementWindow();
// The dialog exists and its right-angle box is checked.
bool NewElementRightAngleOn();

// The type word the start button uses for a layer's shape type.
QString NewElementTypeWord(TGIS_ShapeType type, bool hasLabel, bool angled);
// The click addition: the value after adding `add` to `data` (both numeric
// texts, add neither empty nor "0"); else data unchanged.
QString NewElementClickAddition(const QString& data, const QString& add);
