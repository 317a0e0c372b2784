#pragma once
// Line and polygon input (CREATE_NEWELEMENT_LINE, CREATE_NEWELEMENT_POLYGON):
// left clicks fix vertices (each fixed segment is shown in the work layer
// "_SelectMulti_Buffers"), a dotted rubber band follows the pointer from the
// last vertex, and a right click writes one line or closed polygon into the
// element-input template's layer and makes the mode ready for the next shape.
//
// A click on the last vertex adds nothing. A right click writes a line only from
// 2 different vertices and a polygon only from 3 that do not lie on one line;
// otherwise nothing is written and the next-vertex prompt shows again. Either
// refusal is said in the status bar before the prompt. There is no cap on the
// number of vertices.
//
// The main viewer's event table calls the handlers below in its fixed order; the
// table's guard has already checked the tool mode, the viewer mode and the button.

#include "shared/ViewerEventBus.h"
#include "tools/ToolHost.h"

#include <QString>

#include <optional>
#include <vector>

class TLinePolygonInput {
public:
    enum class Kind { Line, Polygon };
    explicit TLinePolygonInput(Kind kind) : m_kind(kind) {}

    // Waiting for the first vertex; the work layers of the viewer are emptied.
    void Start(TGIS_ViewerWnd& viewer);
    // Drops what was collected (nothing is written).
    void Cancel();
    bool Collecting() const { return m_collecting; }
    Kind kind() const { return m_kind; }

    void MouseDown(ToolEvent& ev);
    void RightClick(ToolEvent& ev);
    void MouseMove(ToolEvent& ev);
    void PaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const;

private:
    QString title() const;
    // The status text for the next vertex, after the reason the last click was refused.
    void prompt(int nextVertex, const QString& why = QString()) const;
    bool enoughVertices() const;
    bool rightAngleOn() const;

    Kind m_kind;
    bool m_collecting = false;
    TVertexCollector m_vertices;
    // The last corrected point of right-angle input, valid after a move.
    std::optional<TGIS_Point> m_corrected;
};

TLinePolygonInput& LineInput();
TLinePolygonInput& PolygonInput();

void CreateLineMouseDown(ToolEvent& ev);
void CreateLineRightClick(ToolEvent& ev);
void CreateLineMouseMove(ToolEvent& ev);
void CreateLinePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);
void CreatePolygonMouseDown(ToolEvent& ev);
void CreatePolygonRightClick(ToolEvent& ev);
void CreatePolygonMouseMove(ToolEvent& ev);
void CreatePolygonPaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);

// The right-angle corrected point: from vertex b (after a) towards the pointer,
// turned by whole quarter turns chosen by the quadrant of the pointer's direction
// relative to the quadrant of the segment a-b, at the pointer's distance from b.
TGIS_Point RightAngleCorrected(const TGIS_Point& a, const TGIS_Point& b, const TGIS_Point& pointer);

// Writes the vertices (viewer coordinates) as one line or closed polygon into the
// named layer, with the field value when field and value are both given. True
// when written; false after the failure message.
bool WriteNewLine(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& field, const QString& value,
                  const std::vector<TGIS_Point3D>& vertices);
bool WriteNewPolygon(TGIS_ViewerWnd& viewer, const QString& layerName, const QString& field, const QString& value,
                     const std::vector<TGIS_Point3D>& vertices);
