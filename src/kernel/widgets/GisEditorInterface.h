#pragma once
// IGIS_Editor: the shape editor of a viewer, as the viewer sees it.
//
// The viewer owns one editor (TGIS_ViewerWnd::SetEditor) and, while it is in
// Edit mode and the editor is editing (InEdit), hands it every mouse and key
// event first. An event the editor uses (returns true for) raises no viewer
// event; every other event goes on to the viewer's signals as in any mode, so
// the drawing tools that run the viewer in Edit mode get every click while no
// shape is in edit. Paint is called on every repaint of the viewer, after the
// paint-extra handlers, to draw the vertex handles and the dragged segments.
//
// UI thread only.

class QKeyEvent;
class QMouseEvent;
class TGIS_LayerVector;
class TGIS_Renderer;

class IGIS_Editor {
public:
    virtual ~IGIS_Editor() = default;

    virtual bool InEdit() const = 0;
    // The layer of the shape in edit; null when none.
    virtual TGIS_LayerVector* Layer() const = 0;
    virtual void EndEdit() = 0;
    virtual void Undo() = 0;
    virtual void Redo() = 0;

    virtual bool MouseDown(const QMouseEvent& event) { return false; }
    virtual bool MouseMove(const QMouseEvent& event) { return false; }
    virtual bool MouseUp(const QMouseEvent& event) { return false; }
    virtual bool DblClick(const QMouseEvent& event) { return false; }
    virtual bool KeyDown(const QKeyEvent& event) { return false; }
    virtual void Paint(TGIS_Renderer& renderer) {}
};
