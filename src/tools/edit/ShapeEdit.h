#pragma once
// What the shape editing tools share (measure, copy and paste, move, symbol and
// line rotation, delete and reverse, split): the pick tolerance, the right and
// read-only question asked before a shape is changed, the replacement of a
// shape by a new one with the old values, the flash of a picked shape and the
// solid rubber band.
//
// Geometry edits follow one rule: the result is built whole first (a free
// shape), then added to the layer and the old shape deleted inside the layer's
// lock, so a failure changes nothing. Layer shape pointers do not survive an
// AddShape (the layer may move its shapes): fetch again by UID.
//
// UI thread only.

#include "kernel/GisTypes.h"
#include "shared/brevant_header.h"
#include "tools/ToolHost.h"

#include <QString>

#include <vector>

class TGIS_LayerVector;
class TGIS_Renderer;
struct ToolEvent;
class TGIS_Shape;
class TGIS_ViewerWnd;

// The refusal text of the changes without their own.
inline const QString kNoEditRightMessage = QStringLiteral("このレイヤーを編集する権限がありません");
inline const QString kReadOnlyLayerMessage = QStringLiteral("このレイヤーは読み込み専用です。");

// editLocatePrec of the options as screen pixels (5 when it is not a number),
// in map units of the viewer.
double LocateTolerance(const TGIS_ViewerWnd& viewer);
// The shape nearest to the viewer point within the tolerance (map units) over
// the shown user layers, the upper layer winning a tie; the system layers (work
// lines, highlights, marks) are never picked. Null when none.
TGIS_Shape* LocateUserShape(const TGIS_ViewerWnd& viewer, const TGIS_Point& point, double tolerance);
// A number of screen pixels in map units of the viewer.
double PixelsToMap(const TGIS_ViewerWnd& viewer, double pixels);

// The right "modify_shape" for the layer (refusal shown as a warning), then the
// layer's writability ("このレイヤーは読み込み専用です。"). True when the shape
// may be changed.
bool RequireShapeRight(const TGIS_LayerVector& layer, const QString& refusalMessage = kNoEditRightMessage);

// Moves the shape so that its reference point lies on the point: a point
// shape's own point, else its centroid.
void SetShapePosition(TGIS_Shape& shape, const TGIS_Point& point);

// Flashes the shape of the layer `times` times (its selection turned over, then
// back to what it was) with
// `delayMs` between the steps, without blocking: the steps run from the event
// loop and stop when the viewer, the layer or the shape is gone.
void FlashShape(TGIS_ViewerWnd& viewer, const TGIS_LayerVector& layer, TGIS_Uid uid, int times, int delayMs);

// A free single-part shape of the type with the vertices (Z kept when the layer
// has Z).
TGIS_Shape MakeSinglePartShape(const TGIS_LayerVector& layer, TGIS_ShapeType type,
                               const std::vector<TGIS_Point3D>& vertices);
// Adds the built shape to the layer with the values of the old shape and deletes
// the old one, inside the layer's lock. The new UID; -1 when the layer took
// nothing (then nothing changed).
TGIS_Uid ReplaceShape(TGIS_LayerVector& layer, TGIS_Uid oldUid, const TGIS_Shape& built);

// The vertices of part 0 with their heights.
std::vector<TGIS_Point3D> FirstPartVertices(const TGIS_Shape& shape);

// The time as the tools write it: "yyyy/mm/dd hh:nn:ss".
QString EditTimeStamp();

// A rubber band segment: pen width 1, solid, a new opaque colour at every
// paint (the host's colour when it gives one), brush clear.
void DrawSolidBand(TGIS_Renderer& renderer, const TGIS_ViewerWnd& viewer, const TGIS_Point& from, const TGIS_Point& to);

// The work layer "_SelectMulti_Buffers" in the viewer's system (made when missing).
TGIS_LayerVector* WorkLineLayer(TGIS_ViewerWnd& viewer);

// The line that measuring and splitting collect: every button but the right one
// fixes a vertex at the event point (a right press adds none, so the right click
// ends with the vertices fixed before it), each segment goes into the work
// layer, a solid band follows the pointer. A click on the last vertex adds
// none and the prompt says why. The counter of the state record (0 waiting, 1
// collecting) is the one the mode's start resets.
class TWorkLineInput {
public:
    explicit TWorkLineInput(int Tbrevant_setting::*counter) : m_counter(counter) {}

    // The title starts every prompt ("線で計測 > ").
    void Press(ToolEvent& ev, const QString& title);
    void Move(ToolEvent& ev);
    void Paint(TGIS_Renderer& renderer, TGIS_ViewerWnd& viewer) const;
    // The fixed vertices (none while waiting); back to waiting.
    std::vector<TGIS_Point3D> Take();

private:
    bool collecting() const { return brevant_setting.*m_counter == 1; }

    int Tbrevant_setting::*m_counter;
    TVertexCollector m_vertices;
};
