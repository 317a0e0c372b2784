#pragma once
// Unit Mova.
//
// Moving a vertex that several shapes share (tool mode START_MOVA, viewer in
// its edit mode). The first left click picks: every line and polygon of the
// visible, active, user-editable layers with a vertex inside the tolerance
// square around the click is recorded (its nearest vertex, that vertex's part
// and every vertex of the part at exactly that place). Moves draw a dash-dot
// preview in "_MOVATMP"; the second left click rebuilds each single-part
// recorded shape with the matched vertices at the target (the snap point while
// tracing), with its old values and heights, and deletes the old one. Shapes of
// several parts are skipped with a message. A right click cancels in the edit
// mode and returns to it from the drag and zoom modes.
//
// Layers the user may not change (no "modify_shape", read-only) are left out
// of the pick, so the move never reaches them. The viewer is unlocked on every
// path.
//
// The main viewer's event table calls the three handlers in its fixed order;
// the table's guard has already checked the tool mode, the viewer mode and the
// button. UI thread only.

#include "kernel/GisTypes.h"
#include "shared/ViewerEventBus.h"

#include <QString>

#include <optional>
#include <vector>

class TGIS_Shape;
class TGIS_ViewerWnd;

struct TMovaRecord {
    QString layerName;
    TGIS_Uid uid = 0;
    int part = 0;                 // part of the nearest vertex
    std::vector<int> matched;     // indexes within that part at the nearest vertex's place
    TGIS_Point nearest;
    TGIS_Point target;            // written by the preview
};

// The record of a shape for a pick at p: nullopt when no vertex of the shape
// lies inside the square (edges included).
std::optional<TMovaRecord> MatchSharedVertex(const TGIS_Shape& shape, const TGIS_Point& p,
                                             const TGIS_Extent& square);
// The vertices of the record's part with the matched ones at the target; every
// vertex keeps its height.
std::vector<TGIS_Point3D> MovaMovedVertices(const TGIS_Shape& shape, const TMovaRecord& record,
                                            const TGIS_Point& target);
// The pick tolerance: the options' editLocatePrecEx in map units, 0.5 when it
// is not a number (or there are no options).
double MovaTolerance();

class TMovaTool {
public:
    // "頂点を指定": the mode, the edit mode and a fresh pick.
    void Start(TGIS_ViewerWnd& viewer);
    void Cancel();
    void MouseDown(ToolEvent& ev);
    void RightClick(ToolEvent& ev);
    void MouseMove(ToolEvent& ev);
    const std::vector<TMovaRecord>& Records() const { return m_records; }

private:
    void pick(TGIS_ViewerWnd& viewer, const TGIS_Point& p);
    void move(TGIS_ViewerWnd& viewer, const TGIS_Point& target);
    void preview(TGIS_ViewerWnd& viewer, const TGIS_Point& target);

    std::vector<TMovaRecord> m_records;
};

TMovaTool& MovaTool();

void MovaMouseDown(ToolEvent& ev);
void MovaRightClick(ToolEvent& ev);
void MovaMouseMove(ToolEvent& ev);
