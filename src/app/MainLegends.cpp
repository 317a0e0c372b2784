/*
 * Connects the main window's two legends to their toolbars, popup menus and tabs, and carries out
 * the commands on the selected layer or group. InstallLegendPanels makes the connections; after
 * that a layer picked in either legend goes to LegendLayerChosen, which points the new-element
 * window, the search window and the data panel at it. The layer commands take no layer argument:
 * they ask the layer legend for its selection when they run, and most end silently without one.
 * The main window is reached through the global frmMain, which may be null.
 */
#include "app/MainLegends.h"

#include "app/CurrentShape.h"
#include "app/LayerFileCommands.h"
#include "app/MacroHost.h"
#include "app/MainDataPanel.h"
#include "app/MainFileCommands.h"
#include "app/MainFileDialogs.h"
#include "app/MainFrm.h"
#include "app/MainMenus.h"
#include "app/MainSearch.h"
#include "data/users/ProjectFrm.h"
#include "data/exchange/SQLiteExport.h"
#include "data/selection/SearchElement.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/GisMap.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageService.h"
#include "shared/FormRegistry.h"
#include "shared/brevantLib.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>
#include <QToolBar>

#include <functional>

namespace {

const QString kDone = QStringLiteral("処理完了.");

// Null while there is no main window. A layer returned by legendLayer therefore proves that both
// frmMain and this legend exist, which is why the commands use them without another check once
// they have a layer.
TGIS_ControlLegend* layerLegend()
{
    return frmMain ? frmMain->GIS_ControlLegendLayer : nullptr;
}

// The layer popup's layer: the one selected in the layer legend.
TGIS_Layer* legendLayer()
{
    TGIS_ControlLegend* legend = layerLegend();
    return legend ? legend->GIS_Layer() : nullptr;
}

// Both legends get the same buttons with the same commands. The suffix keeps the object names
// apart: "ToolButtonReadLayer" on the layer bar, "ToolButtonReadLayer2" on the group bar.
void addToolBarButtons(QToolBar& bar, const QString& suffix)
{
    auto button = [&](const char* name, const QString& hint, std::function<void()> run) {
        QAction* a = bar.addAction(hint);
        a->setObjectName(QLatin1String(name) + suffix);
        a->setToolTip(hint);
        // The bar is the connection's context, so the stored routine goes away with it.
        QObject::connect(a, &QAction::triggered, &bar, [run = std::move(run)] { run(); });
    };
    button("ToolButtonReadLayer", QStringLiteral("レイヤーを追加します"), OpenVectorFiles);
    button("ToolButtonRemoveLayer", QStringLiteral("レイヤーを除去します"), CloseCurrentLayer);
    button("ToolButtonSaveLayer", QStringLiteral("選択しているレイヤーを保存します"), SaveCurrentLayerAsShape);
    button("ToolButtonNewLayer", QStringLiteral("新規レイヤーを作成します"),
           [] { RunLauncher(QStringLiteral("popMenuItemNewLayer")); });
    button("ToolButtonNewElement", QStringLiteral("新規図形を作成します"), [] { RunLauncher(QStringLiteral("bbtnNewElement")); });
    bar.addSeparator();
    button("ToolButtonCloseAll", QStringLiteral("全てのレイヤーを閉じます"), CloseAllLayersCommand);
}

// Finds only windows that have the main window as an ancestor. It goes through all matches because
// the name alone does not tell a top-level window from an embedded widget.
bool windowShowing(const char* name)
{
    if (!frmMain)
        return false;
    for (QWidget* w : frmMain->findChildren<QWidget*>(QLatin1String(name)))
        if (w->isWindow() && w->isVisible())
            return true;
    return false;
}

// Unlike windowShowing, this also accepts a hidden window.
bool windowExists(const char* name)
{
    return frmMain && frmMain->findChild<QWidget*>(QLatin1String(name));
}

} // namespace

// Negative counts are shown as zero: -1 gives "0 件", 12 gives "12 件".
QString LayerCountText(int count)
{
    return QStringLiteral("%1 件").arg(count < 1 ? 0 : count);
}

// A closed ring of five points, the first repeated at the end, running clockwise from the lower
// left with Y upwards. An extent from (0, 0) to (10, 5) gives (0,0), (0,5), (10,5), (10,0), (0,0).
QList<TGIS_Point> ExtentRing(const TGIS_Extent& e)
{
    return {{e.XMin, e.YMin}, {e.XMin, e.YMax}, {e.XMax, e.YMax}, {e.XMax, e.YMin}, {e.XMin, e.YMin}};
}

// Both legends keep their own selection, so both are cleared. Commands that go through legendLayer
// then find no layer until one is selected again.
void LegendClearSelection()
{
    if (!frmMain)
        return;
    frmMain->GIS_ControlLegendLayer->SetGIS_Layer(nullptr);
    frmMain->GIS_ControlLegendGroup->SetGIS_Layer(nullptr);
}

void SetLegendLayerZOrder(int zOrder)
{
    TGIS_Layer* layer = legendLayer();
    if (!layer)
        return;
    layer->SetZOrder(zOrder);
    layerLegend()->Update();
    // Setting the zoom to itself makes the viewer apply the order and redraw.
    frmMain->GIS->SetZoom(frmMain->GIS->Zoom());
}

void ExpandLegendLayer(bool expand)
{
    TGIS_Layer* layer = legendLayer();
    if (!layer)
        return;
    if (expand)
        layerLegend()->Expand(layer);
    else
        layerLegend()->Collapse(layer);
    layerLegend()->Update();
}

// Goes through the viewer's layers, not the legend's rows, and updates the legend once after the
// loop.
void CollapseAllLegendLayers()
{
    if (!frmMain)
        return;
    for (TGIS_Layer* layer : frmMain->GIS->Items())
        layerLegend()->Collapse(layer);
    layerLegend()->Update();
}

void ZoomToLegendLayer()
{
    TGIS_Layer* layer = legendLayer();
    if (!layer)
        return;
    // In the map's system: a layer of another system lies elsewhere in its own units.
    const TGIS_Extent extent = frmMain->GIS->Map().LayerExtent(*layer);
    // An empty extent gives nothing to zoom to, so the view stays where it is.
    if (!extent.isEmpty())
        frmMain->GIS->SetVisibleExtent(extent);
}

void ShowLegendLayerCount()
{
    TGIS_Layer* layer = legendLayer();
    if (!layer)
        return;
    // The count looks the layer up in GIS by its name, not by the pointer held here.
    const int count = CountShapesInLayer(*frmMain->GIS, layer->Name());
    platform::showInfo(layer->Name() + QStringLiteral("\r") + LayerCountText(count));
}

// The cast gives null both when nothing is selected and when the layer is not a vector layer, so
// one warning covers both cases.
void SaveLegendLayer()
{
    auto* vector = dynamic_cast<TGIS_LayerVector*>(legendLayer());
    if (!vector) {
        platform::showWarning(QStringLiteral("正しくベクトルレイヤーを選択してから実行してください"));
        return;
    }
    // A save that did not happen is not reported as done.
    if (!vector->SaveAll()) {
        platform::showWarning(QStringLiteral("レイヤー保存に失敗"));
        return;
    }
    platform::showInfo(vector->Name() + QStringLiteral(" を保存しました"));
}

// Only for raster layers. The user picks a folder, starting from the raster's own one or from the
// home folder when the layer has no path; a cancelled dialog returns an empty list and ends the
// command.
void WriteLegendLayerWorldFile()
{
    TGIS_Layer* layer = legendLayer();
    if (!layer)
        return;
    if (!layer->IsPixel()) {
        platform::showWarning(QStringLiteral("ラスターファイルではありません"));
        return;
    }
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Kind::Folder;
    request.title = QStringLiteral("写真の保存されているフォルダを指定してください");
    request.startFolder = layer->Path().isEmpty() ? QDir::homePath() : QFileInfo(layer->Path()).absolutePath();
    const QStringList chosen = ChooseFiles(request, frmMain);
    if (chosen.isEmpty())
        return;
    try {
        // Layer->Extent() is in the layer's own units, not converted to the map's system as in
        // ZoomToLegendLayer. The ring hands over its corners.
        if (MainMacroHost().WriteWorldFileAs(chosen.first(), layer->Path(), ExtentRing(layer->Extent())))
            platform::showInfo(kDone);
    } catch (const TMacroRoutineMissing&) {
        platform::showWarning(kNotAvailableMessage);
    }
}

void SaveLegendLayerAsSQLite()
{
    TGIS_Layer* layer = legendLayer();
    if (!layer)
        return;
    TFileDialogRequest request;
    request.kind = TFileDialogRequest::Kind::Save;
    request.title = QStringLiteral("保存ファイル名を指定してください");
    request.defaultSuffix = QStringLiteral("sqlite");
    request.filter = QStringLiteral("SQLite(*.sqlite)|*.sqlite");
    const QStringList chosen = ChooseFiles(request, frmMain);
    if (chosen.isEmpty())
        return;
    TGIS_ViewerWnd* viewer = frmMain->GIS;
    // The exporter receives the layer's name and a function that finds layers in the viewer by
    // name, so it needs no access to the window. A result of 0 means success.
    const int rc = ExportLayerToSQLite(chosen.first(), layer->Name(), QString(),
                                       [viewer](const QString& name) { return viewer->Get(name); });
    if (rc == 0)
        platform::showInfo(kDone);
    else
        platform::showWarning(QStringLiteral("SQLiteレイヤー保存に失敗"));
}

void ReloadLegendLayer()
{
    if (TGIS_Layer* layer = legendLayer()) {
        // The layer is reopened before the redraw is requested, so that the map is painted from
        // the reloaded data.
        layer->ReOpen();
        frmMain->GIS->InvalidateWholeMap();
    }
}

void ExpandLegendGroup()
{
    if (!frmMain)
        return;
    TGIS_HierarchyGroup* group = frmMain->GIS_ControlLegendGroup->GIS_Group();
    if (!group) {
        platform::showWarning(QStringLiteral("グループが選択されていません"));
        return;
    }
    frmMain->GIS_ControlLegendGroup->ExpandGroup(group);
    frmMain->GIS_ControlLegendGroup->Update();
}

// A null entry in the hierarchy is skipped. The legend is updated once at the end, not per group.
void CollapseAllLegendGroups()
{
    if (!frmMain)
        return;
    TGIS_HierarchyManager& h = frmMain->GIS->Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i)
        if (TGIS_HierarchyGroup* g = h.Group(i))
            frmMain->GIS_ControlLegendGroup->CollapseGroup(g);
    frmMain->GIS_ControlLegendGroup->Update();
}

// Clears the grouping only; no layer is closed here. Both legends and the map are refreshed
// because each may depend on the groups.
void ClearAllLegendGroups()
{
    if (!frmMain)
        return;
    frmMain->GIS->Hierarchy().ClearGroups();
    frmMain->GIS_ControlLegendGroup->Update();
    frmMain->GIS_ControlLegendLayer->Update();
    frmMain->GIS->InvalidateWholeMap();
}

// Raster layers, an empty viewer and a cleared selection (null layer) are ignored, so the other
// windows keep their previous target. The name is copied first and used for all three of them.
void LegendLayerChosen(TGIS_Layer* layer, bool fromGroupLegend)
{
    if (!frmMain || frmMain->GIS->IsEmpty() || !layer || layer->IsPixel())
        return;
    const QString name = layer->Name();
    // The group legend retargets whenever the windows exist; the layer legend only while they show.
    if (fromGroupLegend ? windowExists("frmNewElement") : windowShowing("frmNewElement"))
        CallFormTextRoutine(QStringLiteral("SetNewElementTargetLayer"), name);
    // The same rule as for the new-element window: a hidden search window is retargeted from the
    // group legend but left alone from the layer legend.
    if (frmSearchElement && (fromGroupLegend || frmSearchElement->isVisible()))
        frmSearchElement->SetSearchTargetLayer(*frmMain->GIS, name);
    TDataPanel* panel = MainDataPanel();
    // isHidden tests the panel's own flag, so an opened panel counts as open even while the main
    // window itself is not on screen. A closed panel is not loaded with data.
    if (panel && !frmMain->PanelDataSetCurrentLayer->isHidden()) {
        // The question about saving has to come before OpenLayerDataPanel puts the chosen layer's
        // records into the panel.
        TDataPanel::ConfirmSaveBeforeSearch(*frmMain->GIS, name);
        panel->OpenLayerDataPanel(name, QString(), -1);
        // Filled after the panel is opened, since the field names come from the data set that now
        // belongs to the new layer.
        TDataPanel::FillFieldNameCombo(*panel->cmbFieldForSearchRecord_of_CurrentLayer, panel->GIS_DataSetCuurentLayer);
        // The slider's value is written to the edit box and the width is read back from there, so
        // the box and the grid agree. A slider at 80 gives the text "80" and columns 80 wide; 60
        // is used only when the text is not a number.
        panel->EditColumnSize->setText(QString::number(panel->TrackBar1->value()));
        bool ok = false;
        const int width = panel->EditColumnSize->text().toInt(&ok);
        panel->SetGridColumnWidths(ok ? width : 60);
    }
}

// To be called once, after the layout: a second call would add every button and connection again.
// The toolbars, legends and tab controls must exist, and frmMain must already be set, because the
// popup menus are looked up through it and not through main.
void InstallLegendPanels(TfrmMain& main)
{
    addToolBarButtons(*main.ToolBarLegendLayer, QString());
    addToolBarButtons(*main.ToolBarLegendGroup, QStringLiteral("2"));

    QObject::connect(main.GIS_ControlLegendLayer, &TGIS_ControlLegend::LayerSelect, &main,
                     [](TGIS_Layer* layer) { LegendLayerChosen(layer, false); });
    QObject::connect(main.GIS_ControlLegendGroup, &TGIS_ControlLegend::LayerSelect, &main,
                     [](TGIS_Layer* layer) { LegendLayerChosen(layer, true); });

    // The menu is found by object name at this moment. If it has not been created yet, the legend
    // keeps its default context menu handling and is not connected later.
    auto popupOn = [](TGIS_ControlLegend* legend, const char* menuName) {
        auto* menu = frmMain ? frmMain->findChild<QMenu*>(QLatin1String(menuName)) : nullptr;
        if (!menu)
            return;
        legend->setContextMenuPolicy(Qt::CustomContextMenu);
        // For a scrolling widget Qt reports the position relative to the viewport, so it is the
        // viewport that maps it to the screen; mapping from the legend itself would shift the menu
        // by the frame.
        QObject::connect(legend, &QWidget::customContextMenuRequested, legend,
                         [legend, menu](const QPoint& pos) { menu->popup(legend->viewport()->mapToGlobal(pos)); });
    };
    popupOn(main.GIS_ControlLegendLayer, "PopupMenuLegendLayer");
    popupOn(main.GIS_ControlLegendGroup, "PopupMenuLegendGroup");

    // "属性" shows the current shape; "総計" is refreshed by the search unit.
    QObject::connect(main.PageControlAttr, &QTabWidget::currentChanged, &main, [&main](int index) {
        if (index != 0)
            return;
        // Without a current shape the page keeps what it shows.
        if (const TGIS_Shape* shape = GetCurrentShape())
            ShowShapeInfo(*shape);
    });
    // The hidden catalogue tab opens the catalogue window instead.
    QObject::connect(main.PageControlProjectLegend, &QTabWidget::currentChanged, &main, [&main](int index) {
        if (index != 2)
            return;
        // The tab is hidden and page 0 selected before the window opens, so the catalogue page
        // never stays in front. Both calls can raise currentChanged again, and the index test
        // above ends those nested runs.
        main.PageControlProjectLegend->setTabVisible(2, false);
        main.PageControlProjectLegend->setCurrentIndex(0);
        ShowProjectForm(1, main);
    });
}
