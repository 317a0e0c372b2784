#pragma once
// Snap tracing: while the snap window is shown with its trace box checked, every
// pointer move over the main viewer asks the editor for a snap point near the
// pointer; the point found, its kind and whether one was found go to the state
// record (SNAP_TRACEPOINT, SNAP_TRACETYPE, SNAP_USETRACING), and a marker with a
// label is drawn over the map. Both handlers act in every tool mode.
//
// The tools take the traced point through ToolEventPoint (ToolHost.h): only while
// the trace box is checked and the last lookup found a point.

#include "shared/ViewerEventBus.h"

#include <QString>
#include <Qt>

void SnapTraceMouseMove(ToolEvent& ev);
void SnapTracePaintExtra(TGIS_Renderer& renderer, TGIS_ViewerWnd* viewer);

// Ticks ("ON", any case), clears (other text) or inverts (empty text) the tracing
// check box of the snap window while that window is shown.
void ToggleSnapTrace(const QString& text);
// A press of the Ctrl key flips the box (as ToggleSnapTrace with an empty text);
// when the next key or mouse button comes with Ctrl still held, the Ctrl was
// part of a shortcut or a Ctrl-click and SnapTraceOtherInput takes the flip back.
void SnapTraceCtrlPressed();
// Every key press but Ctrl's and every mouse press, with the modifiers held.
void SnapTraceOtherInput(Qt::KeyboardModifiers modifiers);
// The snap window is shown and its trace box checked.
bool IsSnapTraceOn();

// The margin and grid spacing of the options on the main viewer's editor, read
// back into the snap window's status bar. The margin is in twips (15 to a pixel)
// and the status bar shows the pixels it reaches. A margin that is not an
// integer gives 225 (15 pixels), a spacing that is not a number 0.00001.
void ApplySnapSettings();
// Snap layer (by the combo's text up to "@"; none for the placeholder) and snap
// kind of the snap window on the viewer's editor.
void ApplySnapLayerAndType(TGIS_ViewerWnd& viewer);
// Refills the layer combo from the main viewer and applies the snap settings.
void FillSnapLayerList();

inline const QString kSnapLayerPlaceholder = QStringLiteral("－レイヤーを指定―");
// The status text of the snap window: the margin in pixels and the grid spacing.
QString SnapStatusText(int marginPixels, double spacing);
// Why a click added no vertex: it fell on the last vertex (with tracing, at
// the snap point found, named with its kind and place).
QString SameVertexClickText();
// Decimals of the marker's coordinates from the option text: an integer 0 to 15,
// else 4.
int SnapLabelDecimals(const QString& optionText);
// The marker's label: kind word, blank, "(x,y)".
QString SnapLabelText(int traceType, const TGIS_Point& point, int decimals);
