/*
 * Finds, counts, styles and fills the layers of a map without needing a viewer. Layers are sorted
 * by two tests, a list of class names and a list of system layer names kept in the settings, and
 * the lookups, counts and lists build on these. Scratch layers are looked up by exact name, made
 * and handed to the map when missing, then styled. The shape builders turn point arrays into lists
 * of parts that one routine writes under a layer lock, while the vertex list routines read shapes
 * back out. Clipping by a polygon joins these pieces: it takes the layer's shape type, the
 * polygon's extent and a topology cut, and adds the results to a target layer.
 */
#include "shared/brevantLibMap.h"
#include "kernel/GisLockGuard.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisMap.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/GisTopology.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/vrmath.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

TGIS_LayerVector* asVector(TGIS_Layer* layer)
{
    // Scratch layers are looked up through this, so a read-only vector class of the same name does
    // not count as a match.
    return VectorLayerFor(layer, TVectorLayerUse::Edit);
}

bool isUserVector(const TGIS_Layer* layer, TVectorLayerUse use = TVectorLayerUse::Edit)
{
    // VectorLayerFor gives null for a null layer, and the && then stops before the layer is
    // dereferenced. The const_cast only satisfies its signature: the pointer is tested here and
    // nothing is changed through it.
    return VectorLayerFor(const_cast<TGIS_Layer*>(layer), use) && !layer->IsPixel() &&
           !IsSystemLayerName(layer->Name());
}

QString displayName(const TGIS_Layer& layer, bool captionFirst)
{
    const QString name = layer.Name();
    const QString caption = layer.Caption();
    if (caption == name)
        return name;
    // A layer "roads" with the caption "Main roads" gives "Main roads(roads)" when the caption
    // comes first, else "roads@Main roads". The two-argument arg() fills both places in one pass,
    // so a "%2" inside a caption is not replaced by the name.
    return captionFirst ? QStringLiteral("%1(%2)").arg(caption, name) : name + QLatin1Char('@') + caption;
}

// A file that exists and that this user may not write.
bool fileReadOnly(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A path that is missing or names a folder is reported as not read-only: there is no file to
    // judge, so the answer is false and not an error.
    if (!info.exists() || !info.isFile())
        return false;
    return ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) != 0;
}

constexpr TGIS_Color kBlue = 0xFF0000FFu;

// The look of the scratch layers made on a map alone.
enum class ScratchKind { Temp, System, Transparent };

// Changes the layer's own parameters in place, so it is meant for a layer just made. System layers
// get everything a Temp layer gets and then the legend, transparency and order settings, which is
// why the two cases share one body.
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
    }
}

// The map takes ownership through the move, so the plain pointer is fetched first; after the move
// the unique_ptr is empty. The pointer is good only as long as the map keeps the layer. The
// coordinate system is the one the map has at this moment.
TGIS_LayerVector* addScratch(TGIS_Map& map, const QString& name, bool codePage932)
{
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    layer->SetCS(map.CS());
    if (codePage932)
        layer->SetCodePage(932);
    TGIS_LayerVector* raw = layer.get();
    map.Add(std::move(layer));
    return raw;
}

// The vector layer of exactly this name (system names are matched with case).
TGIS_LayerVector* findExact(const TGIS_Map& map, const QString& name)
{
    for (TGIS_Layer* l : map.Items()) {
        if (l->Name() == name) {
            // A layer with the right name but another class does not end the search; a later one
            // with the same name may still fit.
            if (auto* v = asVector(l))
                return v;
        }
    }
    return nullptr;
}

} // namespace

// ---- Layer lookup -----------------------------------------------------------------

bool IsEditableVectorLayerClassName(const QString& className)
{
    // The whole text is compared, with case. A new layer class is refused by every routine that
    // goes through this list until its name is added here, even when it derives from
    // TGIS_LayerVector.
    static const std::array<QLatin1StringView, 15> names{
        QLatin1StringView("TGIS_LayerVector"),       QLatin1StringView("TGIS_LayerSHP"),
        QLatin1StringView("TGIS_LayerSqlSqlite"),    QLatin1StringView("TGIS_LayerFGDB"),
        QLatin1StringView("TGIS_LayerDGN"),          QLatin1StringView("TGIS_LayerDXF"),
        QLatin1StringView("TGIS_LayerDWG"),          QLatin1StringView("TGIS_LayerGML"),
        QLatin1StringView("TGIS_LayerSqlGmAdo"),     QLatin1StringView("TGIS_LayerSqlAdo"),
        QLatin1StringView("TGIS_LayerSqlGpkgSqlite"), QLatin1StringView("TGIS_LayerSqlPgdbAdo"),
        QLatin1StringView("TGIS_LayerKML"),          QLatin1StringView("TGIS_LayerOGR"),
        QLatin1StringView("TGIS_LayerMIF"),
    };
    return std::find(names.begin(), names.end(), className) != names.end();
}

bool IsVectorLayerClassName(const QString& className, TVectorLayerUse use)
{
    // The vector layers that the readers and the surface tools make read-only.
    static const std::array<QLatin1StringView, 6> readOnly{
        QLatin1StringView("TGIS_LayerJSON"),    QLatin1StringView("TGIS_LayerLandXML"),
        QLatin1StringView("TGIS_LayerPLY"),     QLatin1StringView("TGIS_LayerAssimp"),
        QLatin1StringView("TGIS_LayerVoronoi"), QLatin1StringView("TGIS_LayerDelaunay"),
    };
    if (IsEditableVectorLayerClassName(className))
        return true;
    // Editable classes pass for both uses; these six pass only for Read. A caller that is going to
    // change shapes must therefore ask with Edit.
    return use == TVectorLayerUse::Read && std::find(readOnly.begin(), readOnly.end(), className) != readOnly.end();
}

TGIS_LayerVector* VectorLayerFor(TGIS_Layer* layer, TVectorLayerUse use)
{
    // Both tests must hold: the name decides whether the class is accepted for this use, and the
    // cast makes sure the object really is a vector layer. Null goes in and comes out as null.
    return layer && IsVectorLayerClassName(layer->ClassName(), use) ? dynamic_cast<TGIS_LayerVector*>(layer)
                                                                     : nullptr;
}

// Matches without case, unlike findExact. A layer of the same name but an unaccepted class is
// passed over, and when the result is -1 the caller's pointer keeps its old value, so the index
// has to be checked first.
int FindVectorLayer(TGIS_LayerVector*& layer, const TGIS_Map& map, const QString& name, TVectorLayerUse use)
{
    for (int i = 0; i < map.LayerCount(); ++i) {
        TGIS_Layer* l = map.Layer(i);
        if (l->Name().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (auto* v = VectorLayerFor(l, use)) {
            layer = v;
            return i;
        }
    }
    return -1;
}

int CheckUserVectorLayer(const TGIS_Map& map, int index)
{
    const TGIS_Layer* l = map.Layer(index);
    // Read-only vector classes give -1 as well, since only the editable list is asked. Pixel
    // layers are not tested separately here, as isUserVector does.
    return l && IsEditableVectorLayerClassName(l->ClassName()) && !IsSystemLayerName(l->Name()) ? 0 : -1;
}

int FindFieldIndex(TGIS_FieldType& type, const TGIS_LayerVector& layer, const QString& fieldName)
{
    // When the field is not found the caller's type is left as it was, so it must not be used
    // after a negative index.
    const int i = layer.FindField(fieldName);
    if (i >= 0)
        type = layer.FieldInfo(i).FieldType;
    return i;
}

TGIS_ShapeType GetLayerShapeType(const TGIS_LayerVector& layer)
{
    // One shape, the one with the last uid, speaks for the whole layer; a layer of mixed types is
    // judged by that shape alone. The layer's default type answers only when no such shape can be
    // fetched.
    if (const TGIS_Shape* s = layer.GetShape(layer.GetLastUid()))
        return s->ShapeType();
    return layer.DefaultShapeType();
}

int ShapeTypeCode(TGIS_ShapeType type)
{
    // The switch has no default, so a compiler that warns about unhandled enumerators points here
    // when a type is added. Unknown and values outside the enum both end as 0.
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
    // Either answer is enough: the reason given by the stored source, or the plain permission test
    // on the layer's path. The second also covers vector layers that are not stored ones.
    return !LayerNotWritableReason(layer).isEmpty() || fileReadOnly(layer.Path());
}

bool IsLayerReadOnly(const TGIS_Layer& layer)
{
    return fileReadOnly(layer.Path());
}

QString LayerNotWritableReason(const TGIS_LayerVector& layer)
{
    // The stored layer knows its files (a definition names a database, a
    // shapefile has its parts) and judges by their permission bits, as a
    // user sees them also when the program runs as root. A format the
    // program cannot write is not judged here: such layers are edited in
    // memory and exported.
    const auto* stored = dynamic_cast<const TGIS_LayerVectorStored*>(&layer);
    if (!stored)
        return {};
    QString error;
    const auto source = stored->ResolveSource(&error);
    const TGIS_Storage* storage = source ? stored->StorageFor(*source, &error) : nullptr;
    // Every doubt ends in an empty text: no source, no storage, a format without writing, or a
    // source that is not a plain file. Empty therefore means "no objection known", not that a
    // write will succeed. The error text collected on the way is dropped.
    if (!storage || !storage->Format().CanWrite || !QFileInfo(source->File).isFile())
        return {};
    return stored->WhyNotWritable();
}

QString GetShapeLayerDisplayName(const TGIS_Shape& shape)
{
    // A shape that belongs to no layer, such as one built on its own for a calculation, gives an
    // empty text.
    return shape.Layer() ? displayName(*shape.Layer(), false) : QString();
}

// ---- Counts -------------------------------------------------------------------------

int CountUserLayers(const TGIS_Map& map)
{
    int n = 0;
    for (const TGIS_Layer* l : map.Items())
        n += IsSystemLayerName(l->Name()) ? 0 : 1;
    return n;
}

int CountUserVectorLayers(const TGIS_Map& map)
{
    int n = 0;
    for (const TGIS_Layer* l : map.Items())
        n += isUserVector(l) ? 1 : 0;
    return n;
}

int FirstUserVectorLayer(const TGIS_Map& map)
{
    for (int i = 0; i < map.LayerCount(); ++i) {
        // The index returned counts all layers, system ones included, so it can be passed straight
        // to map.Layer().
        if (isUserVector(map.Layer(i)))
            return i;
    }
    return -1;
}

int ListVectorLayerNames(QStringList& list, const TGIS_Map& map, TVectorLayerUse use)
{
    // System layers are listed too, unlike in ListLayerDisplayNames. Names are appended and the
    // list is not cleared, so the count returned includes whatever the caller already had in it.
    for (TGIS_Layer* l : map.Items()) {
        if (VectorLayerFor(l, use))
            list << l->Name();
    }
    return int(list.size());
}

int ListLayerDisplayNames(QStringList& list, bool captionFirst, const TGIS_Map& map, TVectorLayerUse use)
{
    for (const TGIS_Layer* l : map.Items()) {
        if (isUserVector(l, use))
            list << displayName(*l, captionFirst);
    }
    return int(list.size());
}

void GetNextNumberedValue(const TGIS_LayerVector& layer, const QString& fieldName, const QString& prefix,
                          QString& result, int startPosition)
{
    // Starting at 0 means that negative numbers and texts that are no number have no effect, and a
    // layer without any usable value yields number 1.
    qint64 largest = 0;
    for (TGIS_Shape* s : const_cast<TGIS_LayerVector&>(layer).Loop()) {
        const QString value = s->GetFieldAsText(fieldName);
        if (!prefix.isEmpty() && (prefix.size() != 1 || !value.startsWith(prefix)))
            continue;
        bool ok = false;
        // startPosition counts from 1, and 0 or less reads the whole value. The prefix is not cut
        // off here, so the position has to skip it: "A012" read from position 2 gives 12, and the
        // result is "A13", without the leading zero.
        const qint64 n = value.mid(qMax(0, startPosition - 1)).toLongLong(&ok);
        if (ok && n > largest)
            largest = n;
    }
    result = prefix + QString::number(largest + 1);
}

// ---- System and scratch layers ------------------------------------------------------

bool IsSystemLayerName(const QString& name)
{
    // The names come from the settings at each call, so a changed setting counts at once, also for
    // layers already in a map. The comparison is exact and with case.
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

bool EnsureScratchLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name,
                        const std::function<void(TGIS_LayerVector&)>& look)
{
    // A layer that is already there is returned untouched: the look is not applied again, so
    // changes made to it since then survive.
    if (TGIS_LayerVector* found = findExact(map, name)) {
        layer = found;
        return false;
    }
    TGIS_LayerVector* made = addScratch(map, name, true);
    // An empty function is allowed and leaves the new layer with its defaults. The look runs when
    // the layer is already in the map.
    if (look)
        look(*made);
    layer = made;
    return true;
}

bool EnsureTempLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name)
{
    return EnsureScratchLayer(layer, map, name, [](TGIS_LayerVector& l) { styleScratch(l, ScratchKind::Temp); });
}

bool EnsureSystemLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name)
{
    return EnsureScratchLayer(layer, map, name, [](TGIS_LayerVector& l) { styleScratch(l, ScratchKind::System); });
}

bool EnsureTransparentTempLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const QString& name)
{
    return EnsureScratchLayer(layer, map, name,
                              [](TGIS_LayerVector& l) { styleScratch(l, ScratchKind::Transparent); });
}

// Does not search for the name first, so calling it twice adds two layers of the same name. Unlike
// the Ensure routines it sets no code page, and the look is whatever the given parameters hold;
// they are copied, so the caller keeps its own.
void CreateTempLayer(TGIS_LayerVector*& layer, TGIS_Map& map, const TGIS_ParamsSectionVector* params,
                     const QString& name)
{
    TGIS_LayerVector* made = addScratch(map, name, false);
    if (params)
        made->Params() = *params;
    layer = made;
}

// ---- Colours, hatches, angles -------------------------------------------------------

namespace {

// Perceived lightness (ITU-R BT.601 weights), in thousandths of a channel step.
int lightness(int red, int green, int blue)
{
    // The weights add up to 1000, so white gives 255000 and black 0, and the comparison stays in
    // whole numbers.
    return 299 * red + 587 * green + 114 * blue;
}

// Seen on the map: at least 55 of 255 lighter or darker than its background
// (on the white map at most 200).
bool ColorStandsOut(int red, int green, int blue, TGIS_Color background)
{
    const int from =
        lightness(int(GisColorRed(background)), int(GisColorGreen(background)), int(GisColorBlue(background)));
    // On white, the road colour 254,234,251 has lightness 241918, only 13082 away from 255000, and
    // is refused. The absolute difference lets the same test serve dark backgrounds.
    return std::abs(lightness(red, green, blue) - from) >= 55 * 1000;
}

} // namespace

TGIS_Color RandomColor(TGIS_Color background)
{
    // Seeded once: layers opened in the same clock tick still get different colours.
    static QRandomGenerator generator(QRandomGenerator::securelySeeded());
    // A colour almost as light as the white map (roads in 254,234,251), or as
    // dark as a black one, cannot be seen: drawn again until it stands out from
    // the map's background.
    for (;;) {
        // The upper bound is exclusive, so each channel lies in 1 to 254. The loop can end for any
        // background: even around a middle grey of 128, colours below 73 or above 183 are
        // accepted.
        const int r = int(generator.bounded(1, 255));
        const int g = int(generator.bounded(1, 255));
        const int b = int(generator.bounded(1, 255));
        if (ColorStandsOut(r, g, b, background))
            return GisColorFromRGB(r, g, b);
    }
}

// Expects three whole numbers parted by colons, as in "254:234:251"; spaces around each are
// allowed. Only the first three tokens are read, and one that is no number rejects the text as a
// whole.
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
    // Parsing comes before the first write, so an unreadable text returns -1 with the layer
    // unchanged.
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
    // Without an outline text the area is drawn as outline only: the colour goes to the outline,
    // the pattern becomes Clear, the stored fill colour stays, and the pattern argument is
    // ignored.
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
    // Only the exact text matches. Clear is both the entry for 中抜き and the answer for an unknown
    // name, so a caller cannot tell the two apart.
    for (const auto& [text, style] : table) {
        if (name == QStringView(text))
            return style;
    }
    return TGIS_BrushStyle::Clear;
}

double AngleToRotation(double angle)
{
    // Turns the sense of rotation round and brings it into -180 to below 180: 90 gives -90, 270
    // gives 90, 360 gives 0. Zero is handled apart because negating it would yield -0.0.
    if (angle >= 0.0 && angle <= 180.0)
        return angle == 0.0 ? 0.0 : -angle;
    if (angle > 180.0 && angle <= 360.0)
        return 360.0 - angle;
    return -1.0;
}

// ---- Shape builders, vertex lists and geometry on layers ----------------------------

namespace {

using LayerLock = TGIS_LockGuard<TGIS_LayerVector>;

enum class Redraw { Yes, No };

// One shape of one or more parts; each part is a list of 3D points (Z used
// only by an XYZ shape).
TGIS_Shape* addShapeOfParts(TGIS_LayerVector& layer, TGIS_ShapeType type, TGIS_DimensionType dim,
                            std::initializer_list<std::vector<TGIS_Point3D>> parts, Redraw redraw)
{
    // Checked before the layer is locked or a shape created, so one empty part means null and an
    // unchanged layer. This is also how the builders answer a null array or a count of 0, which
    // pointsOf turns into an empty part.
    for (const auto& part : parts) {
        if (part.empty())
            return nullptr;
    }
    LayerLock lock(layer);
    TGIS_Shape* shape = layer.CreateShape(type, dim);
    if (!shape)
        return nullptr;
    // The shape stays locked until all its parts are in, and is unlocked before Invalidate asks
    // for its redraw. The layer guard is released later still, on leaving the function.
    shape->Lock();
    for (const auto& part : parts) {
        shape->AddPart();
        for (const TGIS_Point3D& p : part) {
            if (GisDimensionHasZ(dim))
                shape->AddPoint3D(p);
            else
                shape->AddPoint(p.toPoint());
        }
    }
    shape->Unlock();
    if (redraw == Redraw::Yes)
        shape->Invalidate();
    return shape;
}

std::vector<TGIS_Point3D> pointsOf(const TGIS_Point* points, int count, int closingFlag = 0)
{
    std::vector<TGIS_Point3D> out;
    if (!points || count <= 0)
        return out;
    // One place more than count leaves room for the closing point.
    out.reserve(size_t(count) + 1);
    for (int i = 0; i < count; ++i)
        out.emplace_back(points[i].X, points[i].Y);
    if (closingFlag == 1)
        out.push_back(out.front());
    return out;
}

std::vector<TGIS_Point3D> pointsOf(const TGIS_Point3D* points, int count, int closingFlag = 0)
{
    std::vector<TGIS_Point3D> out;
    if (!points || count <= 0)
        return out;
    out.assign(points, points + count);
    // Only the value 1 closes the ring, and nobody checks whether it is closed already: a ring
    // that repeats its first point gets it a third time. Pushing front() is allowed even if the
    // vector has to grow, as the standard covers an element of the vector itself.
    if (closingFlag == 1)
        out.push_back(out.front());
    return out;
}

} // namespace

TGIS_Shape* AddPointShape(TGIS_LayerVector& layer, const TGIS_Point& point, const QString& fieldName,
                          const QString& value, const TGIS_ParamsSectionVector* params)
{
    LayerLock lock(layer);
    TGIS_Shape* shape = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XY);
    if (!shape)
        return nullptr;
    shape->Lock();
    // An empty field name skips the value. Field and parameters are set before the point is added,
    // all under the shape's lock; there is no Invalidate here, unlike in AddLineXY.
    if (!fieldName.isEmpty())
        shape->SetFieldAsText(fieldName, value);
    if (params)
        shape->Params() = *params;
    shape->AddPart();
    shape->AddPoint(point);
    shape->Unlock();
    return shape;
}

TGIS_Shape* AddLineXY(TGIS_LayerVector& layer, const TGIS_Point* points, int count)
{
    return addShapeOfParts(layer, TGIS_ShapeType::Arc, TGIS_DimensionType::XY, {pointsOf(points, count)}, Redraw::Yes);
}

TGIS_Shape* AddLineXYZ(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count)
{
    return addShapeOfParts(layer, TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ, {pointsOf(points, count)},
                           Redraw::Yes);
}

TGIS_Shape* AddLineXYZNoRedraw(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count)
{
    return addShapeOfParts(layer, TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ, {pointsOf(points, count)},
                           Redraw::No);
}

TGIS_Shape* AddPolygonXY(TGIS_LayerVector& layer, const TGIS_Point* points, int count, int closingFlag)
{
    return addShapeOfParts(layer, TGIS_ShapeType::Polygon, TGIS_DimensionType::XY,
                           {pointsOf(points, count, closingFlag)}, Redraw::Yes);
}

TGIS_Shape* AddPolygonXYZ(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count, int closingFlag)
{
    return addShapeOfParts(layer, TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ,
                           {pointsOf(points, count, closingFlag)}, Redraw::Yes);
}

TGIS_Shape* AddPolygonXYZNoRedraw(TGIS_LayerVector& layer, const TGIS_Point3D* points, int count, int closingFlag)
{
    return addShapeOfParts(layer, TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ,
                           {pointsOf(points, count, closingFlag)}, Redraw::No);
}

TGIS_Shape* AddPolygonWithHole(TGIS_LayerVector& layer, const TGIS_Point3D* outer, int outerCount,
                               const TGIS_Point3D* hole, int holeCount, int closingFlag)
{
    // The outer ring becomes part 0 and the hole part 1, and the closing flag applies to both. If
    // either is empty, nothing is added, not even the outer ring.
    return addShapeOfParts(layer, TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ,
                           {pointsOf(outer, outerCount, closingFlag), pointsOf(hole, holeCount, closingFlag)},
                           Redraw::Yes);
}

int AddSquareAroundPoint(TGIS_Shape*& shape, TGIS_LayerVector& layer, double halfSize, const TGIS_Point& point)
{
    if (halfSize == 0.0)
        return -1;
    const double s = halfSize;
    // Four corners, closed by the flag 1 below: point (10, 20) with half size 2 gives (8, 18), (8,
    // 22), (12, 22), (12, 18) and (8, 18) again. The sides are therefore twice halfSize long.
    const TGIS_Point3D ring[4] = {{point.X - s, point.Y - s}, {point.X - s, point.Y + s},
                                  {point.X + s, point.Y + s}, {point.X + s, point.Y - s}};
    TGIS_Shape* added = AddPolygonXYZ(layer, ring, 4, 1);
    // -1 stands for a zero size and -2 for a shape the layer did not make; in both cases the
    // caller's pointer is not written.
    if (!added)
        return -2;
    shape = added;
    return 0;
}

// Parts count from 0 and vertices from 1, starting again in each part: parts of 3 and 2 vertices
// give (0,1) (0,2) (0,3) (1,1) (1,2). Records are appended, so the count returned is that of the
// whole list.
int ShapeToVertexList(TVertexList& list, const TGIS_Shape& shape)
{
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const TGIS_PartView v = shape.GetPartView(part);
        for (int i = 0; i < v.Count; ++i)
            list.push_back({part, i + 1, v.x(i), v.y(i), v.z(i)});
    }
    return int(list.size());
}

int SinglePartVertexList(TVertexList& list, const TGIS_Shape& shape)
{
    // The number runs on across parts, so parts of 3 and 2 vertices become part 0 with vertices 1
    // to 5. The borders between parts are lost.
    int number = 0;
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const TGIS_PartView v = shape.GetPartView(part);
        for (int i = 0; i < v.Count; ++i)
            list.push_back({0, ++number, v.x(i), v.y(i), v.z(i)});
    }
    return int(list.size());
}

int FirstPartToVertexList(TVertexList& list, const TGIS_Shape& shape)
{
    if (shape.GetNumParts() > 0) {
        const TGIS_PartView v = shape.GetPartView(0);
        for (int i = 0; i < v.Count; ++i)
            list.push_back({0, i + 1, v.x(i), v.y(i), v.z(i)});
    }
    return int(list.size());
}

int ShapeToPointArray(std::vector<TGIS_Point3D>& buffer, int& count, const TGIS_Shape& shape)
{
    // Cleared first, unlike the vertex lists, so a buffer can be used again. All parts follow each
    // other with no mark between them.
    buffer.clear();
    for (int part = 0; part < shape.GetNumParts(); ++part) {
        const TGIS_PartView v = shape.GetPartView(part);
        for (int i = 0; i < v.Count; ++i)
            buffer.emplace_back(v.x(i), v.y(i), v.z(i));
    }
    count = int(buffer.size());
    return count;
}

void VertexListToPoints(std::vector<TGIS_Point>& buffer, const TVertexList& list)
{
    buffer.clear();
    buffer.reserve(list.size());
    for (const TVertexRec& r : list)
        buffer.emplace_back(r.X, r.Y);
}

void PointsXYToXYZ(std::vector<TGIS_Point3D>& buffer, const TGIS_Point* points, int count)
{
    buffer.clear();
    // The array is not tested for null; it must hold count points. A count of 0 or less just
    // leaves the buffer empty.
    for (int i = 0; i < count; ++i)
        buffer.emplace_back(points[i].X, points[i].Y);
}

void CopyPointsXYZ(std::vector<TPointXYZ>& buffer, const TGIS_Point3D* points, int count)
{
    buffer.clear();
    for (int i = 0; i < count; ++i)
        buffer.push_back({points[i].X, points[i].Y, points[i].Z});
}

void FreeRecordList(TVertexList& list)
{
    list.clear();
    // clear() alone keeps the memory; this asks for it back, though the standard lets the library
    // decline.
    list.shrink_to_fit();
}

void SortCorners(double& xMin, double& yMin, double& xMax, double& yMax, const TGIS_Point& a, const TGIS_Point& b)
{
    // The results must not be the fields of a or b themselves: xMin is written before xMax reads
    // the corners again. Corners (5, 1) and (2, 8) give minimum (2, 1) and maximum (5, 8).
    xMin = std::min(a.X, b.X);
    xMax = std::max(a.X, b.X);
    yMin = std::min(a.Y, b.Y);
    yMax = std::max(a.Y, b.Y);
}

std::array<TGIS_Point, 5> ExtentToRing(const TGIS_Extent& e)
{
    // Five points, the first repeated, so the ring is closed already and needs no closing flag.
    return {TGIS_Point{e.XMin, e.YMin}, TGIS_Point{e.XMin, e.YMax}, TGIS_Point{e.XMax, e.YMax},
            TGIS_Point{e.XMax, e.YMin}, TGIS_Point{e.XMin, e.YMin}};
}

TGIS_Extent GetPointsExtent(const TGIS_Point* points, int count)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Starts inside out, so the first point sets all four sides. With no points it is returned
    // that way, minimum above maximum, and the caller has to rule that out. A NaN coordinate loses
    // each comparison and is skipped.
    TGIS_Extent e(inf, inf, -inf, -inf);
    for (int i = 0; i < count; ++i) {
        e.XMin = std::min(e.XMin, points[i].X);
        e.YMin = std::min(e.YMin, points[i].Y);
        e.XMax = std::max(e.XMax, points[i].X);
        e.YMax = std::max(e.YMax, points[i].Y);
    }
    return e;
}

int IsPointInPolygonXY(const TGIS_Point& point, const TGIS_Point* polygon, int count)
{
    return PointInPolygonXY(polygon, count, point);
}

TGIS_Extent ScaleExtent(const TGIS_Extent& extent, double percentage)
{
    const double f = percentage / 100.0;
    const double cx = (extent.XMin + extent.XMax) / 2.0;
    const double cy = (extent.YMin + extent.YMax) / 2.0;
    // Each side moves along the line from the centre: (0, 0, 10, 20) at 50 has centre (5, 10) and
    // becomes (2.5, 5, 7.5, 15). 100 changes nothing, 0 shrinks to the centre, and a negative
    // value swaps minimum and maximum.
    return TGIS_Extent(cx + (extent.XMin - cx) * f, cy + (extent.YMin - cy) * f, cx + (extent.XMax - cx) * f,
                       cy + (extent.YMax - cy) * f);
}

int ExtractShapesInPolygon(TGIS_LayerVector& target, const TGIS_LayerVector& source, const QString& query,
                           const TGIS_Point* polygon, int count, QString* error)
{
    if (!polygon || count <= 0)
        return 0;
    const TGIS_ShapeType kind = GetLayerShapeType(source);
    const bool points = kind == TGIS_ShapeType::Point || kind == TGIS_ShapeType::MultiPoint;

    // The clip area is a free shape of its own: a shape that another tool left
    // in a system layer can never be taken for it.
    TGIS_Shape clip(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
    clip.AddPart();
    for (int i = 0; i < count; ++i)
        clip.AddPoint3D(TGIS_Point3D(polygon[i].X, polygon[i].Y, 0.0));

    QString queryError;
    // The query is tried before the target is locked, so a bad one returns -1 with nothing added.
    // No polygon, in contrast, is no error and gives 0.
    if (!query.isEmpty() && !source.PreparedQuery(query, &queryError)) {
        if (error)
            *error = queryError;
        return -1;
    }
    TGIS_Topology topology;
    int added = 0;
    LayerLock lock(target);
    // The polygon's extent and the query only narrow down the candidates; the exact test against
    // the polygon follows for each shape.
    for (TGIS_Shape* shp : source.Loop(GetPointsExtent(polygon, count), query)) {
        if (points) {
            // Points are kept or dropped whole, never cut, and -1 is the one answer that keeps
            // them. A multipoint is judged by its centroid alone, so some of its points may lie on
            // the other side of the border.
            if (IsPointInPolygonXY(shp->Centroid(), polygon, count) != -1)
                continue;
            if (target.AddShape(*shp, true))
                ++added;
            continue;
        }
        const std::unique_ptr<TGIS_Shape> cut = topology.Combine(*shp, clip, TGIS_TopologyCombineType::Intersection);
        if (!cut) {
            // Null has two meanings: with an error text the cut failed and the run stops, without
            // one there is no common area and the shape is skipped. Shapes added before a failure
            // stay in the target.
            if (!topology.LastError().isEmpty()) {
                if (error)
                    *error = topology.LastError();
                return -1;
            }
            continue;
        }
        if (TGIS_Shape* copy = target.AddShape(*cut, false)) {
            // The cut is a new shape made from geometry, so the field values have to be fetched
            // from the source shape.
            copy->CopyFields(*shp);
            ++added;
        }
    }
    return added;
}

int GetCubeFace(std::array<TGIS_Point3D, 5>& buffer, int& count, const QString& key, double size,
                const TGIS_Point3D& c)
{
    const double h = size / 2.0;
    count = 5;
    const QString k = key;
    auto set = [&buffer](std::array<TGIS_Point3D, 4> p) {
        for (int i = 0; i < 4; ++i)
            buffer[size_t(i)] = p[size_t(i)];
        // Repeating the first corner closes the ring, which is why the count is 5 for four
        // corners.
        buffer[4] = p[0];
    };
    if (k == QLatin1String("FROMT") || k == QLatin1String("BACK")) {
        const double z = k == QLatin1String("FROMT") ? c.Z + h : c.Z - h;
        set({TGIS_Point3D(c.X - h, c.Y - h, z), TGIS_Point3D(c.X - h, c.Y + h, z), TGIS_Point3D(c.X + h, c.Y + h, z),
             TGIS_Point3D(c.X + h, c.Y - h, z)});
    } else if (k == QLatin1String("TOP") || k == QLatin1String("BOTTOM")) {
        // Each pair of faces holds one axis fixed: Z for front and back, Y for top and bottom, X
        // for left and right. With the centre at 0 and size 2, "TOP" lies at Y = 1 and runs
        // (-1,1,1), (-1,1,-1), (1,1,-1), (1,1,1).
        const double y = k == QLatin1String("TOP") ? c.Y + h : c.Y - h;
        set({TGIS_Point3D(c.X - h, y, c.Z + h), TGIS_Point3D(c.X - h, y, c.Z - h), TGIS_Point3D(c.X + h, y, c.Z - h),
             TGIS_Point3D(c.X + h, y, c.Z + h)});
    } else if (k == QLatin1String("LEFT") || k == QLatin1String("RIGHT")) {
        const double x = k == QLatin1String("LEFT") ? c.X - h : c.X + h;
        set({TGIS_Point3D(x, c.Y - h, c.Z + h), TGIS_Point3D(x, c.Y + h, c.Z + h), TGIS_Point3D(x, c.Y + h, c.Z - h),
             TGIS_Point3D(x, c.Y - h, c.Z - h)});
    }
    return count;
}

void AddCube(TGIS_LayerVector& layer, const TGIS_Point3D& centre, double size)
{
    // "FROMT" is the key as stored and called; it names the front face.
    for (const char* key : {"FROMT", "BACK", "TOP", "BOTTOM", "LEFT", "RIGHT"}) {
        std::array<TGIS_Point3D, 5> face{};
        int count = 0;
        GetCubeFace(face, count, QString::fromLatin1(key), size, centre);
        // The flag is 0 because GetCubeFace closes the ring itself; 1 would add a sixth point. The
        // faces are six separate polygons added without a redraw, so the caller has to ask for
        // one.
        AddPolygonXYZNoRedraw(layer, face.data(), count, 0);
    }
}

void AddArrowShape(TGIS_LayerVector& shaftLayer, TGIS_LayerVector& headLayer, const TGIS_Point& start,
                   const TGIS_Point& end, double headLength, double headAngle)
{
    addShapeOfParts(shaftLayer, TGIS_ShapeType::Arc, TGIS_DimensionType::XY,
                    {{TGIS_Point3D(start.X, start.Y), TGIS_Point3D(end.X, end.Y)}}, Redraw::No);
    const double a = AzimuthDeg(start.X, start.Y, end.X, end.Y);
    // Each corrects by a single turn, which is enough as long as the azimuth lies in 0 to 360 and
    // the head angle is small.
    auto below360 = [](double d) { return d >= 360.0 ? d - 360.0 : d; };
    auto notNegative = [](double d) { return d < 0.0 ? d + 360.0 : d; };
    auto head = [&](const TGIS_Point& tip, double d1, double d2) {
        const TGIS_Point3D origin(tip.X, tip.Y);
        TGIS_Point3D p1, p2;
        GetPolarPoint3D(origin, p1, d1, headLength);
        GetPolarPoint3D(origin, p2, d2, headLength);
        // One line through the tip draws both strokes of a head. It goes through AddLineXY, so
        // heads ask for a redraw while the shaft does not.
        const TGIS_Point stroke[3] = {p1.toPoint(), tip, p2.toPoint()};
        AddLineXY(headLayer, stroke, 3);
    };
    // Both ends get a head, its strokes pointing back along the shaft. With azimuth 90 and head
    // angle 30, the start uses 120 and 60, and the end uses 300 (from -60) and 240, which is 30 to
    // each side of 270.
    head(start, below360(a + headAngle), notNegative(a - headAngle));
    head(end, notNegative(a + headAngle - 180.0), below360(a + 180.0 - headAngle));
}
