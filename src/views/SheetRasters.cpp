/*
 * Turns sheet-index polygons into raster layers, and into world files for the same images. The
 * geometry helpers decide which sheets meet the view or hold a clicked point, TSheetImageFinder
 * and SheetImagePath turn a sheet number into an existing file, and loadSheets makes a layer named
 * by that number. The automatic display and the click handler both end in loadSheets, so scale
 * limit, look and legend group are handled in one place. Layers are recognised later by class name
 * and layer name alone; no list of loaded sheets is kept here. World files take a separate path
 * that shares the finder and the polygon helpers.
 */
#include "views/SheetRasters.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayer.h"
#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/LocalPath.h"
#include "platform/SaveFile.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageService.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevantLib.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "shared/vrlibImage.h"
#include "shared/vrmath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

// The removal, z-order and loaded checks compare ClassName() with these texts exactly, so JPEG and
// TIFF photographs are handled apart from each other.
const QLatin1StringView kJpgClass("TGIS_LayerJPG");
const QLatin1StringView kTiffClass("TGIS_LayerTIFF");

// Copies one part into a contiguous list, because PointInPolygonXY takes a pointer and a count.
QList<TGIS_Point> partPoints(const TGIS_Shape& shape, int part)
{
    QList<TGIS_Point> out;
    const int n = shape.GetPartSize(part);
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out << shape.GetPoint(part, i);
    return out;
}

// Fewer than three points enclose nothing and are answered false before the library call. Only the
// result -1 counts as inside; any other result is taken as not inside.
bool insideRing(const QList<TGIS_Point>& ring, const TGIS_Point& p)
{
    return ring.size() >= 3 && PointInPolygonXY(ring.constData(), int(ring.size()), p) == -1;
}

// The current scale denominator; 100000000 when the scale cannot be read.
double scaleDenominator(const TGIS_ViewerWnd& viewer)
{
    const double s = viewer.ScaleAsFloat();
    // Written as !(s > 0) so that NaN is caught along with zero and negative values. The huge
    // fallback reads as a view zoomed far out, so the usual limits then refuse to load.
    if (!(s > 0) || !std::isfinite(s))
        return 100000000.0;
    return 1.0 / s;
}

void removeByClass(TGIS_ViewerWnd* viewer, QLatin1StringView className)
{
    if (!viewer)
        return;
    // Runs from the last index down, because a deletion shifts the layers behind it and an upward
    // loop would skip the next one.
    for (int i = viewer->LayerCount() - 1; i >= 0; --i) {
        TGIS_Layer* layer = viewer->Layer(i);
        if (layer && layer->ClassName() == className)
            viewer->Delete(layer);
    }
}

void removeByClassInGroup(TGIS_ViewerWnd& viewer, QLatin1StringView className, const QString& group)
{
    // Downward for the same reason as in removeByClass. The group is asked about the layer while
    // the layer still exists, hence before Delete.
    for (int i = viewer.LayerCount() - 1; i >= 0; --i) {
        TGIS_Layer* layer = viewer.Layer(i);
        if (layer && layer->ClassName() == className && GroupHasLayer(viewer, layer->Name(), group))
            viewer.Delete(layer);
    }
}

void setZOrderByClass(TGIS_ViewerWnd& viewer, QLatin1StringView className, int repaint)
{
    for (TGIS_Layer* layer : viewer.Items())
        if (layer->ClassName() == className)
            layer->SetZOrder(99999);
    // Only the value 1 repaints; loadSheets passes 0 because its callers redraw the map themselves
    // or leave that to their own caller.
    if (repaint == 1)
        viewer.InvalidateWholeMap();
}

// Name and class must both match, so a JPEG and a TIFF photograph of one sheet can be loaded side
// by side.
bool loadedByClass(const TGIS_ViewerWnd& viewer, QLatin1StringView className, const QString& name)
{
    for (TGIS_Layer* layer : viewer.Items())
        if (layer->Name() == name && layer->ClassName() == className)
            return true;
    return false;
}

QString joinFolder(const QString& folder, const QString& name)
{
    // An empty folder gives the bare name; a leading "/" here would turn it into a path from the
    // root.
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Shared by the JPEG and TIFF loaders. Sheets that are already loaded, have no image or do not
// open are passed over without a message, and the count holds only layers really added.
int loadSheets(const QStringList& sheets, TGIS_ViewerWnd& viewer, const TSheetRasterRequest& r, bool tiff)
{
    // Both numbers are denominators: with a limit of 2500, a view at 1:5000 gives 2500 < 5000 and
    // returns, while 1:1000 goes on. This comes before the lock and the clearing, so a view that
    // is too far out leaves the loaded photographs in place.
    if (r.scale < scaleDenominator(viewer))
        return 0;
    const QLatin1StringView cls = tiff ? kTiffClass : kJpgClass;
    const QString programFolder = CurrentEnvLocation().programFolder;
    const QString project = brevant_setting.CURR_PROJECTFILEPATH;
    TSheetImageFinder finder;
    int added = 0;
    // Every path below must reach Unlock at the end; the loop therefore skips a sheet with
    // continue and does not return.
    viewer.Lock();
    // Must precede the loaded check in the loop: sheets dropped here that are still in the list
    // are then loaded anew.
    if (r.clearOutOfView)
        removeByClassInGroup(viewer, cls, r.caption);
    for (const QString& sheet : sheets) {
        if (loadedByClass(viewer, cls, sheet))
            continue;
        const QString path = SheetImagePath(finder, r.folder, sheet, tiff ? QStringLiteral("TIF") : QStringLiteral("JPG"),
                                            programFolder, project);
        if (path.isEmpty())
            continue;
        auto layer = std::make_unique<TGIS_LayerPixel>();
        layer->SetPath(path);
        layer->SetName(sheet);
        layer->SetCodePage(932);
        // Map scale is the reciprocal of the denominator: 2500 gives 0.0004. std::max keeps a zero
        // or negative denominator from dividing by zero or giving a negative scale. The upper
        // limit of 0.01 is 1:100.
        layer->SetMinScale(1.0 / std::max(1, r.scale));
        layer->SetMaxScale(0.01);
        layer->SetTransparency(r.transparency);
        TGIS_ParamsPixel px;
        px.Red = r.red;
        px.Green = r.green;
        px.Blue = r.blue;
        // One filled half is enough to add a zone; the comma is put in even when the other half is
        // empty. With both empty no zone is added.
        if (!r.pixelZone1.isEmpty() || !r.pixelZone2.isEmpty())
            px.TransparentZones << r.pixelZone1 + QLatin1Char(',') + r.pixelZone2;
        layer->SetPixelParams(px);
        layer->SetHideFromLegend(!r.showInLegend);
        // A file that does not open is skipped like a missing one.
        if (!layer->Open())
            continue;
        // Ownership passes to the viewer and layer is empty from here on, so the code below uses
        // the returned pointer.
        TGIS_Layer* in = viewer.Add(std::move(layer));
        ++added;
        if (r.showInLegend && !r.caption.isEmpty()) {
            TGIS_HierarchyManager& h = viewer.Hierarchy();
            // The group is looked up for each added layer, so the first one may create it and the
            // following ones join it.
            TGIS_HierarchyGroup* g = IndexOfGroup(r.caption, viewer) >= 0 ? h.FindGroup(r.caption) : nullptr;
            if (!g)
                g = h.CreateGroup(r.caption);
            if (g)
                g->AddLayer(in->Name());
        }
    }
    setZOrderByClass(viewer, cls, 0);
    viewer.Unlock();
    return added;
}

// The %1 takes the extension as the request holds it, not the upper-cased copy used for comparing.
const QString kExtensionMessage = QStringLiteral("指定拡張子(%1)には対応していません");

} // namespace

// ---------------------------------------------------------------- geometry

bool GisGetLinesCrossing(const TGIS_Point& a1, const TGIS_Point& a2, const TGIS_Point& b1, const TGIS_Point& b2)
{
    // Twice the signed area of the triangle o, a, b: positive when b lies left of the direction o
    // to a, negative when right, zero when the three are in line.
    const auto cross = [](const TGIS_Point& o, const TGIS_Point& a, const TGIS_Point& b) {
        return (a.X - o.X) * (b.Y - o.Y) - (a.Y - o.Y) * (b.X - o.X);
    };
    // Tests only whether q lies in the bounding box of p and r, which means "on the segment" only
    // if the three are already known to be in line. The callers below check for a zero cross
    // product first.
    const auto onSegment = [](const TGIS_Point& p, const TGIS_Point& q, const TGIS_Point& r) {
        return std::min(p.X, r.X) <= q.X && q.X <= std::max(p.X, r.X) && std::min(p.Y, r.Y) <= q.Y
               && q.Y <= std::max(p.Y, r.Y);
    };
    const double d1 = cross(b1, b2, a1);
    const double d2 = cross(b1, b2, a2);
    const double d3 = cross(a1, a2, b1);
    const double d4 = cross(a1, a2, b2);
    // A true crossing needs each segment's ends on opposite sides of the other. For (0,0)-(2,2)
    // and (0,2)-(2,0), d1 = -4, d2 = 4, d3 = 4 and d4 = -4, so the result is true.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    // Touching ends and overlapping segments in one line give a zero above and are caught here.
    // For (0,0)-(1,0) and (1,0)-(1,1), d2 is 0 and a2 lies on b1, so they meet. The comparison
    // with zero is exact, without a tolerance.
    return (d1 == 0 && onSegment(b1, a1, b2)) || (d2 == 0 && onSegment(b1, a2, b2)) || (d3 == 0 && onSegment(a1, b1, a2))
           || (d4 == 0 && onSegment(a1, b2, a2));
}

bool SheetMeetsView(const TGIS_Shape& sheet, const TGIS_Extent& view)
{
    // The ring has five points, the last closing it, so that side 3 below can run from ring[3] to
    // ring[4].
    const std::array<TGIS_Point, 5> ring = ExtentToRing(view);
    const QList<TGIS_Point> viewRing(ring.begin(), ring.end());
    const int parts = sheet.GetNumParts();
    if (parts <= 0)
        return false;
    for (int part = 0; part < parts; ++part)
        for (int i = 0; i < sheet.GetPartSize(part); ++i)
            if (insideRing(viewRing, sheet.GetPoint(part, i)))
                return true;
    // Needed for a sheet that passes through the view with no vertex inside it, such as a long
    // narrow strip.
    const QList<TGIS_Point> first = partPoints(sheet, 0);
    for (int i = 0; i + 1 < first.size(); ++i)
        for (int side = 0; side < 4; ++side)
            if (GisGetLinesCrossing(first[i], first[i + 1], ring[size_t(side)], ring[size_t(side + 1)]))
                return true;
    // Needed when the view lies wholly inside the sheet: then no sheet vertex is in the view and
    // no edges cross, but the view's corners are in the sheet.
    const QList<TGIS_Point> last = partPoints(sheet, parts - 1);
    for (int c = 0; c < 4; ++c)
        if (insideRing(last, ring[size_t(c)]))
            return true;
    return false;
}

int ListSheetsInView(QStringList& list, TGIS_ViewerWnd& viewer, const QString& layerName, const QString& fieldName)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, layerName) < 0 || !layer)
        return 0;
    const TGIS_Extent view = viewer.VisibleExtent();
    for (TGIS_Shape* shp : layer->Loop(view)) {
        const QString sheet = shp->GetFieldAsText(fieldName);
        // The binary search needs a list that is already sorted, so a caller that passes a filled
        // list must pass it in QString order. Inserting at the found place keeps it so: "A2" goes
        // between "A1" and "A3".
        const auto at = std::lower_bound(list.begin(), list.end(), sheet);
        // A number already listed skips the geometry test. When several shapes share a number, one
        // that meets the view is enough.
        if (at != list.end() && *at == sheet)
            continue;
        if (SheetMeetsView(*shp, view))
            list.insert(at, sheet);
    }
    return 0;
}

QString SheetAtPoint(TGIS_ViewerWnd& viewer, const QString& layerName, const TGIS_Point& point,
                     const QString& fieldName)
{
    if (layerName.isEmpty())
        return {};
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, layerName) < 0 || !layer)
        return {};
    QString found;
    // Only shapes that the loop yields for the visible extent are tried, so the answer depends on
    // the current view as well as on the point.
    for (TGIS_Shape* shp : layer->Loop(viewer.VisibleExtent())) {
        for (int part = 0; part < shp->GetNumParts(); ++part) {
            if (insideRing(partPoints(*shp, part), point)) {
                found = shp->GetFieldAsText(fieldName);
                // Leaves the loop over the parts only. Later shapes are still tried and may
                // replace the number, which is how the last of overlapping sheets wins.
                break;
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------- files

bool IsSafeSheetNumber(const QString& sheet)
{
    // ".." is refused anywhere in the text, so "12..3" is turned down too. An empty number would
    // otherwise ask for a file named just ".jpg".
    return !sheet.isEmpty() && !sheet.contains(QLatin1Char('/')) && !sheet.contains(QLatin1Char('\\'))
           && !sheet.contains(QStringLiteral("..")) && !sheet.contains(QChar(0));
}

QString TSheetImageFinder::Find(const QString& folder, const QString& name)
{
    // The cleaned and resolved folder is the key of the cache, so different spellings that resolve
    // to one folder share a listing.
    const QString dir = platform::resolvePathCase(QDir::cleanPath(folder));
    auto it = m_listings.find(dir);
    if (it == m_listings.end()) {
        // Read once per folder and kept as long as the finder lives, which spares a directory scan
        // for each sheet. A folder that is missing or empty stores an empty listing. Callers make
        // a new finder for each run, so later changes to the folder are picked up then.
        QHash<QString, QString> names;
        const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& e : entries) {
            // An exact name wins over one that differs in case.
            const QString key = e.toLower();
            if (!names.contains(key) || e == name)
                names.insert(key, e);
        }
        it = m_listings.insert(dir, names);
    }
    // Asked of the disk first, because the listing preferred the exact spelling only of the name
    // that was wanted when it was built. With "a.jpg" and "A.JPG" side by side, this gives each
    // request its own file.
    if (QFileInfo(joinFolder(dir, name)).isFile())
        return joinFolder(dir, name);
    const auto hit = it->constFind(name.toLower());
    return hit == it->constEnd() ? QString() : joinFolder(dir, *hit);
}

QString SheetImagePath(TSheetImageFinder& finder, const QString& folder, const QString& sheet,
                       const QString& extension, const QString& programFolder, const QString& projectFile)
{
    // Checked before any path is built, so a refused number never reaches the disk.
    if (!IsSafeSheetNumber(sheet))
        return {};
    const QString ext = extension.toUpper();
    // Every extension other than TIF is treated as JPEG.
    const QString name = sheet + (ext == QLatin1String("TIF") ? QStringLiteral(".tif") : QStringLiteral(".jpg"));
    const QString local = platform::localPathFromStored(folder);
    if (QString p = finder.Find(local, name); !p.isEmpty())
        return p;
    if (ext != QLatin1String("TIF"))
        return {};
    // The folder text under the program folder, then under the project's folder.
    const QString stored = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!programFolder.isEmpty())
        if (QString p = finder.Find(programFolder + QLatin1Char('/') + stored, name); !p.isEmpty())
            return p;
    if (!projectFile.isEmpty()) {
        const QString projectFolder = QFileInfo(platform::localPathFromStored(projectFile)).absolutePath();
        if (QString p = finder.Find(projectFolder + QLatin1Char('/') + stored, name); !p.isEmpty())
            return p;
    }
    return {};
}

// ---------------------------------------------------------------- layers

int LoadSheetJpgImages(const QStringList& sheets, TGIS_ViewerWnd& viewer, const TSheetRasterRequest& request)
{
    return loadSheets(sheets, viewer, request, false);
}

int LoadSheetTiffImages(const QStringList& sheets, TGIS_ViewerWnd& viewer, const TSheetRasterRequest& request)
{
    return loadSheets(sheets, viewer, request, true);
}

void RemoveJpgLayers(TGIS_ViewerWnd* viewer)
{
    removeByClass(viewer, kJpgClass);
}

void RemoveTiffLayers(TGIS_ViewerWnd* viewer)
{
    removeByClass(viewer, kTiffClass);
}

void RemoveJpgLayersInGroup(TGIS_ViewerWnd& viewer, const QString& group)
{
    removeByClassInGroup(viewer, kJpgClass, group);
}

void RemoveTiffLayersInGroup(TGIS_ViewerWnd& viewer, const QString& group)
{
    removeByClassInGroup(viewer, kTiffClass, group);
}

void SetJpgLayersZOrder(TGIS_ViewerWnd& viewer, int repaint)
{
    setZOrderByClass(viewer, kJpgClass, repaint);
}

void SetTiffLayersZOrder(TGIS_ViewerWnd& viewer, int repaint)
{
    setZOrderByClass(viewer, kTiffClass, repaint);
}

bool IsJpgLayerLoaded(const TGIS_ViewerWnd& viewer, const QString& name)
{
    return loadedByClass(viewer, kJpgClass, name);
}

bool IsTiffLayerLoaded(const TGIS_ViewerWnd& viewer, const QString& name)
{
    return loadedByClass(viewer, kTiffClass, name);
}

void AutoDisplaySheetRasters(TGIS_ViewerWnd* viewer, const TSheetRasterRequest& r)
{
    if (!viewer)
        return;
    TGIS_LayerVector* index = nullptr;
    // Without an index layer the user is warned and nothing is changed, unless a WMTS layer is
    // present; then the run goes on.
    if (r.sheetLayer.isEmpty() || FindVectorLayer(index, *viewer, r.sheetLayer) < 0) {
        bool wmts = false;
        for (TGIS_Layer* l : viewer->Items())
            wmts = wmts || l->ClassName() == QLatin1String("TGIS_LayerWMTS");
        if (!wmts) {
            platform::showWarning(QStringLiteral("「航空写真の自動表示 or クリア」が設定がされていますが\r"
                                                 "使用しないときはチェックをOFFにしてください"));
            return;
        }
    }
    const QString ext = r.extension.toUpper();
    // The removal branch below is taken for a flag other than 1 and also for an empty layer name,
    // which gets this far when a WMTS layer is present.
    if (r.flag == 1 && !r.sheetLayer.isEmpty()) {
        QStringList sheets;
        if (ListSheetsInView(sheets, *viewer, r.sheetLayer, r.sheetField) != 0) {
            platform::showWarning(QStringLiteral("図郭線レイヤー(%1)の認識ができませんでした").arg(r.sheetLayer));
        } else if (ext == QLatin1String("JPG")) {
            LoadSheetJpgImages(sheets, *viewer, r);
        } else if (ext == QLatin1String("TIF")) {
            LoadSheetTiffImages(sheets, *viewer, r);
        } else {
            platform::showWarning(kExtensionMessage.arg(r.extension));
        }
    } else if (ext == QLatin1String("JPG")) {
        // Removes the photographs of this class in all groups, so those of the other photo set go
        // too when it uses the same file type.
        RemoveJpgLayers(viewer);
    } else if (ext == QLatin1String("TIF")) {
        RemoveTiffLayers(viewer);
    }
    // The one redraw for loading and removing alike, as loadSheets itself does not ask for any.
    viewer->InvalidateWholeMap();
}

void AttachSheetRasterAtPoint(TGIS_ViewerWnd& viewer, const TSheetRasterRequest& r, const QPoint& pixel,
                              const QString& singleScaleText)
{
    if (r.sheetLayer.isEmpty() || r.sheetField.isEmpty()) {
        platform::showWarning(QStringLiteral("図郭線レイヤー使用するフィールドを設定してください"));
        return;
    }
    const QString sheet = SheetAtPoint(viewer, r.sheetLayer, viewer.ScreenToMap(pixel), r.sheetField);
    if (sheet.isEmpty()) {
        // Reached when no sheet in the view holds the point, when the layer is not found, and when
        // the sheet's field is empty.
        platform::showWarning(QStringLiteral("その指定した場所では図郭番号を取得できませんでした"));
    } else if (scaleDenominator(viewer) < r.scale) {
        // A list of one sheet goes through the same loader as the automatic display, so
        // clearOutOfView drops the group's earlier photographs here as well.
        const QString ext = r.extension.toUpper();
        if (ext == QLatin1String("JPG"))
            LoadSheetJpgImages({sheet}, viewer, r);
        else if (ext == QLatin1String("TIF"))
            LoadSheetTiffImages({sheet}, viewer, r);
        else
            platform::showWarning(kExtensionMessage.arg(r.extension));
    } else {
        // The text is only shown to the user; the limit compared above is request.scale, so the
        // caller has to keep the two in step.
        platform::showInfo(QStringLiteral("ビューウィンドウを\r  ") + singleScaleText + QStringLiteral("分の1")
                           + QStringLiteral("\r") + QStringLiteral("よりも拡大したときに表示できます"));
    }
    viewer.InvalidateWholeMap();
}

TSheetRasterRequest SheetRasterRequestFromOptions(int set)
{
    TSheetRasterRequest r;
    // Any value other than 2 selects set 1.
    const bool two = set == 2;
    r.caption = two ? QStringLiteral("航空写真２") : QStringLiteral("航空写真１");
    TfrmSettings* f = frmSettings;
    // Without an options window the request holds its defaults and the caption; the empty
    // sheetLayer then makes the callers warn or stop early.
    if (!f)
        return r;
    auto text = [](QLineEdit* e) { return e ? e->text() : QString(); };
    auto combo = [](QComboBox* c) { return c ? c->currentText() : QString(); };
    auto check = [](QCheckBox* c) { return c && c->isChecked(); };
    // Blank text or text that is not a whole number gives the fallback, so a cleared transparency
    // field means 100 and not 0.
    auto number = [](const QString& s, int fallback) {
        bool ok = false;
        const int v = s.trimmed().toInt(&ok);
        return ok ? v : fallback;
    };
    r.sheetLayer = text(two ? f->editAutoRasterLayer2 : f->editAutoRasterLayer);
    r.sheetField = text(two ? f->editAutoRasterField2 : f->editAutoRasterField);
    r.folder = text(two ? f->editAutoRasterReadFolder2 : f->editAutoRasterReadFolder);
    r.extension = combo(two ? f->cmbAutoRasterFileExt2 : f->cmbAutoRasterFileExt).trimmed().toUpper();
    // The fallback of 1 is a limit of 1:1, which in practice keeps photographs from loading until
    // a scale is chosen.
    r.scale = number(combo(two ? f->cmbAutoRasterScale2 : f->cmbAutoRasterScale), 1);
    r.transparency = number(text(two ? f->editTransparency2 : f->editTransparency), 100);
    r.red = number(text(two ? f->editPixelRed2 : f->editPixelRed), 0);
    r.green = number(text(two ? f->editPixelGreen2 : f->editPixelGreen), 0);
    r.blue = number(text(two ? f->editPixelBlue2 : f->editPixelBlue), 0);
    r.pixelZone1 = text(two ? f->editPixelZone2_1 : f->editPixelZone1);
    r.pixelZone2 = text(two ? f->editPixelZone2_2 : f->editPixelZone2);
    r.clearOutOfView = check(two ? f->ckClearAutoRaster2 : f->ckClearAutoRaster);
    r.showInLegend = check(two ? f->ckDisplayToLegend2 : f->ckDisplayToLegend);
    return r;
}

void AttachRasterMouseDown(ToolEvent& ev)
{
    // Other tools' clicks arrive here too, so everything but a left click in Select mode with this
    // tool active is left alone.
    TGIS_ViewerWnd* viewer = ev.viewer;
    if (!viewer || viewer->IsEmpty() || ev.button != Qt::LeftButton || viewer->Mode() != TGIS_ViewerMode::Select
        || brevant_setting.CURRENT_mode != brevant_mode::ATTACH_RASTER_SINGLE_IN_POLYGON)
        return;
    DeselectAllVectorLayers(*viewer);
    // Takes layer, folder and look from set 1, but replaces its scale with the limit of the
    // single-sheet tool.
    TSheetRasterRequest r = SheetRasterRequestFromOptions(1);
    QString singleText;
    if (frmSettings && frmSettings->cmbAutoRasterSingleScale)
        singleText = frmSettings->cmbAutoRasterSingleScale->currentText();
    bool ok = false;
    r.scale = singleText.trimmed().toInt(&ok);
    // A failed toInt gives 0; the limit is set to 1 instead, and the click then normally ends in
    // the message that asks for a closer view.
    if (!ok)
        r.scale = 1;
    AttachSheetRasterAtPoint(*viewer, r, ev.pixel, singleText);
}

// ---------------------------------------------------------------- world files

QString FormatElapsedTime(const QDateTime& start, const QDateTime& now)
{
    // A clock set back during the run would give negative seconds; these count as 0. For 3725
    // seconds the text shows 02 minutes and 05 seconds, since 62 minutes are taken modulo 60.
    const qint64 secs = std::max<qint64>(0, start.secsTo(now));
    // Hours are dropped, as the text always did.
    return QStringLiteral("処理時間：%1 分 %2 秒")
        .arg((secs / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'));
}

TSheetWorldFileResult CreateWorldFilesForSheets(TGIS_ViewerWnd& viewer, const QString& layerName,
                                                const QString& fieldName, const QString& folder,
                                                const QString& extension)
{
    TSheetWorldFileResult result;
    TGIS_LayerVector* layer = nullptr;
    if (layerName.isEmpty() || FindVectorLayer(layer, viewer, layerName) < 0 || !layer)
        return result;
    result.layerFound = true;
    const QString local = platform::localPathFromStored(folder);
    // Anything but TIF means JPG. The upper-case form does no harm, as the finder ignores case.
    const QString ext = extension.toUpper() == QLatin1String("TIF") ? QStringLiteral("TIF") : QStringLiteral("JPG");
    TSheetImageFinder finder;
    for (TGIS_Shape* shp : layer->Loop(viewer.VisibleExtent())) {
        const QString sheet = shp->GetFieldAsText(fieldName);
        // Looks in the given folder only, without the program and project folders that
        // SheetImagePath also tries for TIFF. A refused number yields an empty path and is listed
        // as missing.
        const QString image = IsSafeSheetNumber(sheet) ? finder.Find(local, sheet + QLatin1Char('.') + ext) : QString();
        if (image.isEmpty()) {
            result.missing << sheet;
            continue;
        }
        // The last part supplies the corner points. A shape without parts, or a world file that
        // cannot be written, puts the sheet among the missing even though its image exists.
        const int last = shp->GetNumParts() - 1;
        if (last < 0 || WriteWorldFile(image, partPoints(*shp, last)) != 0) {
            result.missing << sheet;
            continue;
        }
        ++result.written;
    }
    if (!result.missing.isEmpty()) {
        const QString base = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
        // Named by the current day and placed beside the images; the name is made unique so that a
        // second run on the same day keeps the earlier list.
        const QString list = MakeUniqueFileName(local, base, QStringLiteral(".txt"));
        // Written in code page 932 with CRLF line ends, as Japanese Windows text tools expect.
        // missingList is set only when the save succeeds, so an empty value beside a filled
        // missing list means that no file was written.
        if (platform::saveFileBytes(list, platform::encodeCp932(result.missing.join(QStringLiteral("\r\n")) +
                                                                QStringLiteral("\r\n"))))
            result.missingList = list;
    }
    return result;
}
