#pragma once
// Paper-frame polygons: the dialog frmF2dex ("用紙形状の作成") chooses a paper
// size, a scale and a margin and starts CREATE_PAPERPOLYGON. In Select mode a
// left press anchors the middle of the frame's near short side, the frame turns
// towards the pointer while the button is held (drawn with its margin frame)
// and the release writes it, when "別レイヤーに書き込む" is checked, into the
// in-memory layer "PaperPol" as a polygon with the margin as its hole.
//
// Each margin corner lies margin × scale factor from its frame corner along the
// diagonal into the frame (margin / √2 × factor inside each side).
// The handlers act only while the dialog exists: it holds the choices and the
// running state.
//
// The main viewer's event table calls the handlers in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "kernel/GisTypes.h"
#include "shared/ViewerEventBus.h"

#include <QPoint>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStatusBar;

// Short and long side in millimetres of the paper of that item (A0..A10,
// B0..B10); 0 and -1 (sides 0) for an index outside 0 to 21.
int PaperSizeMm(int index, double& shortSide, double& longSide);
// Ground units per paper millimetre for the scale item (1:100 .. 1:10000); 0
// for an index outside 0 to 6.
double PaperScaleFactor(int index);

struct TPaperFrame {
    // Five corners each, the fifth repeating the first.
    std::array<TGIS_Point3D, 5> frame{};
    std::array<TGIS_Point3D, 5> margin{};
};
// The frame from the anchor (middle of the near short side) towards the point:
// half width s/2 × factor, length l × factor, each margin corner m × factor
// along the diagonal from its frame corner.
TPaperFrame PaperFrameCorners(const TGIS_Point& anchor, const TGIS_Point& toward, double shortSide, double longSide,
                              double factor, double margin);

class TfrmF2dex : public QWidget {
    Q_OBJECT
public:
    explicit TfrmF2dex(QWidget* owner = nullptr);
    ~TfrmF2dex() override;

    QComboBox* cmbPapersize = nullptr;
    QComboBox* cmbScale = nullptr;
    QLineEdit* editMargin = nullptr;
    QCheckBox* ckCreateVector = nullptr;
    QPushButton* bbtnStart = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // The running state.
    std::array<QPoint, 2> OutPxPnts{};
    TPaperFrame paperPnts;
    int Click_count = 0;

    // The margin of the dialog in millimetres (0 when it is not a number).
    double Margin() const;
    // The frame of the dialog's choices from the anchor towards the point.
    TPaperFrame Frame(const TGIS_Point& anchor, const TGIS_Point& toward) const;
    // "実行".
    void Start();
};

TfrmF2dex* F2dexWindow();
// Writes the dialog's last frame into "PaperPol" (made when missing).
bool WritePaperPolygon(TGIS_ViewerWnd& viewer);

void PaperPolygonMouseDown(ToolEvent& ev);
void PaperPolygonRightClick(ToolEvent& ev);
void PaperPolygonMouseMove(ToolEvent& ev);
void PaperPolygonMouseUp(ToolEvent& ev);
void PaperPolygonRightButtonUp(ToolEvent& ev);
void PaperPolygonPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
