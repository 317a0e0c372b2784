#pragma once
// Unit createVeiwBoxFrm.
//
// Progress rectangles: each press of "作成する" adds the main viewer's visible
// extent, scaled by the drawing rate about its centre, as a rectangle to an
// in-memory progress layer with a memo and a time stamp. The window
// TfrmCreateViewBox ("進捗範囲図形を作成") gathers the inputs; CreateViewBox does
// the work without widgets.
//
// The progress layer is the tool's own scratch layer (no right is asked); it
// lives in memory and is gone at exit unless the user exports it. Its style is
// set only when the layer is made, so later colour changes leave it alone.
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class TColorBox;
class TGIS_LayerVector;
class TGIS_ViewerWnd;

struct TViewBoxRequest {
    QString layerName = QStringLiteral("_ok");
    TGIS_Color fillColor = GisColorFromRGB(255, 255, 255);
    TGIS_Color outlineColor = GisColorFromRGB(0, 0, 0);
    int pattern = 0;                                   // brush style 0..7
    QString lineWidth = QStringLiteral("SIZE:1pt");    // the kernel's size text
    QString transparency = QStringLiteral("50");       // not an integer: 50
    QString memo;
    QString rate = QStringLiteral("100");              // percent; not a number: 100
};

// The rectangle's ring: (xmin, ymin), (xmin, ymax), (xmax, ymax), (xmax, ymin), (xmin, ymin)
// of the extent scaled about its centre by the rate in percent.
std::vector<TGIS_Point> ViewBoxRing(const TGIS_Extent& visible, double ratePercent);

// Adds one rectangle to the progress layer of the viewer (made and styled when
// missing; an existing layer gets the two text fields it lacks). Every input is
// read before anything is made. The layer that took the rectangle, null when
// the name is empty or names a layer that cannot take it, or when the rate is
// 0 or less (said: such a rectangle has no inside).
TGIS_LayerVector* CreateViewBox(TGIS_ViewerWnd& viewer, const TViewBoxRequest& request);

class TfrmCreateViewBox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCreateViewBox(QWidget* parent = nullptr);
    ~TfrmCreateViewBox() override;

    // The window's inputs as a request.
    TViewBoxRequest Request() const;
    // "作成する" on the main viewer.
    void bbtnStartClick();

    QLineEdit* editLayerName = nullptr;
    TColorBox* colorboxIn = nullptr;
    TColorBox* colorboxOut = nullptr;
    QComboBox* cmbPattern = nullptr;
    QLineEdit* editLineWidth = nullptr;
    QLineEdit* editMemo = nullptr;
    QLineEdit* editRangeRate = nullptr;
    QLineEdit* editTransparency = nullptr;
    QPushButton* bbtnStart = nullptr;
};

// 1: makes the window when there is none (settings loaded when the settings
// file exists) and shows it; 0: saves the settings and releases the window.
void ShowCreateViewBoxForm(int flag);
// The window made by ShowCreateViewBoxForm or the form registry; null when none.
TfrmCreateViewBox* CreateViewBoxWindow();
