#pragma once
// Symbol rotation: the window frmRotate ("シンボルの角度を変更"), turning one
// point symbol towards a clicked point (ROTATE_ELEMENT), turning every point of
// the result list to a typed angle, and reading a symbol's angle into the
// window (GET_ROTATE_FROM_ELEMENT).
//
// A symbol's direction is kept in _ROTATE1 (degrees from +X towards +Y, 0 to
// 360) and _ROTATE2 (the marker rotation, AngleToRotation of _ROTATE1), with the
// time in _UPDATE; the fields must exist (they are not made here), and the
// layer's marker rotation is bound to _ROTATE2. A typed angle is brought into
// [0, 360) first. Every change asks the right "modify_shape" of the layer; the
// list asks it of every listed layer before turning anything.
//
// The main viewer's event table calls the handlers in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "kernel/GisTypes.h"
#include "shared/ViewerEventBus.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TGIS_Shape;

// The angle text plus (direction 1) or minus the step text; a text that is not
// a number counts as 0; the result is brought back into 0 to 360 once.
QString StepAngle(const QString& angle, const QString& step, int direction);
// Any angle in degrees brought into [0, 360).
double NormalizeDegrees(double angle);

// Results of the writers: done, not a point (or no shape), the fields missing.
enum : int { kRotateDone = 0, kRotateNotPoint = -1, kRotateWriteFailed = -2 };
// Turns the point symbol to the direction angle (degrees): the fields, the
// layer's marker binding, a repaint; saved when save is 1.
int RotatePointToAngle(TGIS_Shape* shape, int save, double angle);
// Turns the point symbol towards a map point of the viewer; "選択されているデータ
// はポイントではありません" for another shape.
int RotatePointTowards(TGIS_ViewerWnd& viewer, TGIS_Shape* shape, const TGIS_Point& mapPoint, int save);

class TfrmRotate : public QWidget {
    Q_OBJECT
public:
    explicit TfrmRotate(QWidget* owner = nullptr);

    QRadioButton* radioSingle = nullptr;     // "個別"
    QRadioButton* radioSelection = nullptr;  // "選択リスト"
    QLineEdit* editRotate = nullptr;
    QLabel* lblRotateDegree = nullptr;
    QPushButton* bbtnGetRotate = nullptr;
    QPushButton* bbtnMinusRotate = nullptr;
    QPushButton* bbtnPlusRotate = nullptr;
    QPushButton* bbtnStartChangeRotate = nullptr;
    // The symbol chosen for ROTATE_ELEMENT.
    TGIS_Uid UID_SELECTED = -1;

    bool ListTarget() const;
    void SetListTarget(bool list);
    // "実行".
    void StartRotateSymbol();
    // Every point of the result list to the angle of editRotate. The number of
    // entries left alone (not points); -1 when refused.
    int RotateResultListSymbols(TGIS_ViewerWnd& viewer);
    // The angle of the symbol under the pixel into editRotate.
    void ReadRotateFromElement(TGIS_ViewerWnd& viewer, int x, int y);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateControls();
    void step(int direction);
    void getRotateClick();
};

TfrmRotate& EnsureRotateWindow(QWidget* owner);
TfrmRotate* RotateWindow();
// ROTATE_SYMBOL: shows the window, selects the target and starts.
void StartRotateSymbolCommand(bool selection);

void GetRotateMouseDown(ToolEvent& ev);
void GetRotateRightClick(ToolEvent& ev);
void RotateElementMouseDown(ToolEvent& ev);
void RotateElementRightClick(ToolEvent& ev);
// No mode of the system sets PARALLEL_ROTATESYMBOL: the handler stays empty.
void ParallelRotateSymbolMouseDown(ToolEvent& ev);
