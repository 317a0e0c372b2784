/*
 * Makes a scaled copy of a vector layer in memory and writes it to a file. ChangeMagnification
 * drives the run: it looks for mixed shape types, derives the path, lets ScaleLayerCoordinates
 * build the copy, saves it and, if asked, hands it to the map. The source is const throughout, so
 * its shapes and fields are not altered. The factors arrive as numbers that the window has parsed
 * with MagnificationFactor.
 */
#include "tools/derive/ChangeMagnificationLogic.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "tools/overlay/ClipLogic.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <optional>

namespace {

// Cuts at the first dot, not the last: "town.v2.shp" becomes "town". The layer's name and the
// file's name are both built with it.
QString nameWithoutExtension(const QString& name)
{
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

} // namespace

std::optional<double> MagnificationFactor(const QString& text)
{
    bool ok = false;
    // The locale's reading wins when it succeeds. Where the comma is the decimal sign, "0,5" is
    // read here as 0.5; the second try reads text in the form with ".", whatever the locale.
    double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

std::unique_ptr<TGIS_LayerVector> ScaleLayerCoordinates(const TGIS_LayerVector& source,
                                                        const TMagnificationRequest& r, QString* error)
{
    // An empty layer has no last shape, so its type becomes Unknown and it is refused by the same
    // test as an unsupported type.
    const TGIS_Shape* last = source.GetShape(source.GetLastUid());
    const TGIS_ShapeType type = last ? last->ShapeType() : TGIS_ShapeType::Unknown;
    const bool points = type == TGIS_ShapeType::Point;
    if (!points && type != TGIS_ShapeType::Arc && type != TGIS_ShapeType::Polygon &&
        type != TGIS_ShapeType::MultiPatch) {
        if (error)
            *error = kMagnificationUnsupported;
        return nullptr;
    }
    const TGIS_DimensionType dim = r.ThreeD ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY;
    auto out = std::make_unique<TGIS_LayerVector>();
    out->SetName(nameWithoutExtension(source.Name()) + QLatin1Char('_') + r.Suffix);
    out->SetCS(source.CS());
    out->SetCodePage(932);
    out->SetDefaultShapeType(type);
    out->SetDefaultDimension(dim);
    // Joined fields are left out, so the copy gets just the layer's own columns.
    for (const TGIS_FieldInfo& f : source.Fields())
        if (!f.Joined)
            out->AddField(f.Name, f.FieldType, f.Width, f.Decimals);
    // Scaling is about the coordinate origin, so shapes move as well as change size: with all
    // factors 0.1 the point (1200, 850, 30) becomes (120, 85, 3).
    auto scaled = [&](const TGIS_Point3D& p) { return TGIS_Point3D{p.X * r.FactorX, p.Y * r.FactorY, p.Z * r.FactorZ}; };
    out->Lock();
    for (const TGIS_Shape* shape : source.Loop(source.Extent())) {
        // Shapes without points are dropped; the point branch below reads vertex 0 of part 0 and
        // needs it to exist.
        if (shape->GetNumPoints() == 0)
            continue;
        TGIS_Shape* made = out->CreateShape(points ? TGIS_ShapeType::Point : shape->ShapeType(), dim);
        if (!made)
            break;
        made->Lock();
        if (points) {
            made->AddPart();
            made->AddPoint3D(scaled(shape->GetPoint3D(0, 0)));
        } else {
            for (int part = 0; part < shape->GetNumParts(); ++part) {
                made->AddPart();
                for (int i = 0; i < shape->GetPartSize(part); ++i)
                    made->AddPoint3D(scaled(shape->GetPoint3D(part, i)));
            }
        }
        made->Unlock();
        made->CopyFields(*shape);
    }
    out->Unlock();
    out->RecalcExtent();
    return out;
}

// A source file "road.shp" with the suffix "x" gives "road_x.shp" in the same folder, whatever the
// source's own extension was. ChangeMagnification treats the empty result as a refusal.
QString MagnifiedLayerPath(const TGIS_LayerVector& source, const QString& suffix)
{
    if (source.Path().isEmpty())
        return {};
    const QFileInfo fi(source.Path());
    return QDir(fi.absolutePath()).filePath(nameWithoutExtension(fi.fileName()) + QLatin1Char('_') + suffix +
                                            QStringLiteral(".shp"));
}

TMagnificationResult ChangeMagnification(TGIS_Map& map, const TGIS_LayerVector& source,
                                         const TMagnificationRequest& r, bool autoRead)
{
    TMagnificationResult result;
    bool arcs = false, polygons = false;
    // The whole layer is walked just to find out whether both types occur; the warning does not
    // stop the run.
    for (const TGIS_Shape* shape : source.Loop(source.Extent())) {
        arcs = arcs || shape->ShapeType() == TGIS_ShapeType::Arc;
        polygons = polygons || shape->ShapeType() == TGIS_ShapeType::Polygon;
    }
    if (arcs && polygons)
        result.Warn(kMagnificationMixed);
    const QString path = MagnifiedLayerPath(source, r.Suffix);
    // Tested before the scaling, so a layer without a file is refused before any copy is built.
    if (path.isEmpty()) {
        result.Warn(QStringLiteral("ファイルに保存されていないレイヤーです"));
        return result;
    }
    QString error;
    std::unique_ptr<TGIS_LayerVector> layer = ScaleLayerCoordinates(source, r, &error);
    if (!layer) {
        result.Warn(error);
        return result;
    }
    QString why;
    if (!saveLayerAs(&map, layer, path, true, &why)) {
        result.Warn(QStringLiteral("%1 - 保存に失敗しました!").arg(path) + (why.isEmpty() ? QString() : "\n" + why));
        return result;
    }
    // The pointer is tested again because saveLayerAs was given the unique_ptr itself and may have
    // emptied it. Ownership then moves to the map; without autoRead, a copy still held here is
    // destroyed on return.
    if (autoRead && layer) {
        map.Add(std::move(layer));
    }
    result.Path = path;
    result.Completed = true;
    return result;
}
