#pragma once
// Moving shapes (MOVE_ELEMENT), driven by the left button's release in Select
// mode: the first release picks the shape under the pointer (5 pixels), also
// while a shape is current (selected before the command), and puts
// a copy of it into the highlight layer "_Select_MoveRotate"; the copy follows
// the pointer (no button held) and, with Shift held, turns about its centroid,
// counter-clockwise by one degree per pixel moved to the right; the second
// release gives the shape the copy's geometry. The shape is changed in place
// (same UID) and not saved. A right click hides the copy and keeps the move.
//
// The main viewer's event table calls the handlers in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "kernel/GisTypes.h"
#include "shared/ViewerEventBus.h"

#include <QPoint>
#include <QString>

class TGIS_LayerVector;
class TGIS_Shape;

class TMoveElementTool {
public:
    void Cancel();
    bool Moving() const { return m_moving; }

    void MouseUp(ToolEvent& ev);
    void MouseMove(ToolEvent& ev);
    void RightClick(ToolEvent& ev);

private:
    void start(ToolEvent& ev);
    void finish(TGIS_ViewerWnd& viewer, TGIS_LayerVector& preview);
    TGIS_Shape* previewShape(TGIS_ViewerWnd& viewer) const;

    bool m_moving = false;
    QString m_layerName;
    TGIS_Uid m_uid = -1;
    TGIS_Uid m_previewUid = -1;
    TGIS_Point m_lastMap;
    QPoint m_lastPixel;
};

TMoveElementTool& MoveElementTool();

void MoveElementRightClick(ToolEvent& ev);
void MoveElementMouseMove(ToolEvent& ev);
void MoveElementMouseUp(ToolEvent& ev);
