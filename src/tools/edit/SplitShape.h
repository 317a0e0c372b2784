#pragma once
// Splitting the current shape along a drawn line: the window frmSplitPolygon
// ("図形を分割": select, draw the cutting line, split) and the mode
// SPLIT_SHAPE_WITH_LINE that collects the line.
//
// The line is collected like a measurement: every button but the right one
// pressed in Edit mode fixes a vertex (the traced snap point while tracing),
// each segment goes into the work layer "_SelectMulti_Buffers", a solid rubber
// band follows the pointer, and a right click finishes the line (its press adds
// no vertex) and shows its length. The line stays in the viewer's system in
// the work layer and is converted into the target layer's system when the
// split runs.
//
// The split adds the pieces with the shape's values (and, on request, a random
// fill colour and the split fields _LAYERNAME, _LAYERUID, _TIMESTAMP, _CUT "2")
// and marks the split shape _CUT "1"; the shape itself stays. The pieces are
// computed before anything is written, so a refusal changes nothing.
//
// The main viewer's event table calls the handlers in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "shared/ViewerEventBus.h"
#include "tools/edit/ShapeEdit.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QPushButton;

class TSplitShapeTool {
public:
    void MouseDown(ToolEvent& ev);
    void RightClick(ToolEvent& ev);
    void MouseMove(ToolEvent& ev);
    void PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const;

private:
    TWorkLineInput m_line{&Tbrevant_setting::SPLIT_SHAPE_CLICK};
};

TSplitShapeTool& SplitShapeTool();

// "分割線": checks the legend layer and the current shape, then starts the mode.
bool StartSplitLine(TGIS_ViewerWnd& viewer);

struct TSplitOptions {
    bool addSplitFields = true;
    bool changeColor = true;
};
// "実行": splits the current shape with the last line of the work layer. The
// number of pieces added; 0 after the message (or silently without a shape).
int SplitCurrentShape(TGIS_ViewerWnd& viewer, const TSplitOptions& options);

class TfrmSplitPolygon : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplitPolygon(QWidget* owner = nullptr);

    QCheckBox* ckAddSplitFieldInfo = nullptr;
    QCheckBox* ckChangeColorOfSplitPolygon = nullptr;
    QPushButton* bbtnSelect = nullptr;
    QPushButton* bbtnPlaceLine = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void selectClick();
    void placeLineClick();
    void startClick();
};

// 1: makes the window when there is none, loads its settings and shows it;
// 0: saves the settings and closes it.
void ShowSplitPolygonForm(int flag);
// The window of the run (made on first use); for the form registry.
TfrmSplitPolygon& EnsureSplitPolygonWindow(QWidget* owner);
TfrmSplitPolygon* SplitPolygonWindow();

void SplitShapeMouseDown(ToolEvent& ev);
void SplitShapeRightClick(ToolEvent& ev);
void SplitShapeMouseMove(ToolEvent& ev);
void SplitShapePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
