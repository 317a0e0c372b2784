#pragma once
// TGIS_ControlLegend: the layers of a bound viewer as a tree.
//
// Layers mode lists the layers from the top-most down (the viewer's drawing
// order reversed), leaving out those hidden from the legend; a vector layer's
// children are its style sections (those shown in the legend). Groups mode
// lists the viewer's hierarchy: groups with their sub-groups and member
// layers, then the layers that no group lists.
//
// Check boxes switch a layer's (or a group's) Active. Expanding and
// collapsing is kept per layer by the legend and per group in the group's
// Collapsed. Dragging a layer onto another layer moves it to that layer's
// place in the viewer's drawing order; in Groups mode dropping a layer on a
// group moves it into that group; dragging a group onto another group moves
// it (with its sub-groups) inside that one, and onto the blank area below the
// tree to the top. A double click on a layer opens the layer-properties
// dialog (TGIS_ControlLegendParamsDialog).
//
// A compound layer's sub-layers are its children (with AllowSubLayers), each
// with its own check box, sections and properties; they are not dragged.
//
// Each style section shown carries its symbol (SectionSymbol: the fill,
// line or marker it draws); a layer shown without section children carries
// its current section's. The selected item is painted in SelectionColor.
//
// The legend never keeps a layer or group it cannot find in the bound viewer
// any more: every pointer it hands out or acts on is checked against the
// viewer's lists first. It follows the viewer by itself (it looks at the
// layer list whenever the viewer repaints or a project opens or closes);
// Update() rebuilds at once. UI thread only.

#include "kernel/GisTypes.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTreeWidget>

class TGIS_HierarchyGroup;
class TGIS_Layer;
class TGIS_ParamsSectionVector;
class TGIS_ViewerWnd;
class TGIS_ControlLegendParamsDialog;

enum class TGIS_ControlLegendMode : int { Layers = 0, Groups = 1 };

class TGIS_ControlLegend : public QTreeWidget {
    Q_OBJECT
public:
    explicit TGIS_ControlLegend(QWidget* parent = nullptr);
    ~TGIS_ControlLegend() override;

    TGIS_ViewerWnd* GIS_Viewer() const { return m_viewer; }
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer);
    TGIS_ControlLegendMode Mode() const { return m_mode; }
    void SetMode(TGIS_ControlLegendMode mode);

    // Selected layer / group; null when none. Setting null clears the selection.
    TGIS_Layer* GIS_Layer() const;
    void SetGIS_Layer(TGIS_Layer* layer);
    TGIS_HierarchyGroup* GIS_Group() const;
    void SetGIS_Group(TGIS_HierarchyGroup* group);

    void Expand(TGIS_Layer* layer);
    void Collapse(TGIS_Layer* layer);
    bool IsExpanded(TGIS_Layer* layer) const;
    void ExpandGroup(TGIS_HierarchyGroup* group);
    void CollapseGroup(TGIS_HierarchyGroup* group);
    void CollapseAll();

    // What the user may do (all on by default).
    bool AllowMove() const { return m_allowMove; }
    void SetAllowMove(bool on) { m_allowMove = on; }
    bool AllowActive() const { return m_allowActive; }
    void SetAllowActive(bool on);
    bool AllowParams() const { return m_allowParams; }
    void SetAllowParams(bool on) { m_allowParams = on; }
    bool AllowSubLayers() const { return m_allowSubLayers; }
    void SetAllowSubLayers(bool on);

    // Rebuilds the tree from the viewer now, keeping the selection.
    void Update();
    // The item showing the layer / group (null when not shown), for callers that place pop-ups.
    QTreeWidgetItem* ItemOf(TGIS_Layer* layer) const;
    QTreeWidgetItem* ItemOf(TGIS_HierarchyGroup* group) const;
    // Opens the properties dialog of a vector layer (not modal to the caller: it returns at once).
    TGIS_ControlLegendParamsDialog* ShowParamsDialog(TGIS_Layer* layer);

    // The background of the selected item (the palette's highlight until set).
    TGIS_Color SelectionColor() const;
    void SetSelectionColor(TGIS_Color color);

    // The symbol of a section for a kind of shape, as the map draws it:
    // polygons (and an unknown kind) a filled box, lines a line, points the
    // marker or its picture (relative pictures are found in folder).
    static QImage SectionSymbol(const TGIS_ParamsSectionVector& section, TGIS_ShapeType type, const QSize& size,
                                const QString& folder = QString());

Q_SIGNALS:
    // The selected layer or group changed (null: nothing of that kind selected).
    void LayerSelect(TGIS_Layer* layer);
    void GroupSelect(TGIS_HierarchyGroup* group);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TGIS_Layer* layerOf(const QTreeWidgetItem* item) const;
    TGIS_HierarchyGroup* groupOf(const QTreeWidgetItem* item) const;
    // In the viewer, as one of its layers or a sub-layer of one.
    bool hasLayer(const TGIS_Layer* layer) const;
    bool isTopLayer(const TGIS_Layer* layer) const;
    bool hasGroup(const TGIS_HierarchyGroup* group) const;
    QTreeWidgetItem* layerItem(TGIS_Layer* layer, QTreeWidgetItem* parent);
    void rebuild();
    void scheduleSync();
    quint64 signature() const;
    void onItemChanged(QTreeWidgetItem* item, int column);
    void onSelectionChanged();
    void moveLayer(TGIS_Layer* layer, TGIS_Layer* target);

    QPointer<TGIS_ViewerWnd> m_viewer;
    TGIS_ControlLegendMode m_mode = TGIS_ControlLegendMode::Layers;
    QHash<const TGIS_Layer*, bool> m_expanded;
    TGIS_Layer* m_lastLayer = nullptr;
    // Added to the viewer since the last rebuild: scrolled into sight then.
    TGIS_Layer* m_added = nullptr;
    TGIS_HierarchyGroup* m_lastGroup = nullptr;
    quint64 m_signature = 0;
    QPoint m_pressPos;
    TGIS_Layer* m_pressLayer = nullptr;
    TGIS_HierarchyGroup* m_pressGroup = nullptr;
    bool m_dragging = false;
    bool m_building = false;
    bool m_syncPending = false;
    bool m_allowMove = true;
    bool m_allowActive = true;
    bool m_allowParams = true;
    bool m_allowSubLayers = true;
};
