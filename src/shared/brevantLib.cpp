/*
 * Viewer-level helpers over the map: they look up layers and groups, fill lists and combos, switch
 * visibility, and prepare the temporary, highlight and junction layers. Many are thin overloads
 * that pass viewer.Map() to a function of the same name taking a TGIS_Map, which does the real
 * work. Those that bring a layer into the map go through underLock, so the change happens between
 * the viewer's Lock and Unlock. Highlight styling reads the options window each time it is
 * applied. The functions without a viewer parameter act on the main window's viewer, and fall back
 * or do nothing when there is none.
 */
#include "shared/brevantLib.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/fdsqlite.h"
#include "shared/vrlibImage.h"
#include "shared/vrmath.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The initial values are the fallbacks. Each option is read on its own, so an unreadable weight
// still leaves a valid colour and transparency in force.
struct HiliteOptions {
    TGIS_Color color = GisColorFromRGB(255, 0, 0);
    int weight = 1;
    int transparency = 50;
};

// The highlight options as the options window holds them; a value that does not
// read keeps its default (the options window has already told the user).
HiliteOptions hiliteOptions()
{
    HiliteOptions o;
    // Without an options window the result is plain red, weight 1, transparency 50.
    if (!frmSettings)
        return o;
    // Left unset on purpose of the && below: the three are read only after ParseColorText has
    // reported success.
    int r, g, b;
    if (frmSettings->editHiliteColor && ParseColorText(r, g, b, frmSettings->editHiliteColor->text()))
        o.color = GisColorFromRGB(r, g, b);
    bool ok = false;
    if (frmSettings->editHiliteWeight) {
        // Trimmed text must be a whole number: " 3 " gives 3, while an empty field or "3px" sets
        // ok to false and keeps the default.
        const int w = frmSettings->editHiliteWeight->text().trimmed().toInt(&ok);
        if (ok)
            o.weight = w;
    }
    if (frmSettings->editHiliteTransparency) {
        const int t = frmSettings->editHiliteTransparency->text().trimmed().toInt(&ok);
        if (ok)
            o.transparency = t;
    }
    return o;
}

constexpr TGIS_Color kBlue = 0xFF0000FFu;
constexpr TGIS_Color kNavy = 0xFF000080u;

// The highlight layers, in the options' highlight colour, weight and transparency.
void styleHilite(TGIS_LayerVector& layer, bool hatched)
{
    TGIS_ParamsSectionVector& p = layer.Params();
    const HiliteOptions o = hiliteOptions();
    // The weight is handed over negated, so weight 3 becomes FromInt(-3). Outlines, lines and
    // markers below share this one width.
    const auto width = TGIS_ParamSize::FromInt(-o.weight);
    if (!hatched) {
        p.Area.Color = o.color;
        p.Area.OutlineColor = o.color;
        p.Area.OutlineWidth = width;
    } else {
        // The hatched variant takes fixed colours for areas and sets no outline width; the
        // options' colour and weight then reach only lines and markers. The transparency applies
        // to both variants.
        p.Area.Color = kBlue;
        p.Area.Pattern = TGIS_BrushStyle::DiagCross;
        p.Area.OutlineColor = kNavy;
    }
    p.Line.Color = o.color;
    p.Line.OutlineColor = o.color;
    p.Line.Width = width;
    p.Marker.Color = o.color;
    p.Marker.OutlineColor = o.color;
    p.Marker.OutlineWidth = width;
    layer.SetHideFromLegend(true);
    layer.SetTransparency(o.transparency);
    layer.SetCachedPaint(false);
}

// A layer comes into a viewer's map under the viewer's update lock.
template <typename Work>
auto underLock(TGIS_ViewerWnd& viewer, Work work)
{
    // Work must return a value, because the result is held across Unlock and returned after it.
    // Inside the lambdas the TGIS_Map argument selects the map overload; passing the viewer there
    // instead would call the same wrapper again.
    viewer.Lock();
    const auto result = work(viewer.Map());
    viewer.Unlock();
    return result;
}

} // namespace

// ---- Layer lookup -----------------------------------------------------------------

int FindVectorLayer(TGIS_LayerVector*& layer, const TGIS_ViewerWnd& viewer, const QString& name, TVectorLayerUse use)
{
    return FindVectorLayer(layer, viewer.Map(), name, use);
}

// Ignores case and returns the first match, or -1. The index is the one viewer.Layer() takes, so
// it holds only until the layers are added to, removed or reordered.
int IndexOfLayer(const QString& name, const TGIS_ViewerWnd& viewer)
{
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        if (viewer.Layer(i)->Name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Unlike IndexOfLayer this match is case-sensitive: "roads" does not find "Roads". The loop runs
// to the end, so of several equal names the last one's caption is returned; with no match the
// caption is empty.
QString GetLayerCaption(const TGIS_ViewerWnd& viewer, const QString& name)
{
    QString caption;
    for (TGIS_Layer* l : viewer.Items()) {
        if (l->Name() == name)
            caption = l->Caption();
    }
    return caption;
}

int CheckUserVectorLayer(const TGIS_ViewerWnd& viewer, int index)
{
    return CheckUserVectorLayer(viewer.Map(), index);
}

int IndexOfGroup(const QString& name, const TGIS_ViewerWnd& viewer)
{
    const TGIS_HierarchyManager& h = viewer.Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i) {
        if (h.Group(i)->Name() == name)
            return i;
    }
    return -1;
}

TGIS_HierarchyGroup* FindGroup(const TGIS_ViewerWnd& viewer, const QString& name)
{
    return viewer.Hierarchy().FindGroup(name);
}

// Compares captions without regard to case and returns the first match in hierarchy order, while
// IndexOfGroup compares names exactly. Returns null when nothing matches.
TGIS_HierarchyGroup* FindGroupByCaption(const TGIS_ViewerWnd& viewer, const QString& caption)
{
    const TGIS_HierarchyManager& h = viewer.Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i) {
        if (h.Group(i)->Caption().compare(caption, Qt::CaseInsensitive) == 0)
            return h.Group(i);
    }
    return nullptr;
}

// An unknown group and a group without the layer both give false; callers that must tell them
// apart need FindGroup.
bool GroupHasLayer(const TGIS_ViewerWnd& viewer, const QString& layerName, const QString& groupName)
{
    const TGIS_HierarchyGroup* g = FindGroup(viewer, groupName);
    if (!g)
        return false;
    for (const QString& l : g->Layers()) {
        if (l.compare(layerName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int CountShapesInLayer(const TGIS_ViewerWnd& viewer, const QString& name)
{
    // Any layer that holds shapes counts, also one of a read-only vector class
    // (GeoJSON, point clouds); a raster has no shapes to walk.
    const int index = IndexOfLayer(name, viewer);
    // The index is tested first, so Layer() is never called with -1. A missing layer and one that
    // is not a vector layer both end as -1, whereas a vector layer without shapes gives 0.
    auto* layer = index < 0 ? nullptr : dynamic_cast<TGIS_LayerVector*>(viewer.Layer(index));
    if (!layer)
        return -1;
    int n = 0;
    // The count comes from walking the shapes, so its cost grows with the layer.
    for (TGIS_Shape* s : layer->Loop()) {
        Q_UNUSED(s);
        ++n;
    }
    return n;
}

// ---- Counts and lists ---------------------------------------------------------------

int CountUserLayers(const TGIS_ViewerWnd& viewer)
{
    return CountUserLayers(viewer.Map());
}

int CountUserVectorLayers(const TGIS_ViewerWnd& viewer)
{
    return CountUserVectorLayers(viewer.Map());
}

int FirstUserVectorLayer(const TGIS_ViewerWnd& viewer)
{
    return FirstUserVectorLayer(viewer.Map());
}

int ListVectorLayerNames(QStringList& list, const TGIS_ViewerWnd& viewer, TVectorLayerUse use)
{
    return ListVectorLayerNames(list, viewer.Map(), use);
}

int ListLayerDisplayNames(QStringList& list, bool captionFirst, const TGIS_ViewerWnd& viewer, TVectorLayerUse use)
{
    return ListLayerDisplayNames(list, captionFirst, viewer.Map(), use);
}

// Replaces the combo's content, so the earlier selection is lost. The excluded name is compared
// exactly, case included.
void FillComboWithVectorLayers(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& excluded,
                               TVectorLayerUse use)
{
    combo.clear();
    QStringList names;
    ListVectorLayerNames(names, viewer, use);
    for (const QString& n : names) {
        if (!IsSystemLayerName(n) && n != excluded)
            combo.addItem(n);
    }
}

// System layer names are not filtered here, unlike in FillComboWithVectorLayers; only the excluded
// name is left out.
void FillComboWithPixelLayers(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& excluded)
{
    combo.clear();
    for (const TGIS_Layer* l : viewer.Items()) {
        if (l->IsPixel() && l->Name() != excluded)
            combo.addItem(l->Name());
    }
}

void FillComboWithFields(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& layerName)
{
    // An empty name leaves the combo as it was. A name that finds no vector layer gets past this
    // test and leaves the combo empty.
    if (layerName.isEmpty())
        return;
    combo.clear();
    if (auto* v = dynamic_cast<TGIS_LayerVector*>(viewer.Get(layerName)))
        combo.addItems(v->FieldNames());
}

// ---- Selection and visibility -------------------------------------------------------

void DeselectAllVectorLayers(TGIS_ViewerWnd& viewer)
{
    viewer.Lock();
    for (TGIS_Layer* l : viewer.Items()) {
        // An OpenStreetMap extract holds its selectable shapes in its sub-layers.
        const QList<TGIS_Layer*> parts =
            l->ClassName() == QLatin1String("TGIS_LayerOSM") ? l->SubLayers() : QList<TGIS_Layer*>{l};
        for (TGIS_Layer* part : parts) {
            // Parts that VectorLayerFor does not accept for editing, and pixel layers, are passed
            // over. An ordinary layer was wrapped in a list of one above, so it takes the same
            // path as the sub-layers.
            if (TGIS_LayerVector* v = VectorLayerFor(part, TVectorLayerUse::Edit); v && !part->IsPixel())
                v->DeselectAll();
        }
    }
    viewer.Unlock();
}

void SetAllLayersActive(bool on)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    for (TGIS_Layer* l : viewer->Items()) {
        // System layers keep their current state, so switching all layers off or on does not
        // disturb them.
        if (!IsSystemLayerName(l->Name()))
            l->SetActive(on);
    }
    viewer->InvalidateWholeMap();
}

void SetAllGroupsActive(bool on)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    TGIS_HierarchyManager& h = viewer->Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i)
        h.Group(i)->SetActive(on);
    // The group legend follows the viewer's repaint.
    viewer->InvalidateWholeMap();
}

// ---- System, scratch and highlight layers -------------------------------------------

bool IsSystemLayerName(const TGIS_ViewerWnd&, const QString& name)
{
    return IsSystemLayerName(name);
}

bool EnsureTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return underLock(viewer, [&](TGIS_Map& map) { return EnsureTempLayer(layer, map, name); });
}

bool EnsureSystemLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return underLock(viewer, [&](TGIS_Map& map) { return EnsureSystemLayer(layer, map, name); });
}

int EnsureHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return underLock(viewer, [&](TGIS_Map& map) {
        // Turns the bool into the 1 or 0 this function returns; the style callback reads the
        // highlight options when it runs.
        return EnsureScratchLayer(layer, map, name, [](TGIS_LayerVector& l) { styleHilite(l, false); }) ? 1 : 0;
    });
}

int EnsureHatchedHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return underLock(viewer, [&](TGIS_Map& map) {
        return EnsureScratchLayer(layer, map, name, [](TGIS_LayerVector& l) { styleHilite(l, true); }) ? 1 : 0;
    });
}

int EnsureTransparentTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return underLock(viewer, [&](TGIS_Map& map) { return EnsureTransparentTempLayer(layer, map, name) ? 1 : 0; });
}

void CreateTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const TGIS_ParamsSectionVector* params,
                     const QString& name)
{
    underLock(viewer, [&](TGIS_Map& map) {
        CreateTempLayer(layer, map, params, name);
        // The value carries no meaning: underLock stores the result in a variable, which a void
        // lambda would not allow.
        return true;
    });
}

void ClearSystemLayers(TGIS_ViewerWnd& viewer)
{
    if (TGIS_ViewerWnd* main = MainViewer()) {
        for (TGIS_Layer* l : main->Items()) {
            if (IsSystemLayerName(l->Name())) {
                if (auto* v = dynamic_cast<TGIS_LayerVector*>(l))
                    v->RevertShapes();
            }
        }
    }
    viewer.InvalidateWholeMap();
}

void AddJunctionMark(TGIS_ViewerWnd& viewer, const TGIS_Point3D& point, int markerStyle, int markerSize,
                     TGIS_Color color, int clearFirst)
{
    TGIS_LayerVector* junc = nullptr;
    EnsureSystemLayer(junc, viewer, brevant_setting.SYSTEM_GENERAL_JUNC);
    // Only the value 1 clears; any other number adds the mark to those already there.
    if (clearFirst == 1) {
        junc->RevertShapes();
        viewer.InvalidateWholeMap();
    }
    junc->SetDefaultShapeType(TGIS_ShapeType::Point);
    // The XYZ dimension lets the vertex carry the point's Z as well as X and Y.
    TGIS_Shape* shape = junc->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    if (!shape)
        return;
    shape->AddPart();
    shape->AddPoint3D(point);
    TGIS_ParamsSectionVector& p = shape->Params();
    p.Marker.Size = TGIS_ParamSize::FromInt(markerSize);
    // Keeps the cast within 0 to 7: a style of 9 becomes 7, and -1 becomes 0.
    p.Marker.Style = TGIS_MarkerStyle(std::clamp(markerStyle, 0, 7));
    p.Marker.Color = color;
    shape->Invalidate();
}

void ClearJunctionLayer(TGIS_ViewerWnd& viewer)
{
    TGIS_LayerVector* junc = nullptr;
    EnsureSystemLayer(junc, viewer, brevant_setting.SYSTEM_GENERAL_JUNC);
    junc->RevertShapes();
    viewer.InvalidateWholeMap();
}

// ---- Colours ------------------------------------------------------------------------

namespace {

// The main map's background (the options' screen colour), white without one.
TGIS_Color MapBackground()
{
    // Both the link and its viewer may be null; either case falls through to white.
    if (IMainWindowLink* main = MainWindowLink())
        if (const TGIS_ViewerWnd* viewer = main->viewer())
            return viewer->Color();
    return GisColorFromRGB(255, 255, 255);
}

} // namespace

TGIS_Color RandomColor()
{
    return RandomColor(MapBackground());
}

// ---- Geometry on the screen, the user file store ----------------------------------

bool NearestVertexToScreenPoint(TGIS_Point3D& nearest, const TGIS_ViewerWnd& viewer, const TGIS_Shape& shape,
                                int screenX, int screenY)
{
    // The screen position is turned into map coordinates first, so the search compares it with the
    // vertices in map units.
    const TGIS_Point reference = viewer.ScreenToMap(QPoint(screenX, screenY));
    std::vector<TGIS_Point3D> points;
    int count = 0;
    ShapeToPointArray(points, count, shape);
    TPointXYZ found;
    // A negative result means no vertex was found; nearest is then left untouched, so callers must
    // check the return value.
    if (FindNearestPoint(found, points.data(), reference, count) < 0)
        return false;
    nearest = TGIS_Point3D(found.X, found.Y, found.Z);
    return true;
}

int LoadPictureFromFileStore(QLabel* image, const QString& name, SqliteQuery& query, const QString& table)
{
    // With both name and table empty no select is run, and the picture comes from the row the
    // query already stands on. A name alone searches t_userfile.
    if (!name.isEmpty() || !table.isEmpty()) {
        const QString from = table.isEmpty() ? QStringLiteral("t_userfile") : table;
        // Upper-cased on both sides, the name bound: a quote in it is just a letter.
        if (!SelectAllFD(query, from, SqlClause(QStringLiteral("WHERE UPPER(FILENAME) = UPPER(?)"), {name})))
            query.close();
        else
            query.first();
    }
    QImage picture;
    const int code =
        query.isOpen() && !query.eof() ? DecodeStoredPicture(query.value(QStringLiteral("FILEBIN")).toByteArray(), picture)
                                       : -1;
    // The label is optional: with null only the code is returned. A negative code, from no row or
    // from decoding, clears the label so that no earlier picture stays on show.
    if (image) {
        if (code < 0)
            image->clear();
        else
            image->setPixmap(QPixmap::fromImage(picture));
    }
    return code;
}
