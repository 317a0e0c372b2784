#pragma once
// What the options window pushes into the rest of the program, as three narrow
// interfaces: the main window (implemented by the main window), its map viewer
// and the kernel's program-wide options. The options window holds non-owning
// pointers to them (TfrmSettings::setTargets); a missing target is skipped, so the
// window works on its own in tests and before the main window exists.
// All calls are made on the UI thread.

#include "kernel/GisTypes.h"

#include <QString>
#include <QStringList>

// What both legends of the main window let the user do.
struct TLegendPermissions {
    bool allowMove = true;
    bool allowActive = true;
    bool allowExpand = true;
    bool allowParams = true;
    bool allowSelect = true;
    bool allowParamsVisible = true;

    bool operator==(const TLegendPermissions&) const = default;
};

// The link of a layer to a table of an external database.
struct TDatabaseLinkOptions {
    QString layer;
    QString primaryKey;
    QString databaseFile;
    QString table;
    QString field;
};

// The viewer's multi-user mode.
enum class TSettingsMultiUser { Default = 0, SingleUser = 1, MultiUser = 2 };

class ISettingsMainWindow {
public:
    virtual ~ISettingsMainWindow() = default;

    virtual void setMainCaption(const QString& caption) = 0;
    // Panel 5 of the status bar.
    virtual void setStatusPanel5(const QString& text) = 0;
    virtual void setLegendPermissions(const TLegendPermissions& permissions) = 0;
    virtual void setLegendCompact(bool compact) = 0;
    virtual void setLegendRectangleIcons(bool rectangle) = 0;
    // ToolBarLegendLayer and ToolBarLegendGroup.
    virtual void setLegendToolbarsVisible(bool layerToolbar, bool groupToolbar) = 0;
    // menuItemMoveAndRotate.
    virtual void setMoveAndRotateEnabled(bool enabled) = 0;
    // bbtnModifyGISAttr.
    virtual void setModifyAttributeButtonVisible(bool visible) = 0;
    // Captions of popMenuItemQuickRelation and popMenuItemProjectLink, with their
    // accelerators already appended.
    virtual void setQuickRelationCaption(const QString& caption) = 0;
    virtual void setProjectLinkCaption(const QString& caption) = 0;
    // One of the view-panel buttons, by its object name (bbtnSelect, bbtnZoomin, ...).
    virtual void setViewButtonVisible(const QString& buttonName, bool visible) = 0;
    // The item index of cmbDoWhenDoubleClick.
    virtual void setDoubleClickAction(int index) = 0;
    // SetToolbarTextMode.
    virtual void setToolbarTextMode(bool iconsOnly) = 0;
    // SetMainMenuVisible ("ON" for true).
    virtual void setMainMenuVisible(bool visible) = 0;
    // ApplyVclStyle: the window style of that name for the program.
    virtual void applyWindowStyle(const QString& styleName) = 0;
    // FindDataFile and LoadMapTipTemplates of the map-tip table named in the options.
    virtual void loadMapTipTable(const QString& fileName) = 0;
    // LinkDatabaseTable for the open project.
    virtual void linkDatabaseTable(const TDatabaseLinkOptions& link) = 0;
    virtual bool isMinimapPanelVisible() const = 0;
    virtual void openMinimap() = 0;
    // bbtnModifyElement of the element-selection window, then UpdateSelectWindowMode.
    virtual void setSelectWindowModifyButtonVisible(bool visible) = 0;
    // Empties the hint of the result list ListViewSearch.
    virtual void clearSearchListHint() = 0;
    // The renderer of the sub map window's viewer, when that window exists.
    virtual void setSubWindowRenderer(const QString& rendererName) = 0;
};

class ISettingsViewer {
public:
    virtual ~ISettingsViewer() = default;

    virtual void setBackgroundColor(TGIS_Color color) = 0;
    virtual void setAnimations(bool on) = 0;
    virtual void setSelectionColor(TGIS_Color color) = 0;
    virtual void setSelectionWidth(int width) = 0;
    virtual void setSelectionTransparency(int percent) = 0;
    virtual void setSelectionOutlineOnly(bool outlineOnly) = 0;
    virtual void setAutoStyle(bool on) = 0;
    virtual void setTiledPaint(bool on) = 0;
    // Delay of the viewer's redraw after a change, in ms.
    virtual void setDelayedUpdate(int milliseconds) = 0;
    virtual void setMultiUserMode(TSettingsMultiUser mode) = 0;
    // The renderer registry: the names the options offer, and the viewer's own.
    virtual QStringList rendererNames() const = 0;
    virtual QString currentRendererName() const = 0;
    virtual void setRenderer(const QString& rendererName) = 0;
};

class ISettingsKernel {
public:
    virtual ~ISettingsKernel() = default;

    // The scale factor the kernel's own dialogs use.
    virtual void setGuiScale(double scale) = 0;
    // "TGIS_LayerGML.AxisOrder": "NE" or "EN".
    virtual void setGmlAxisOrder(const QString& order) = 0;
};

struct TSettingsTargets {
    ISettingsMainWindow* mainWindow = nullptr;
    ISettingsViewer* viewer = nullptr;
    ISettingsKernel* kernel = nullptr;
};
