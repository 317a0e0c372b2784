#pragma once
// What every editing tool of this folder shares: the hooks of the main window
// that a tool may call (it never includes app headers), the point of an event
// (the traced snap point or the pointer), the vertex collector of the running
// operation and the rubber band.
//
// Hooks: the main window installs them once when it builds its viewer table
// (SetToolHost); until then each is empty and the callers treat a missing hook
// as "nothing there" (no current shape, nothing cleared, the command failed).
//
// Tools are classes; a tool's state (step, collected vertices, base point) is
// members of the tool, reset by Start() and Cancel(). The collector is the one
// exception by design: its vertices live in brevant_setting.OperationGISPoints /
// OperationNumVerts / OperationMouseMoved, because the main window's Ctrl+Z
// (RemoveLastTraceVertex) works on that record while any input runs.
//
// UI thread only.

#include "kernel/GisTypes.h"

#include <QString>

#include <functional>
#include <vector>

class TGIS_Renderer;
class TGIS_Shape;
class TGIS_ViewerWnd;
struct ToolEvent;

struct TToolHost {
    // The current shape of the main window (null when none).
    std::function<TGIS_Shape*()> currentShape;
    // Empties the work layers of a viewer (the segments of a running input).
    std::function<void(TGIS_ViewerWnd&)> clearWorkLayers;
    // Runs one macro command line; the number of failed commands (0: ran).
    std::function<int(const QString&)> executeMacroCommand;
    // Runs a command file; the number of lines that ran no command.
    std::function<int(const QString&)> runCommandFile;
    // Brings the main window to the front.
    std::function<void()> activateMainWindow;
    // The colour of a rubber band at each paint; empty: a new random opaque colour.
    std::function<TGIS_Color()> rubberBandColor;
};

TToolHost& ToolHost();
void SetToolHost(TToolHost host);

// The point an event stands for: the traced snap point while the snap window's
// trace box is checked and the last lookup found a point, else the pointer.
TGIS_Point ToolEventPoint(const ToolEvent& ev);
TGIS_Point ToolEventPoint(const TGIS_Point& pointer);

// The vertices of the running operation: the fixed ones, then the floating vertex
// under the pointer. Works on the state record (see above); a tool keeps one.
class TVertexCollector {
public:
    // Empties the collection (no fixed vertex, pointer not moved).
    void Begin();
    // Fixes a vertex at the point; a point equal to the last fixed vertex adds
    // nothing and returns false.
    bool Add(const TGIS_Point& point);
    // The floating vertex follows the pointer; marks the pointer as moved.
    void SetFloating(const TGIS_Point& point);
    int Count() const;
    bool PointerMoved() const;
    TGIS_Point3D At(int index) const;
    TGIS_Point3D Last() const;
    TGIS_Point3D Floating() const;
    // The fixed vertices (Z and M 0).
    std::vector<TGIS_Point3D> Fixed() const;
    // Number of different fixed points.
    int DistinctCount() const;
    // True when three of the fixed points do not lie on one line.
    bool SpansArea() const;
};

// A rubber band segment drawn in the paint-extra event: pen width 2, dotted, in
// the colour the host gives (else random at every paint), brush clear.
void DrawRubberBand(TGIS_Renderer& renderer, const TGIS_ViewerWnd& viewer, const TGIS_Point& from,
                    const TGIS_Point& to);
// The colour of the next band or marker: the host's source, else random.
TGIS_Color NextToolColor();

// The options' "save at once" switch for new lines and polygons (on without the
// options window, as its default).
bool SaveNewElementAtOnce();

// ---- writing into an input layer (the drawing modes)

class TGIS_LayerVector;

// The vector layer of that name in the viewer (name compared without case);
// null for none, a raster layer or a read-only one.
TGIS_LayerVector* FindInputLayer(TGIS_ViewerWnd& viewer, const QString& name);
// Viewer map coordinates into the layer's coordinate system (unchanged when
// either has none or both are the same); false when a point cannot be converted.
bool ToLayerCS(const TGIS_ViewerWnd& viewer, const TGIS_LayerVector& layer, std::vector<TGIS_Point3D>& points);
// Adds the field when the layer has none of that name.
void EnsureField(TGIS_LayerVector& layer, const QString& name, TGIS_FieldType type, int width, int decimals);
