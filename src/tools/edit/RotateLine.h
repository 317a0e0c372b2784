#pragma once
// Rotating the current line or polygon about one of its vertices
// (ROTATE_LINE_ELEMENT_WITH2POINTS): in Select mode the first click picks the
// base vertex, the second a vertex giving the present direction (both the
// nearest vertex to the click, marked by blue circles), the third any point
// (the traced snap point while tracing) giving the new direction. The shape is
// turned by the difference of the two directions, counter-clockwise for a
// positive one, and replaces the old shape (new UID, old values); a polygon's
// ring then starts and ends at the base, a line turns only about an end
// vertex. Turned vertices keep their heights. Shapes of several parts are
// refused. A right click ends the operation.
//
// The main viewer's event table calls the handlers in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "kernel/GisTypes.h"
#include "shared/ViewerEventBus.h"

#include <QString>

#include <vector>

class TRotateLineTool {
public:
    // Prepares the operation on the current shape and sets the mode; false (mode
    // "SINGLE_SELECT") after the message when there is nothing to turn.
    bool Start(TGIS_ViewerWnd& viewer);
    // Forgets the operation: mode "SINGLE_SELECT", no current shape.
    void End(TGIS_ViewerWnd& viewer);
    int Click() const { return m_click; }

    void MouseDown(ToolEvent& ev);
    void RightClick(ToolEvent& ev);

private:
    void reset();
    bool prepare(TGIS_ViewerWnd& viewer);
    int pickVertex(const ToolEvent& ev, TGIS_Point3D& picked) const;
    void rotate(TGIS_ViewerWnd& viewer, const TGIS_Point& direction2);

    int m_click = 0;
    QString m_layerName;
    TGIS_Uid m_uid = -1;
    TGIS_ShapeType m_type = TGIS_ShapeType::Unknown;
    // The shape's vertices in its layer's system, and the copy's in the viewer's.
    std::vector<TGIS_Point3D> m_vertices;
    std::vector<TGIS_Point3D> m_shown;
    int m_baseIndex = -1;
    int m_direction1Index = -1;
};

TRotateLineTool& RotateLineTool();

// The menu item and ROTATE_POLYGON_WITH_3P.
bool StartRotateLineWith2Points(TGIS_ViewerWnd& viewer);

void RotateLineMouseDown(ToolEvent& ev);
void RotateLineRightClick(ToolEvent& ev);
