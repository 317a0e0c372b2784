/*
 * Builds a point layer from the shapes of a source layer, writes it as a shapefile and adds it to
 * the map. GetLayerDataFile and LayoutOutputPath work out where the file goes; one of the two
 * Create functions then fills an output layer, by a fixed offset or by direction and distance.
 * ExportLayoutLayerToShape saves that layer, and AddLayoutLayerToMap opens the saved file as a new
 * layer. Failures come back as false, null or an empty path, with text in *error where the caller
 * passes one.
 */
#include "data/stores/CreateLayoutPoint.h"

#include "kernel/GisLayerDefinition.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/vrmath.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kCode = QStringLiteral("_CODE");
// Copied by name in CreateLayoutPointsByOffset, so each entry needs a matching field in
// AddLayoutFields.
const QStringList kLayoutFields{QStringLiteral("_CODE"), QStringLiteral("_ROTATE1"), QStringLiteral("_ROTATE2"),
                                QStringLiteral("_UPDATE")};

bool firstVertex(const TGIS_Shape& s, TGIS_Point3D& p, QString* error)
{
    // The part count is tested first, because part 0 can be asked for its size only if it exists.
    if (s.GetNumParts() < 1 || s.GetPartSize(0) < 1) {
        if (error)
            *error = QStringLiteral("頂点のない図形があります (UID %1)").arg(s.Uid());
        return false;
    }
    p = s.GetPoint3D(0, 0);
    return true;
}

// The points lie in the source's system, and their shapefile says so (".prj").
void prepare(TGIS_LayerVector& output, const TGIS_LayerVector& source)
{
    output.SetDefaultShapeType(TGIS_ShapeType::Point);
    output.SetDefaultDimension(TGIS_DimensionType::XYZ);
    output.SetCS(source.CS());
}

TGIS_Shape* addPoint(TGIS_LayerVector& output, const TGIS_Point3D& p)
{
    TGIS_Shape* s = output.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
    s->AddPart();
    s->AddPoint3D(p);
    return s;
}
} // namespace

// Inline definitions skip the extension tests and go straight to the parser; of the file paths,
// only a ttkls file gets that far. The definition must then carry a non-empty Sqlite value,
// whatever its Storage says.
QString GetLayerDataFile(const QString& layerPath)
{
    const QString suffix = QFileInfo(layerPath).suffix().toLower();
    if (!TGIS_LayerDefinition::IsInline(layerPath)) {
        if (GisFileHasFormatExtension(layerPath, QStringLiteral("SHP")) ||
            GisFileHasFormatExtension(layerPath, QStringLiteral("NATIVE")))
            return layerPath;
        if (suffix != QLatin1String("ttkls"))
            return {};
    }
    const std::optional<TGIS_LayerDefinition> def = TGIS_LayerDefinition::FromPath(layerPath);
    if (!def)
        return {};
    const QString storage = def->Storage().toLower();
    if (storage != QLatin1String("native") && storage != QLatin1String("sqlite") && !def->Has(QStringLiteral("Sqlite")))
        return {};
    const QString sqlite = def->Value(QStringLiteral("Sqlite"));
    if (sqlite.isEmpty())
        return {};
    const QString file = def->DataFile();
    // Falls back to the Sqlite value as written when the definition yields no data file.
    return file.isEmpty() ? sqlite : file;
}

QString LayoutOutputPath(const QString& layerPath, const QString& layerName)
{
    const QString data = GetLayerDataFile(layerPath);
    if (data.isEmpty())
        return {};
    // Only the last extension is dropped: "roads.v2.shp" gives "roads.v2_layout.shp". A name such
    // as ".abc" has an empty base name, so the whole file name is used instead.
    const QString base = QFileInfo(layerName).completeBaseName().isEmpty() ? QFileInfo(layerName).fileName()
                                                                            : QFileInfo(layerName).completeBaseName();
    return QFileInfo(data).absolutePath() + QLatin1Char('/') + base + QStringLiteral("_layout.shp");
}

double LayoutDirection(std::optional<double> fieldValue, double angle, bool useFieldValue)
{
    if (!fieldValue)
        return angle;
    // The sign of the field value is dropped, so -30 counts as 30. With angle 20 a value of 350
    // gives 370 and then 10; with useFieldValue it stays 350 and the angle is ignored.
    double d = std::abs(*fieldValue);
    if (!useFieldValue) {
        d += angle;
        if (d >= 360.0)
            d -= 360.0;
    }
    return d;
}

void AddLayoutFields(TGIS_LayerVector& layer)
{
    // Names stay within the 10 characters a shapefile's attribute table allows.
    layer.AddField(QStringLiteral("_CODE"), TGIS_FieldType::String, 20);
    layer.AddField(QStringLiteral("_ROTATE1"), TGIS_FieldType::Float, 10, 4);
    layer.AddField(QStringLiteral("_ROTATE2"), TGIS_FieldType::Float, 10, 4);
    layer.AddField(QStringLiteral("_UPDATE"), TGIS_FieldType::String, 20);
}

void AddLayoutAngleFields(TGIS_LayerVector& layer)
{
    layer.AddField(QStringLiteral("_TEXT"), TGIS_FieldType::String, 255);
    layer.AddField(QStringLiteral("ROT"), TGIS_FieldType::Float, 10, 4);
}

// The output is filled as the loop runs, so after a false result it still holds the points made
// before the failing shape, and its extent has not been recalculated.
bool CreateLayoutPointsByOffset(TGIS_LayerVector& output, const TGIS_LayerVector& source, double dx, double dy,
                                QString* error)
{
    prepare(output, source);
    AddLayoutFields(output);
    for (TGIS_Shape* s : source.Loop()) {
        TGIS_Point3D p;
        if (!firstVertex(*s, p, error))
            return false;
        TGIS_Shape* n = addPoint(output, TGIS_Point3D(p.X + dx, p.Y + dy, p.Z));
        // Fields the source lacks are skipped and stay unset in the new point.
        for (const QString& f : kLayoutFields)
            if (source.FindField(f) >= 0)
                n->SetField(f, s->GetField(f));
    }
    output.RecalcExtent();
    return true;
}

bool CreateLayoutPointsByAngle(TGIS_LayerVector& output, const TGIS_LayerVector& source, const QString& field,
                               double angle, double distance, bool useFieldValue, QString* error)
{
    // Code page 932 is the Japanese Windows encoding; AddLayoutLayerToMap sets the same one before
    // opening a file.
    prepare(output, source);
    output.SetCodePage(932);
    AddLayoutAngleFields(output);
    for (TGIS_Shape* s : source.Loop()) {
        TGIS_Point3D p;
        if (!firstVertex(*s, p, error))
            return false;
        std::optional<double> value;
        if (!field.isEmpty()) {
            bool ok = false;
            // Empty or non-numeric text stops the whole run, not just this shape; surrounding
            // blanks are accepted.
            const double v = s->GetField(field).toString().trimmed().toDouble(&ok);
            if (!ok) {
                if (error)
                    *error = QStringLiteral("'%1' は数値ではありません (UID %2)").arg(s->GetField(field).toString()).arg(s->Uid());
                return false;
            }
            value = v;
        }
        TPointXYZ origin{p.X, p.Y, p.Z};
        TPointXYZ at;
        GetPolarPoint3D2(origin, at, LayoutDirection(value, angle, useFieldValue), distance);
        // The height is written as 0 here, unlike the offset variant, which keeps the source's Z.
        TGIS_Shape* n = addPoint(output, TGIS_Point3D(at.X, at.Y, 0));
        n->SetField(QStringLiteral("_TEXT"), QStringLiteral("テスト"));
    }
    output.RecalcExtent();
    return true;
}

bool ExportLayoutLayerToShape(const QString& path, const TGIS_LayerVector& layer, QString* error)
{
    TGIS_IssueList issues;
    if (GisWriteLayer(layer, path, issues))
        return true;
    if (error)
        *error = GisIssueErrorText(issues);
    return false;
}

TGIS_LayerVector* AddLayoutLayerToMap(TGIS_ViewerWnd& viewer, const QString& path, const QString& caption, QString* error)
{
    std::unique_ptr<TGIS_LayerVector> layer = GisCreateLayer(QFileInfo(path).completeBaseName(), path, error);
    if (!layer)
        return nullptr;
    // Set before Open, so that the layer already has its encoding when the file is read.
    layer->SetCodePage(932);
    layer->SetInMemoryRTree(false);
    if (!layer->Open()) {
        if (error)
            *error = layer->LastError();
        return nullptr;
    }
    layer->SetCaption(caption);
    TGIS_ParamsSectionVector& p = layer->Params();
    p.Line.ShowLegend = false;
    p.Marker.ShowLegend = true;
    p.Marker.Style = TGIS_MarkerStyle::Cross;
    p.Labels.SetField(kCode);
    p.Labels.Allocator = false;
    // Ownership moves to the viewer, so the caller must not delete the returned pointer. The
    // parameters are set beforehand, while the layer is still held here; on the failure paths
    // above the unique_ptr frees it.
    return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(layer)));
}
