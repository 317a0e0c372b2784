/*
 * Replaces the texts of an already built window with English ones by looking its objects up by
 * name. A fixed table pairs object names with captions; ApplyEnglishCaptions walks it, finds the
 * objects under the window and hands each to setCaption, which picks the setter that fits the
 * object's class. Only objects that exist at the time of the call are reached, so it has to run
 * after the menus, pages and buttons are made and named. Nothing here keeps the earlier texts, so
 * a change cannot be undone from this code.
 */
#include "app/EnglishCaptions.h"

#include "kernel/widgets/GisControlAttributes.h"

#include <QAbstractButton>
#include <QTableWidget>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

// The names are matched exactly, case included, so the mix of "MenuItem" and "menuItem" must
// follow the objects' own names; an entry that matches nothing is passed over without a message.
// In the captions Qt reads "&" as the mark of the access key and "&&" as a plain ampersand:
// "Copy&&paste(&C)" is shown as "Copy&paste(C)" with C as its key.
const std::vector<std::pair<QString, QString>>& EnglishCaptionTable()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid and callers may iterate over it without a copy.
    static const std::vector<std::pair<QString, QString>> table = {
        {"menuItemFile", "File(&F)"},
        {"MenuItemReadProject", "Read Project(&P)"},
        {"MenuItemSaveProject", "Overwrite Project(&S)"},
        {"menuItemCreateNewProject", "Project save as(&N)"},
        {"menuItemSaveLayer", "Save Layer(&L)"},
        {"MenuItemReadNormal", "Read data(&R)"},
        {"MenuItemReadFileGeo", "Read FileGEO(&F)"},
        {"menuItemReadWMTS", "Read WMTS(&W)"},
        {"MenuItemGISClear", "Clear all data(&C)"},
        {"MenuItemExport", "Export Layer(&E)"},
        {"MenuItemSaveInifiles", "Save ini File(&I)"},
        {"MenuItemPrint", "Print(&T)"},
        {"menuItemQuit", "Quit(&Q)"},
        {"menuItemModify", "Modify(&E)"},
        {"menuItemMoveAndRotate", "Move(&M)"},
        {"menuItemRotateSymbol", "RotateSymbol(&R)"},
        {"menuItemSearchCoord", "Search Coord(&F)"},
        {"menuItemCopyPaste", "Copy&&paste(&C)"},
        {"menuItemCaptureScreen", "Capture ViewWindow(&W)"},
        {"menuItemSnap", "snap(&S)"},
        {"menuItemDeleteSelectElement", "Delete SingleSelection(&D)"},
        {"menuItemDeleteAllSelection", "Delete AllSelection(&L)"},
        {"menuItemUndo", "Undo(&U)"},
        {"menuItemRedo", "Redo(&Y)"},
        {"MenuItemMeasure", "Measure(&M)"},
        {"MenuItemMeasureDistance", "Measure Distance(&L)"},
        {"MenuItemMeasureArea", "Measure Area(&A)"},
        {"MenuItemToolOption", "Tool(&T)"},
        {"menuItemOption", "Option(&O)"},
        {"menuItemToolLanguage", "Languages(&L)"},
        {"menuItemChangeRateVector", "Change Rate of Vector(&B)"},
        {"MenuItemShapeDBFConvertLabel", "Convert Shape Labels(&L)"},
        {"menuItemCreatePointFromGPS", "Create Point from Picture of GPS(&G)"},
        {"menuItemView2Raster", "Convert vector to raster(&R)"},
        {"menuItemCreateWorldFile", "Create World file(&W)"},
        {"menuItemCreatePaperShapePolyon", "Create Paper Shape Polygon(&P)"},
        {"menuItemCordinateSystem", "CoordinateSystem(&Y)"},
        {"menuItemCommand", "Command(&C)"},
        {"MenuItemRelationMobileBrevant", "Relation Mobile Brevant(&M)"},
        {"MenuItemWindow", "Window(&W)"},
        {"menuItemViewerScale", "Viewer Scale(&S)"},
        {"MenuItemWindowRotateView", "Rotate View(&R)"},
        {"menuItemMinimap", "Mini map(On/Off)(&M)"},
        {"MenuItemHelp", "Help(&H)"},
        {"menuItemHelpProjectManual", "menual for project(&B)"},
        {"MenuItemHelpVersion", "Version information(&V)"},
        {"MenuItemHelpManualOnline", "manual online(&M)"},
        // Beyond the captions the window always had in English: the rest of the
        // menus, so that no menu is half English and half Japanese.
        {"S1", "Save Layer as Shapefile(&H)"},
        {"menuItemExportPixelStore", "Export Layer to PixelStore(&X)"},
        {"MenuItemReadInifiles", "Read ini File(&A)"},
        {"MenuItemCopyAttributes", "Copy Attributes(&A)"},
        {"MenuItemPasteAttributes", "Paste Attributes(&P)"},
        {"menuItemRotateLine3Points", "Rotate by 3 Points(&K)"},
        {"menuItemMova", "Move Vertices Together(&V)"},
        {"menuItemLinkLine", "Link Lines(&I)"},
        {"menuItemSplitPolygon", "Split Shape(&B)"},
        {"menuItemPolMerge", "Merge Shapes(&G)"},
        {"menuItemJunc", "Show Vertices(&J)"},
        {"MenuItemShortpath", "Shortest Path(&S)"},
        {"menuItemComputeDistance", "Distance Shapes(&C)"},
        {"menuItemIntersect", "Intersect(&I)"},
        {"menuItemClip", "Clip(&G)"},
        {"menuItemDissolve", "Dissolve(&D)"},
        {"menuItemOverlap", "Overlap(&1)"},
        {"menuItemColorProperty", "Change Shape Colours(&A)"},
        {"menuItemAddRelated", "Add Related Attributes(&Z)"},
        {"menuItemCreateViewBox", "Create Progress Shapes(&S)"},
        {"menuItemCreateRangePolygon", "Create Range Box Polygon(&X)"},
        {"menuItemSymbolPicture", "Create Symbol Picture(&M)"},
        {"menuItemPanorama", "Show Panorama(&N)"},
        {"menuItemLidar", "Point Cloud (LiDAR)(&Y)"},
        {"menuItemCreateLidarProject", "Create Smart Project(&S)"},
        {"menuItemSmartStyle", "Create Smart Style File(&F)"},
        {"menuItemCreateTriangle", "Create TIN(&T)"},
        {"menuItemRapidClip", "Clip Point Cloud(&R)"},
        {"menuItemGesui", "Sewer(&F)"},
        {"menuItemCreateGesuiDX", "Create Base Database(&D)"},
        {"menuItemKivo", "Kivo(&V)"},
        {"menuItemGetLatolonFromKirotei", "Lat/Lon from Kilometrage(&K)"},
        {"menuItemKivoKaikoubu", "Opening Drawing(&H)"},
        {"menuItemKivoKaikouKyotai", "Opening Housings(&T)"},
        {"menuItemCreateKeba", "Create Hachures(&K)"},
        {"menuItemCheckNode", "Check Nodes(&E)"},
        {"menuItemCheckTwist", "Check Twists and Crossings(&T)"},
        {"menuItemSearchLengthZero", "Find Zero-Length Shapes(&0)"},
        {"menuItemCreatePolygon", "Create Polygons(&W)"},
        {"menuItemCentroid", "Create Centroids(&J)"},
        {"menuItemCorrelate", "Correlate(&Q)"},
        {"menuItemCreateHolePolygon", "Create Hole Shapes(&H)"},
        {"menuItemUtility", "Utility(&U)"},
        {"menuItemUserFileStore", "User File Store(&U)"},
        {"menuItemSinksAndFlats", "Sinks and Flats(&A)"},
        {"menuItemMergeShape", "Merge Shape Data(&S)"},
        {"menuItemMergeMDB", "Merge Attribute Databases(&B)"},
        {"menuItemRenumbering", "Renumber Mobile Codes(&R)"},
        {"menuItemCreateLayoutPoint", "Create Layout Points(&C)"},
        {"menuItemMatchingFieldCopy", "Matching Attribute Copy(&Z)"},
        {"menuItemGoogleGeoCoding", "Google Geocoding(&E)"},
        {"menuItemTransFormEditor", "Transform Editor(&T)"},
        {"menuItemGMSync", "Google Map Sync(&Y)"},
        {"menuItemLanguageEnglish", "English(&E)"},
        {"menuItemLanguageJapanese", "Japanese(&J)"},
        {"menuItemSubForm", "Sub Form(&F)"},
        {"menuItemSubFormOn", "&On"},
        {"menuItemSubFormOff", "O&ff"},
        {"menuItemViewerScaleManual", "Set Manually"},
        {"menuItemResetWindowSize", "Reset Window Size(&I)"},
        {"menuItemResetLegendWidth", "Reset Legend Width(&L)"},
        {"TabSheetGroupLayer", "Group"},
        {"TabSheetLayer", "Layer"},
        {"TabSheetAttribute", "Attribute"},
        {"TabSheetSearchInformation", "Search Result"},
        {"bbtnSelect", "Select"},
        {"bbtnZoomin", "ZoomIn"},
        {"bbtnZoomout", "ZmOut"},
        {"bbtnAreazoomin", "ZmArea"},
        {"bbtnAreazoominEx", "ZoomEx"},
        {"bbtnFullExtent", "Full"},
        {"bbtnPan", "Pan"},
        {"bbtnSearchElement", "Search"},
        {"bbtnPrint", "Print"},
        {"bbtnModifyGISAttr", "Modify Attribute"},
        {"bbtnSearchRecordStart", "serach"},
        {"bbtnSearchFree", "free"},
        {"bbtnCloseCurrentLayerDataSetPanel", "Close"},
        {"PanelDatasetCurrentLayerMenuJumpCaption", "JumpScale"},
        {"ckMoveRecordWhenClickElement", "relation with element"},
        {"PanelDatasetCurrentLayerMenuRetsuhabaCaption", "Width"},
        {"LabelSearchPanelScale", "Scale for jump"},
    };
    return table;
}

namespace {

// A page of a QTabWidget sits in the tab widget's stack.
QTabWidget* tabWidgetOf(QWidget* page)
{
    // A window without a parent gives null here, and qobject_cast passes null through, so the test
    // below covers that case too.
    QWidget* stack = page->parentWidget();
    if (!qobject_cast<QStackedWidget*>(stack))
        return nullptr;
    // A stacked widget can also stand on its own; its parent is then no QTabWidget and the cast
    // gives null, so its pages are not taken for tab sheets.
    return qobject_cast<QTabWidget*>(stack->parentWidget());
}

// Tries the classes one after another and returns true at the first that fits, false when the
// object has no caption this code can set. Menus, buttons and labels are QWidgets as well, so the
// tab page test must stay last: a label used directly as a page gets its own text changed, not its
// tab's.
bool setCaption(QObject* object, const QString& caption)
{
    // QAction is not a widget, so an action is recognised only here.
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(caption);
        return true;
    }
    // A menu's title is the text of its menuAction(), so this also changes the entry shown in the
    // menu bar or in the parent menu.
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(caption);
        return true;
    }
    // The common base class covers push buttons, tool buttons, check boxes and radio buttons in
    // one branch.
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(caption);
        return true;
    }
    if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(caption);
        return true;
    }
    // A page does not hold its tab's text; the QTabWidget does, by index. The page is therefore
    // traced back to its tab widget and looked up there.
    if (auto* page = qobject_cast<QWidget*>(object)) {
        if (QTabWidget* tabs = tabWidgetOf(page)) {
            tabs->setTabText(tabs->indexOf(page), caption);
            return true;
        }
    }
    // Reached for a plain widget that is no tab page and for any other QObject that happens to
    // carry a name of the table.
    return false;
}

} // namespace

int ApplyEnglishCaptions(QWidget& window, const QString& language)
{
    // The comparison is exact: "English" or an empty setting leaves the window untouched and
    // returns 0, just as a run that finds nothing does.
    if (language != QLatin1String("ENGLISH"))
        return 0;
    // The attribute page's headings.
    for (TGIS_ControlAttributes* attributes : window.findChildren<TGIS_ControlAttributes*>())
        attributes->Grid()->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
    // Counts table entries, not objects: a name borne by a menu and by its action adds 1, although
    // both get the caption.
    int found = 0;
    // Entries are applied in table order, so if a name were listed twice the later caption would
    // stay and both entries would count.
    for (const auto& [name, caption] : EnglishCaptionTable()) {
        // Several objects may carry a name (a menu and its action): give all the caption.
        bool any = false;
        // The search goes through all levels below the window but does not include the window
        // itself. setCaption stands to the left of || so that it runs for each object; with any on
        // the left, the first success would keep the remaining objects from being changed.
        for (QObject* object : window.findChildren<QObject*>(name))
            any = setCaption(object, caption) || any;
        // An object that was found but has no caption to set leaves any false, so its entry is not
        // counted.
        found += any ? 1 : 0;
    }
    return found;
}
