#include "shared/brevantLib.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/MainWindowLink.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRandomGenerator>

#include <unistd.h>

#include <array>
#include <memory>

namespace {

TGIS_LayerVector* asVector(TGIS_Layer* layer)
{
    return layer && IsVectorLayerClassName(layer->ClassName()) ? dynamic_cast<TGIS_LayerVector*>(layer) : nullptr;
}

bool isUserVector(const TGIS_Layer* layer)
{
    return layer && IsVectorLayerClassName(layer->ClassName()) && !layer->IsPixel() &&
           !IsSystemLayerName(layer->Name());
}

QString displayName(const TGIS_Layer& layer, bool captionFirst)
{
    const QString name = layer.Name();
    const QString caption = layer.Caption();
    if (caption == name)
        return name;
    return captionFirst ? QStringLiteral("%1(%2)").arg(caption, name) : name + QLatin1Char('@') + caption;
}

// A file that exists and that this user may not write.
bool fileReadOnly(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return false;
    return ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) != 0;
}

enum class ScratchKind { Temp, System, Transparent, Hilite, HatchedHilite };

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
    if (!frmSettings)
        return o;
    int r, g, b;
    if (frmSettings->editHiliteColor && ParseColorText(r, g, b, frmSettings->editHiliteColor->text()))
        o.color = GisColorFromRGB(r, g, b);
    bool ok = false;
    if (frmSettings->editHiliteWeight) {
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

void styleScratch(TGIS_LayerVector& layer, ScratchKind kind)
{
    TGIS_ParamsSectionVector& p = layer.Params();
    switch (kind) {
    case ScratchKind::Temp:
    case ScratchKind::System:
        p.Area.Color = kBlue;
        p.Area.OutlineColor = kBlue;
        p.Line.Color = kBlue;
        p.Line.OutlineColor = kBlue;
        layer.SetCachedPaint(false);
        if (kind == ScratchKind::System) {
            layer.SetHideFromLegend(true);
            layer.SetTransparency(60);
            layer.SetZOrder(-1);
        }
        break;
    case ScratchKind::Transparent:
        p.Area.Color = kBlue;
        p.Area.OutlineColor = kBlue;
        layer.SetTransparency(60);
        break;
    case ScratchKind::Hilite:
    case ScratchKind::HatchedHilite: {
        const HiliteOptions o = hiliteOptions();
        const auto width = TGIS_ParamSize::FromInt(-o.weight);
        if (kind == ScratchKind::Hilite) {
            p.Area.Color = o.color;
            p.Area.OutlineColor = o.color;
            p.Area.OutlineWidth = width;
        } else {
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
        break;
    }
    }
}

TGIS_LayerVector* addScratch(TGIS_ViewerWnd& viewer, const QString& name, bool codePage932)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    layer->SetCS(viewer.CS());
    if (codePage932)
        layer->SetCodePage(932);
    TGIS_LayerVector* raw = layer.get();
    viewer.Lock();
    viewer.Add(std::move(layer));
    viewer.Unlock();
    return raw;
}

// The vector layer of exactly this name (system names are matched with case).
TGIS_LayerVector* findExact(const TGIS_ViewerWnd& viewer, const QString& name)
{
    for (TGIS_Layer* l : viewer.Items()) {
        if (l->Name() == name) {
            if (auto* v = asVector(l))
                return v;
        }
    }
    return nullptr;
}

bool ensure(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name, ScratchKind kind)
{
    if (TGIS_LayerVector* found = findExact(viewer, name)) {
        layer = found;
        return false;
    }
    TGIS_LayerVector* made = addScratch(viewer, name, true);
    // Styled before the first paint sees it.
    styleScratch(*made, kind);
    layer = made;
    return true;
}

} // namespace

// ---- Layer lookup -----------------------------------------------------------------

bool IsVectorLayerClassName(const QString& className)
{
    static const std::array<QLatin1StringView, 16> names{
        QLatin1StringView("TGIS_LayerVector"),       QLatin1StringView("TGIS_LayerSHP"),
        QLatin1StringView("TGIS_LayerSqlSqlite"),    QLatin1StringView("TGIS_LayerFGDB"),
        QLatin1StringView("TGIS_LayerDGN"),          QLatin1StringView("TGIS_LayerDXF"),
        QLatin1StringView("TGIS_LayerDWG"),          QLatin1StringView("TGIS_LayerGML"),
        QLatin1StringView("TGIS_LayerSqlGmAdo"),     QLatin1StringView("TGIS_LayerSqlAdo"),
        QLatin1StringView("TGIS_LayerSqlGpkgSqlite"), QLatin1StringView("TGIS_LayerSqlPgdbAdo"),
        QLatin1StringView("TGIS_LayerLAS"),          QLatin1StringView("TGIS_LayerKML"),
        QLatin1StringView("TGIS_LayerOGR"),          QLatin1StringView("TGIS_LayerMIF"),
    };
    for (const QLatin1StringView& n : names) {
        if (className == n)
            return true;
    }
    return false;
}

int FindVectorLayer(TGIS_LayerVector*& layer, const TGIS_ViewerWnd& viewer, const QString& name)
{
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        TGIS_Layer* l = viewer.Layer(i);
        if (l->Name().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (auto* v = asVector(l)) {
            layer = v;
            return i;
        }
    }
    return -1;
}

int IndexOfLayer(const QString& name, const TGIS_ViewerWnd& viewer)
{
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        if (viewer.Layer(i)->Name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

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
    const TGIS_Layer* l = viewer.Layer(index);
    return l && IsVectorLayerClassName(l->ClassName()) && !IsSystemLayerName(l->Name()) ? 0 : -1;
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

TGIS_HierarchyGroup* FindGroupByCaption(const TGIS_ViewerWnd& viewer, const QString& caption)
{
    const TGIS_HierarchyManager& h = viewer.Hierarchy();
    for (int i = 0; i < h.GroupCount(); ++i) {
        if (h.Group(i)->Caption().compare(caption, Qt::CaseInsensitive) == 0)
            return h.Group(i);
    }
    return nullptr;
}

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

int FindFieldIndex(TGIS_FieldType& type, const TGIS_LayerVector& layer, const QString& fieldName)
{
    const int i = layer.FindField(fieldName);
    if (i >= 0)
        type = layer.FieldInfo(i).FieldType;
    return i;
}

TGIS_ShapeType GetLayerShapeType(const TGIS_LayerVector& layer)
{
    if (const TGIS_Shape* s = layer.GetShape(layer.GetLastUid()))
        return s->ShapeType();
    return layer.DefaultShapeType();
}

int ShapeTypeCode(TGIS_ShapeType type)
{
    switch (type) {
    case TGIS_ShapeType::Deleted:
    case TGIS_ShapeType::Point:
    case TGIS_ShapeType::MultiPoint:
    case TGIS_ShapeType::Arc:
    case TGIS_ShapeType::Polygon:
    case TGIS_ShapeType::Complex:
    case TGIS_ShapeType::MultiPatch:
        return int(type);
    case TGIS_ShapeType::Unknown:
        break;
    }
    return 0;
}

bool IsLayerFileReadOnly(const TGIS_LayerVector& layer)
{
    return fileReadOnly(layer.Path());
}

bool IsLayerReadOnly(const TGIS_Layer& layer)
{
    return fileReadOnly(layer.Path());
}

int CountShapesInLayer(const TGIS_ViewerWnd& viewer, const QString& name)
{
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, viewer, name) < 0)
        return -1;
    int n = 0;
    for (TGIS_Shape* s : layer->Loop()) {
        Q_UNUSED(s);
        ++n;
    }
    return n;
}

QString GetShapeLayerDisplayName(const TGIS_Shape& shape)
{
    return shape.Layer() ? displayName(*shape.Layer(), false) : QString();
}

// ---- Counts and lists ---------------------------------------------------------------

int CountUserLayers(const TGIS_ViewerWnd& viewer)
{
    int n = 0;
    for (const TGIS_Layer* l : viewer.Items())
        n += IsSystemLayerName(l->Name()) ? 0 : 1;
    return n;
}

int CountUserVectorLayers(const TGIS_ViewerWnd& viewer)
{
    int n = 0;
    for (const TGIS_Layer* l : viewer.Items())
        n += isUserVector(l) ? 1 : 0;
    return n;
}

int FirstUserVectorLayer(const TGIS_ViewerWnd& viewer)
{
    for (int i = 0; i < viewer.LayerCount(); ++i) {
        if (isUserVector(viewer.Layer(i)))
            return i;
    }
    return -1;
}

int ListVectorLayerNames(QStringList& list, const TGIS_ViewerWnd& viewer)
{
    for (const TGIS_Layer* l : viewer.Items()) {
        if (IsVectorLayerClassName(l->ClassName()))
            list << l->Name();
    }
    return int(list.size());
}

int ListLayerDisplayNames(QStringList& list, bool captionFirst, const TGIS_ViewerWnd& viewer)
{
    for (const TGIS_Layer* l : viewer.Items()) {
        if (isUserVector(l))
            list << displayName(*l, captionFirst);
    }
    return int(list.size());
}

void FillComboWithVectorLayers(QComboBox& combo, const TGIS_ViewerWnd& viewer, const QString& excluded)
{
    combo.clear();
    QStringList names;
    ListVectorLayerNames(names, viewer);
    for (const QString& n : names) {
        if (!IsSystemLayerName(n) && n != excluded)
            combo.addItem(n);
    }
}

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
        if (TGIS_LayerVector* v = asVector(l); v && !l->IsPixel())
            v->DeselectAll();
    }
    viewer.Unlock();
}

void SetAllLayersActive(bool on)
{
    TGIS_ViewerWnd* viewer = MainViewer();
    if (!viewer)
        return;
    for (TGIS_Layer* l : viewer->Items()) {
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

void GetNextNumberedValue(const TGIS_LayerVector& layer, const QString& fieldName, const QString& prefix,
                          QString& result, int startPosition)
{
    qint64 largest = 0;
    for (TGIS_Shape* s : const_cast<TGIS_LayerVector&>(layer).Loop()) {
        const QString value = s->GetFieldAsText(fieldName);
        if (!prefix.isEmpty() && (prefix.size() != 1 || !value.startsWith(prefix)))
            continue;
        bool ok = false;
        const qint64 n = value.mid(qMax(0, startPosition - 1)).toLongLong(&ok);
        if (ok && n > largest)
            largest = n;
    }
    result = prefix + QString::number(largest + 1);
}

// ---- System, scratch and highlight layers -------------------------------------------

bool IsSystemLayerName(const TGIS_ViewerWnd&, const QString& name)
{
    return IsSystemLayerName(name);
}

bool IsSystemLayerName(const QString& name)
{
    const Tbrevant_setting& s = brevant_setting;
    for (const QString* n :
         {&s.SYSTEM_GENERAL_BUFFERS, &s.SYSTEM_GENERAL_POINTS, &s.SYSTEM_GENERAL_MOVEROTATE,
          &s.SYSTEM_GENERAL_RESULTSERARCH, &s.SYSTEM_GENERAL_RESULTSERARCH_HILITEALL, &s.SYSTEM_GENERAL_JUNC,
          &s.SYSTEM_GENERAL_KEBA, &s.SYSTEM_GENERAL_AUTOSELECT, &s.SYSTEM_GENERAL_AUTOSELECTHILITE}) {
        if (*n == name)
            return true;
    }
    return false;
}

bool EnsureTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return ensure(layer, viewer, name, ScratchKind::Temp);
}

bool EnsureSystemLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return ensure(layer, viewer, name, ScratchKind::System);
}

int EnsureHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return ensure(layer, viewer, name, ScratchKind::Hilite) ? 1 : 0;
}

int EnsureHatchedHiliteLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return ensure(layer, viewer, name, ScratchKind::HatchedHilite) ? 1 : 0;
}

int EnsureTransparentTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const QString& name)
{
    return ensure(layer, viewer, name, ScratchKind::Transparent) ? 1 : 0;
}

void CreateTempLayer(TGIS_LayerVector*& layer, TGIS_ViewerWnd& viewer, const TGIS_ParamsSectionVector* params,
                     const QString& name)
{
    TGIS_LayerVector* made = addScratch(viewer, name, false);
    if (params)
        made->Params() = *params;
    layer = made;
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
    if (clearFirst == 1) {
        junc->RevertShapes();
        viewer.InvalidateWholeMap();
    }
    junc->SetDefaultShapeType(TGIS_ShapeType::Point);
    TGIS_Shape* shape = junc->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    if (!shape)
        return;
    shape->AddPart();
    shape->AddPoint3D(point);
    TGIS_ParamsSectionVector& p = shape->Params();
    p.Marker.Size = TGIS_ParamSize::FromInt(markerSize);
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

// ---- Colours, hatches, angles -------------------------------------------------------

TGIS_Color RandomColor()
{
    // Seeded once: layers opened in the same clock tick still get different colours.
    static QRandomGenerator generator(QRandomGenerator::securelySeeded());
    const int r = int(generator.bounded(1, 255));
    const int g = int(generator.bounded(1, 255));
    const int b = int(generator.bounded(1, 255));
    return GisColorFromRGB(r, g, b);
}

std::optional<TGIS_Color> RGBTextToColor(const QString& text)
{
    int v[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        v[i] = GetToken(QLatin1Char(':'), text, i + 1).trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return GisColorFromRGB(v[0], v[1], v[2]);
}

int SetLayerColor(TGIS_LayerVector& layer, const QString& colorText)
{
    const auto c = RGBTextToColor(colorText);
    if (!c)
        return -1;
    TGIS_ParamsSectionVector& p = layer.Params();
    p.Line.Color = *c;
    p.Line.OutlineColor = *c;
    p.Area.Color = *c;
    p.Area.OutlineColor = *c;
    p.Marker.Color = *c;
    p.Labels.Color = *c;
    p.Labels.OutlineColor = *c;
    return 0;
}

int SetLayerAreaStyle(TGIS_LayerVector& layer, const QString& colorText, const QString& outlineText,
                      TGIS_BrushStyle pattern)
{
    const auto fill = RGBTextToColor(colorText);
    if (!fill)
        return -1;
    TGIS_ParamsSectionVector& p = layer.Params();
    if (outlineText.isEmpty()) {
        p.Area.OutlineColor = *fill;
        p.Area.Pattern = TGIS_BrushStyle::Clear;
        return 0;
    }
    const auto outline = RGBTextToColor(outlineText);
    p.Area.Color = *fill;
    if (!outline)
        return -1;
    p.Area.OutlineColor = *outline;
    p.Area.Pattern = pattern;
    return 0;
}

TGIS_BrushStyle HatchNameToPattern(const QString& name)
{
    static const std::array<std::pair<const char16_t*, TGIS_BrushStyle>, 8> table{{
        {u"べた塗り", TGIS_BrushStyle::Solid},
        {u"中抜き", TGIS_BrushStyle::Clear},
        {u"横線", TGIS_BrushStyle::Horizontal},
        {u"縦線", TGIS_BrushStyle::Vertical},
        {u"左上から右下の斜線", TGIS_BrushStyle::FDiagonal},
        {u"右上から左下の斜線", TGIS_BrushStyle::BDiagonal},
        {u"まっすぐなクロス", TGIS_BrushStyle::Cross},
        {u"斜めクロス", TGIS_BrushStyle::DiagCross},
    }};
    for (const auto& [text, style] : table) {
        if (name == QStringView(text))
            return style;
    }
    return TGIS_BrushStyle::Clear;
}

double AngleToRotation(double angle)
{
    if (angle >= 0.0 && angle <= 180.0)
        return angle == 0.0 ? 0.0 : -angle;
    if (angle > 180.0 && angle <= 360.0)
        return 360.0 - angle;
    return -1.0;
}
