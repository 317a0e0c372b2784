#include "kernel/GisLayerOGR.h"

#include "kernel/GisDxfAttributes.h"
#include "kernel/GisExchangeNames.h"
#include "kernel/GisFileMarks.h"
#include "kernel/GisGdal_p.h"
#include "kernel/GisGeoPackageRows.h"
#include "kernel/GisKmlWriter.h"
#include "kernel/GisShapefile.h"
#include "kernel/GisShapefileWriter.h"
#include "kernel/GisWkb.h"

#include "platform/LocalPath.h"
#include "platform/TextCodec.h"
#include "platform/SaveFile.h"
#include "platform/sqlite/Sqlite.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace {

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

void addIssue(TGIS_IssueList& issues, TGIS_IssueSeverity severity, const QString& message)
{
    issues.append({severity, message, 0});
}

// A warning the user reads once (what a written file holds otherwise than the layer).
void tellWarning(TGIS_IssueList& issues, const QString& message)
{
    TGIS_Issue issue{TGIS_IssueSeverity::Warning, message, 0};
    issue.TellUser = true;
    issues.append(issue);
}

// GDAL's English message goes under our own sentence, so the user sees what failed and why.
void addGdalDetail(TGIS_IssueList& issues, const QString& ours, GisGdalErrorScope& scope)
{
    TGIS_IssueList gdal = scope.TakeIssues();
    QString detail = GisIssueErrorText(gdal);
    // SQLite's words for a full disk, under GDAL's: said in ours first.
    if (platform::saysDiskFull(detail))
        detail = platform::diskFullText() + u'\n' + detail;
    addIssue(issues, TGIS_IssueSeverity::Error, detail.isEmpty() ? ours : ours + u'\n' + detail);
    for (const TGIS_Issue& i : gdal)
        if (i.Severity == TGIS_IssueSeverity::Warning)
            issues.append(i);
}

// A file GDAL cannot open: the user reads our own sentence with what the file's
// bytes tell; GDAL's English, which names driver details, goes to the log only.
void addOpenFailure(TGIS_IssueList& issues, const QString& ours, GisGdalErrorScope& scope)
{
    const QString detail = GisIssueErrorText(scope.TakeIssues());
    if (!detail.isEmpty())
        qWarning().noquote() << ours << "(GDAL:" << detail << ")";
    addIssue(issues, TGIS_IssueSeverity::Error, ours);
}

bool hasSibling(const QString& file, const char* ext)
{
    const QFileInfo fi(file);
    const QString base = fi.absolutePath() + u'/' + fi.completeBaseName();
    for (const QString& e : {QString::fromLatin1(ext), QString::fromLatin1(ext).toUpper()})
        if (QFileInfo::exists(platform::resolvePathCase(base + e)))
            return true;
    return false;
}

// Why a file could not be opened, as far as its first bytes tell.
QString unreadableReason(const QString& file, bool shapefile)
{
    const QFileInfo fi(file);
    if (fi.isFile() && !fi.isReadable())
        return QStringLiteral("ファイルを読み取る権限がありません");
    QFile f(file);
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(100) : QByteArray();
    if (f.isOpen() && head.isEmpty())
        return QStringLiteral("ファイルが空です (0 バイト)");
    if (!shapefile)
        return QStringLiteral("この形式のファイルとして読めません (形式が違うか、ファイルが壊れています)");
    // A shapefile starts with the file code 9994, big-endian, in a 100-byte header.
    if (head.size() >= 4 && head.left(4) != QByteArray::fromHex("0000270a"))
        return QStringLiteral("シェープファイルの形式ではありません");
    if (head.size() < 100)
        return QStringLiteral("シェープファイルのヘッダーが途中で切れています (%1 バイト)").arg(f.size());
    return QStringLiteral("シェープファイルとして読めません (ファイルが壊れています)");
}

// ---------------------------------------------------------------- coordinate systems

TGIS_CSCoordinateSystemPtr csFromSrs(OGRSpatialReferenceH srs)
{
    if (!srs)
        return nullptr;
    auto byAuthority = [](OGRSpatialReferenceH s) -> TGIS_CSCoordinateSystemPtr {
        const char* name = OSRGetAuthorityName(s, nullptr);
        const char* code = OSRGetAuthorityCode(s, nullptr);
        if (name && code && EQUAL(name, "EPSG"))
            return TGIS_CSFactory::ByEPSG(atoi(code));
        return nullptr;
    };
    if (auto cs = byAuthority(srs))
        return cs;
    GisGdalSrs clone(OSRClone(srs));
    if (clone && OSRAutoIdentifyEPSG(clone.get()) == OGRERR_NONE)
        if (auto cs = byAuthority(clone.get()))
            return cs;
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = OSRFindMatches(srs, nullptr, &count, &confidence);
    TGIS_CSCoordinateSystemPtr found;
    if (matches && count > 0 && confidence && confidence[0] >= 90)
        found = byAuthority(matches[0]);
    if (matches)
        OSRFreeSRSArray(matches);
    CPLFree(confidence);
    if (found)
        return found;
    char* wkt = nullptr;
    const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
    if (OSRExportToWktEx(srs, &wkt, options) == OGRERR_NONE && wkt) {
        GisGdalCplString holder(wkt);
        return TGIS_CSFactory::ByWKT(QString::fromUtf8(wkt));
    }
    CPLFree(wkt);
    return nullptr;
}

GisGdalSrs srsFromCs(const TGIS_CSCoordinateSystemPtr& cs)
{
    if (!cs)
        return nullptr;
    GisGdalSrs srs(OSRNewSpatialReference(nullptr));
    bool ok = cs->EPSG() > 0 && OSRImportFromEPSG(srs.get(), cs->EPSG()) == OGRERR_NONE;
    if (!ok)
        ok = OSRSetFromUserInput(srs.get(), utf8(cs->WKT()).constData()) == OGRERR_NONE;
    if (!ok)
        return nullptr;
    // The kernel's points are always easting (longitude) first.
    OSRSetAxisMappingStrategy(srs.get(), OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// The EPSG code of a system's geographic base (its datum, in effect); 0 when
// the database names none.
int geographicBaseEpsg(const TGIS_CSCoordinateSystemPtr& cs)
{
    const GisGdalSrs srs = srsFromCs(cs);
    if (!srs)
        return 0;
    const GisGdalSrs geog(OSRCloneGeogCS(srs.get()));
    if (!geog)
        return 0;
    if (OSRAutoIdentifyEPSG(geog.get()) != OGRERR_NONE) {
        const TGIS_CSCoordinateSystemPtr found = csFromSrs(geog.get());
        return found ? found->EPSG() : 0;
    }
    const char* code = OSRGetAuthorityCode(geog.get(), nullptr);
    return code ? atoi(code) : 0;
}

// Two systems on datums the database tells apart (JGD2000 and JGD2011 share
// their ellipsoid, not their datum); false where it cannot tell.
bool otherDatum(const TGIS_CSCoordinateSystemPtr& a, const TGIS_CSCoordinateSystemPtr& b)
{
    const int da = geographicBaseEpsg(a), db = geographicBaseEpsg(b);
    return da > 0 && db > 0 && da != db;
}

// ---------------------------------------------------------------- code pages

// The system of "<name>.gml.prj" / "<name>.xml.prj" beside a GML file (the
// data file's extension replaced by itself plus ".prj"); null when there is
// none or it does not read.
// True for a ".prj" that holds no coordinate system the program can read.
bool prjUnreadable(const QFileInfo& prj)
{
    QFile f(prj.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return !GisCSFromPrjText(platform::decodeFileText(f.read(1 << 20)));
}

QString gmlPrjFileOf(const QString& file)
{
    const QFileInfo fi(file);
    const QString suffix = fi.suffix().toLower();
    if (suffix != QLatin1String("gml") && suffix != QLatin1String("xml"))
        return {};
    return platform::resolvePathCase(fi.dir().filePath(fi.completeBaseName() + u'.' + suffix + QStringLiteral(".prj")));
}

TGIS_CSCoordinateSystemPtr gmlPrjCS(const QString& file)
{
    const QString prj = gmlPrjFileOf(file);
    if (prj.isEmpty())
        return {};
    QFile f(prj);
    // A projection file is one line of WKT; anything far larger is not one.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 16))
        return {};
    return GisCSFromPrjText(platform::decodeFileText(f.readAll()));
}

} // namespace

int GisCodePageFromName(const QString& text)
{
    QString name = text;
    name = name.trimmed().toUpper();
    if (name.isEmpty())
        return 0;
    if (name == u"UTF-8" || name == u"UTF8" || name == u"65001")
        return 65001;
    if (name == u"SJIS" || name == u"SHIFT_JIS" || name == u"SHIFT-JIS" || name == u"MS932" || name == u"WINDOWS-31J")
        return 932;
    if (name.startsWith(u"ANSI ")) // "ANSI 932", as some programs write the ".cpg"
        name = name.mid(5).trimmed();
    if (name.startsWith(u"CP"))
        name = name.mid(2);
    else if (name.startsWith(u"WINDOWS-"))
        name = name.mid(8);
    bool ok = false;
    const int n = name.toInt(&ok);
    return ok ? n : 0;
}

namespace {

QString encodingName(int codePage)
{
    if (codePage <= 0)
        codePage = 932;
    if (codePage == 65001)
        return QStringLiteral("UTF-8");
    return QStringLiteral("CP%1").arg(codePage);
}

// What a shapefile declares about its text: the ".cpg" file, else the dBASE
// header's language driver byte; 0 when it declares nothing.
int declaredShapefileCodePage(const QString& shp, bool* hasCpg)
{
    const QFileInfo fi(shp);
    const QString base = fi.absolutePath() + u'/' + fi.completeBaseName();
    *hasCpg = false;
    for (const char* ext : {".cpg", ".CPG"}) {
        QFile cpg(base + QLatin1String(ext));
        if (cpg.open(QIODevice::ReadOnly)) {
            *hasCpg = true;
            return GisCodePageFromName(QString::fromLatin1(cpg.read(64)));
        }
    }
    for (const char* ext : {".dbf", ".DBF"}) {
        QFile dbf(base + QLatin1String(ext));
        if (dbf.open(QIODevice::ReadOnly)) {
            const QByteArray head = dbf.read(32);
            if (head.size() < 32)
                return 0;
            const quint8 ldid = quint8(head[29]);
            if (ldid == 0)
                return 0;
            const int page = GisDbfCodePage(ldid);
            return page > 0 ? page : -1; // declared, GDAL knows which
        }
    }
    return 0;
}

// ---------------------------------------------------------------- types

struct FieldMap {
    int ogrIndex = -1;
    int slot = -1;
    TGIS_FieldInfo info;
    OGRFieldType ogrType = OFTString;
    bool boolean = false;
};

TGIS_FieldInfo fieldFromOgr(OGRFieldDefnH fd, OGRFieldType* type, bool* boolean)
{
    TGIS_FieldInfo f;
    f.Name = QString::fromUtf8(OGR_Fld_GetNameRef(fd));
    *type = OGR_Fld_GetType(fd);
    *boolean = false;
    const int width = std::max(0, OGR_Fld_GetWidth(fd));
    const int precision = std::max(0, OGR_Fld_GetPrecision(fd));
    switch (*type) {
    case OFTInteger:
    case OFTInteger64:
        if (OGR_Fld_GetSubType(fd) == OFSTBoolean) {
            f.FieldType = TGIS_FieldType::Boolean;
            *boolean = true;
        } else {
            f.FieldType = TGIS_FieldType::Number;
            f.Width = width;
        }
        break;
    case OFTReal:
        if (precision > 0) {
            f.FieldType = TGIS_FieldType::Number;
            f.Width = width;
            f.Decimals = precision;
        } else {
            f.FieldType = TGIS_FieldType::Float;
            f.Width = width;
        }
        break;
    case OFTDate:
    case OFTDateTime:
    case OFTTime:
        f.FieldType = TGIS_FieldType::Date;
        break;
    default:
        f.FieldType = TGIS_FieldType::String;
        f.Width = *type == OFTString ? width : 0;
        break;
    }
    return f;
}

TGIS_ShapeType shapeTypeFromOgr(OGRwkbGeometryType t)
{
    switch (wkbFlatten(t)) {
    case wkbPoint:
        return TGIS_ShapeType::Point;
    case wkbMultiPoint:
        return TGIS_ShapeType::MultiPoint;
    case wkbLineString:
    case wkbMultiLineString:
    case wkbCircularString:
    case wkbCompoundCurve:
    case wkbMultiCurve:
        return TGIS_ShapeType::Arc;
    case wkbPolygon:
    case wkbMultiPolygon:
    case wkbCurvePolygon:
    case wkbMultiSurface:
    case wkbTriangle:
        return TGIS_ShapeType::Polygon;
    case wkbPolyhedralSurface:
    case wkbTIN:
        return TGIS_ShapeType::MultiPatch;
    case wkbGeometryCollection:
        return TGIS_ShapeType::Complex;
    default:
        return TGIS_ShapeType::Unknown;
    }
}

TGIS_DimensionType dimensionFromOgr(OGRwkbGeometryType t)
{
    const bool z = OGR_GT_HasZ(t);
    const bool m = OGR_GT_HasM(t);
    return z && m ? TGIS_DimensionType::XYZM : z ? TGIS_DimensionType::XYZ : m ? TGIS_DimensionType::XYM : TGIS_DimensionType::XY;
}

QVariant valueFromOgr(OGRFeatureH f, const FieldMap& m)
{
    const int i = m.ogrIndex;
    switch (m.ogrType) {
    case OFTInteger:
    case OFTInteger64: {
        const qint64 v = OGR_F_GetFieldAsInteger64(f, i);
        if (m.boolean)
            return v != 0;
        if (m.info.FieldType == TGIS_FieldType::Number && m.info.Decimals <= 0)
            return QVariant::fromValue<qint64>(v);
        return double(v);
    }
    case OFTReal: {
        const double d = OGR_F_GetFieldAsDouble(f, i);
        if (m.info.FieldType == TGIS_FieldType::Number && m.info.Decimals <= 0)
            return QVariant::fromValue<qint64>(qint64(std::llround(d)));
        return d;
    }
    case OFTDate:
    case OFTDateTime:
    case OFTTime: {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, tz = 0;
        float s = 0;
        if (!OGR_F_GetFieldAsDateTimeEx(f, i, &y, &mo, &d, &h, &mi, &s, &tz))
            return {};
        if (m.ogrType == OFTTime)
            y = 1899, mo = 12, d = 30; // the day a time-only value counts from
        const int whole = int(s);
        const QDate day(y, mo, d);
        const QTime clock(h, mi, whole, int(std::lround((s - float(whole)) * 1000.0f)) % 1000);
        // GDAL's zone flag: 100 is UTC, every step above or below it 15
        // minutes east or west; 0 (none) and 1 (local time) keep the clock as written.
        QDateTime dt;
        if (tz == 100)
            dt = QDateTime(day, clock, Qt::UTC);
        else if (tz > 1)
            dt = QDateTime(day, clock, Qt::OffsetFromUTC, (tz - 100) * 15 * 60);
        else
            dt = QDateTime(day, clock);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    default:
        return QString::fromUtf8(OGR_F_GetFieldAsString(f, i));
    }
}

// ---------------------------------------------------------------- driver facts

bool driverListsType(GDALDriverH drv, const char* type)
{
    const char* types = GDALGetMetadataItem(drv, GDAL_DMD_CREATIONFIELDDATATYPES, nullptr);
    if (!types)
        return true; // the driver does not say: assume it takes the type
    const QStringList list = QString::fromLatin1(types).split(u' ', Qt::SkipEmptyParts);
    return list.contains(QLatin1String(type));
}

bool driverListsSubType(GDALDriverH drv, const char* subtype)
{
    const char* types = GDALGetMetadataItem(drv, GDAL_DMD_CREATIONFIELDDATASUBTYPES, nullptr);
    return types && QString::fromLatin1(types).split(u' ', Qt::SkipEmptyParts).contains(QLatin1String(subtype));
}

GDALDriverH driverOf(const TGIS_StorageFormat& format)
{
    GisGdalInit();
    GDALDriverH drv = GDALGetDriverByName(utf8(format.Driver).constData());
    if (!drv && format.Driver == QLatin1String("LIBKML"))
        drv = GDALGetDriverByName("KML");
    return drv;
}

// ---------------------------------------------------------------- geometry plan

struct GeometryPlan {
    OGRwkbGeometryType type = wkbUnknown;
    bool forceMultiPoint = false;
    QString error;
};

GeometryPlan planGeometry(const TGIS_LayerVector& layer, const TGIS_StorageFormat& format)
{
    enum Kind : unsigned { KPoint = 1, KMultiPoint = 2, KLine = 4, KPolygon = 8, KPatch = 16, KComplex = 32 };
    unsigned kinds = 0;
    bool z = false, m = false, any = false;
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted() || s->GetNumPoints() == 0)
            continue;
        any = true;
        z = z || GisDimensionHasZ(s->Dimension());
        m = m || GisDimensionHasM(s->Dimension());
        switch (s->ShapeType()) {
        case TGIS_ShapeType::Point:
            kinds |= s->GetNumPoints() > 1 ? KMultiPoint : KPoint;
            break;
        case TGIS_ShapeType::MultiPoint:
            kinds |= KMultiPoint;
            break;
        case TGIS_ShapeType::Arc:
            kinds |= KLine;
            break;
        case TGIS_ShapeType::Polygon:
            kinds |= KPolygon;
            break;
        case TGIS_ShapeType::MultiPatch:
            kinds |= KPatch;
            break;
        default:
            kinds |= KComplex;
            break;
        }
    }
    if (!any) {
        z = GisDimensionHasZ(layer.DefaultDimension());
        m = GisDimensionHasM(layer.DefaultDimension());
        switch (layer.DefaultShapeType()) {
        case TGIS_ShapeType::Point:
            kinds = KPoint;
            break;
        case TGIS_ShapeType::MultiPoint:
            kinds = KMultiPoint;
            break;
        case TGIS_ShapeType::Arc:
            kinds = KLine;
            break;
        case TGIS_ShapeType::Polygon:
            kinds = KPolygon;
            break;
        case TGIS_ShapeType::MultiPatch:
            kinds = KPatch;
            break;
        default:
            kinds = 0;
            break;
        }
    }
    GeometryPlan plan;
    if ((kinds & (KPoint | KMultiPoint)) && !(kinds & ~unsigned(KPoint | KMultiPoint))) {
        plan.type = (kinds & KMultiPoint) ? wkbMultiPoint : wkbPoint;
        plan.forceMultiPoint = (kinds & KMultiPoint) && (kinds & KPoint);
    } else if (kinds == KLine) {
        plan.type = wkbMultiLineString;
    } else if (kinds == KPolygon) {
        plan.type = wkbMultiPolygon;
    } else if (kinds == KPatch) {
        plan.type = wkbPolyhedralSurface;
    } else if (kinds == KComplex) {
        plan.type = wkbGeometryCollection;
    } else if (kinds != 0 && format.SingleGeometryType) {
        plan.error = QStringLiteral("種類の異なる図形が混在しているため、この形式では保存できません");
        return plan;
    }
    if (plan.type != wkbUnknown)
        plan.type = OGR_GT_SetModifier(plan.type, z, m);
    else if (z)
        plan.type = wkbUnknown; // GDAL has no 3D "any"; each geometry carries its own
    return plan;
}

// MapInfo files hold neither heights nor the zone of a date and time: GDAL
// writes the plane and the clock time without a word, so the user is told.
void sayWhatMapInfoDrops(const TGIS_LayerVector& layer, const QString& file, TGIS_IssueList& issues)
{
    bool heights = false;
    QStringList zonedFields;
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted())
            continue;
        if (!heights && GisDimensionHasZ(s->Dimension()))
            for (int p = 0; p < s->GetNumParts() && !heights; ++p)
                for (int k = 0; k < s->GetPartSize(p) && !heights; ++k)
                    heights = s->GetPoint3D(p, k).Z != 0.0;
        for (const TGIS_FieldInfo& f : layer.Fields()) {
            if (f.FieldType != TGIS_FieldType::Date || zonedFields.contains(f.Name))
                continue;
            const QVariant v = s->GetFieldBySlot(f.Slot);
            if (v.typeId() == QMetaType::QDateTime && v.toDateTime().timeSpec() != Qt::LocalTime)
                zonedFields << f.Name;
        }
    }
    if (heights)
        tellWarning(issues, QStringLiteral("MapInfo 形式は高さ (Z) を持てないため、図形の高さは書きませんでした: %1").arg(file));
    for (const QString& name : zonedFields)
        tellWarning(issues, QStringLiteral("MapInfo 形式は日時の時間帯を持てないため、フィールド %1 の日時は時間帯を付けずに"
                                "その時間帯の時刻で書きました: %2")
                     .arg(name, file));
}

// ---------------------------------------------------------------- options

CPLStringList datasetCreationOptions(const TGIS_StorageFormat& format, const QString& file)
{
    CPLStringList o;
    if (format.Id == QLatin1String("MIF") || file.endsWith(QStringLiteral(".mif"), Qt::CaseInsensitive))
        o.SetNameValue("FORMAT", "MIF");
    if (format.Id == QLatin1String("GML"))
        o.SetNameValue("FORMAT", "GML3");
    return o;
}

CPLStringList layerCreationOptions(const TGIS_StorageFormat& format, const TGIS_LayerVector& layer, int codePage)
{
    CPLStringList o;
    if (format.Id == QLatin1String("SHP")) {
        o.SetNameValue("ENCODING", utf8(encodingName(codePage)).constData());
    } else if (format.Id == QLatin1String("MIF") || format.Id == QLatin1String("TAB")) {
        o.SetNameValue("ENCODING", utf8(encodingName(codePage)).constData());
        // MapInfo stores integer coordinates over the bounds: bounds fitted to
        // the data keep sub-millimetre precision where the defaults would not.
        const TGIS_Extent e = layer.Extent();
        if (!e.isEmpty()) {
            const double margin = std::max({e.width(), e.height(), 1.0});
            const QString bounds = QStringLiteral("%1,%2,%3,%4")
                                       .arg(e.XMin - margin, 0, 'f', 6)
                                       .arg(e.YMin - margin, 0, 'f', 6)
                                       .arg(e.XMax + margin, 0, 'f', 6)
                                       .arg(e.YMax + margin, 0, 'f', 6);
            o.SetNameValue("BOUNDS", utf8(bounds).constData());
        }
    } else if (format.Id == QLatin1String("GEOJSON")) {
        o.SetNameValue("RFC7946", "YES");
        o.SetNameValue("COORDINATE_PRECISION", "9");
    } else if (format.Id == QLatin1String("CSV")) {
        o.SetNameValue("GEOMETRY", "AS_WKT");
        o.SetNameValue("CREATE_CSVT", "YES");
    }
    return o;
}

// ---------------------------------------------------------------- the storage

class OgrStorage final : public TGIS_Storage {
public:
    explicit OgrStorage(TGIS_StorageFormat format) : m_format(std::move(format)) {}
    const TGIS_StorageFormat& Format() const override { return m_format; }
    QList<TGIS_AvailableLayer> AvailableLayers(const QString& file, TGIS_IssueList& issues) const override;
    bool Read(const TGIS_StorageSource& source, TGIS_StorageSink& sink, TGIS_IssueList& issues) const override;
    bool Write(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const override;
    bool SavesRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer) const override;

private:
    GisGdalDataset open(const QString& file, const CPLStringList& openOptions, bool update) const;
    bool writeRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const;
    TGIS_StorageFormat m_format;
};

GisGdalDataset OgrStorage::open(const QString& file, const CPLStringList& openOptions, bool update) const
{
    if (m_format.Driver == QLatin1String("PGeo"))
        GisPrepareAccessOdbc();
    CPLStringList drivers;
    if (!m_format.Driver.isEmpty()) {
        drivers.AddString(utf8(m_format.Driver).constData());
        if (m_format.Driver == QLatin1String("LIBKML"))
            drivers.AddString("KML");
    }
    const unsigned flags = GDAL_OF_VECTOR | GDAL_OF_VERBOSE_ERROR | (update ? GDAL_OF_UPDATE : GDAL_OF_READONLY);
    return GisGdalDataset(GDALOpenEx(utf8(file).constData(), flags, drivers.Count() ? drivers.List() : nullptr,
                                 openOptions.Count() ? openOptions.List() : nullptr, nullptr));
}

// File geodatabase layers by name, and as "dataset\layer" for a layer inside
// a feature dataset (GDAL shows feature datasets as groups of the root group and
// names their layers without the dataset), sorted by name without case.
static QList<TGIS_AvailableLayer> fileGdbLayerNames(GDALDatasetH ds, const QList<TGIS_AvailableLayer>& flat)
{
    QHash<QString, QString> dataset;
    if (GDALGroupH root = GDALDatasetGetRootGroup(ds)) {
        if (char** groups = GDALGroupGetGroupNames(root, nullptr)) {
            for (char** g = groups; *g; ++g) {
                GDALGroupH group = GDALGroupOpenGroup(root, *g, nullptr);
                if (!group)
                    continue;
                if (char** names = GDALGroupGetVectorLayerNames(group, nullptr)) {
                    for (char** n = names; *n; ++n)
                        dataset.insert(QString::fromUtf8(*n), QString::fromUtf8(*g));
                    CSLDestroy(names);
                }
                GDALGroupRelease(group);
            }
            CSLDestroy(groups);
        }
        GDALGroupRelease(root);
    }
    QList<TGIS_AvailableLayer> out;
    for (TGIS_AvailableLayer a : flat) {
        const QString set = dataset.value(a.Name);
        if (!set.isEmpty())
            a.Name = set + u'\\' + a.Name;
        a.Caption = a.Name;
        out << a;
    }
    std::stable_sort(out.begin(), out.end(), [](const TGIS_AvailableLayer& x, const TGIS_AvailableLayer& y) {
        return x.Name.compare(y.Name, Qt::CaseInsensitive) < 0;
    });
    return out;
}

QList<TGIS_AvailableLayer> OgrStorage::AvailableLayers(const QString& file, TGIS_IssueList& issues) const
{
    GisGdalErrorScope errors;
    const QString local = platform::resolvePathCase(file);
    GisGdalDataset ds = open(local, {}, false);
    if (!ds) {
        const bool shapefile = m_format.Id == QLatin1String("SHP") || m_format.Driver == QLatin1String("ESRI Shapefile");
        addOpenFailure(issues,
                       QStringLiteral("ファイルを開けませんでした: %1\n%2").arg(file, unreadableReason(local, shapefile)),
                       errors);
        return {};
    }
    QList<TGIS_AvailableLayer> out;
    const int n = GDALDatasetGetLayerCount(ds.get());
    for (int i = 0; i < n; ++i) {
        OGRLayerH l = GDALDatasetGetLayer(ds.get(), i);
        TGIS_AvailableLayer a;
        a.Name = QString::fromUtf8(OGR_L_GetName(l));
        const char* identifier = GDALGetMetadataItem(l, "IDENTIFIER", nullptr);
        a.Caption = identifier && *identifier ? QString::fromUtf8(identifier) : a.Name;
        out << a;
    }
    if (m_format.Id == QLatin1String("FGDB"))
        out = fileGdbLayerNames(ds.get(), out);
    issues += errors.TakeIssues();
    return out;
}

namespace {

// A GeoPackage feature table whose rows GisGeoPackageRows reads: its name,
// feature id and geometry columns, and the columns of the fields read (in the
// order of the field list).
struct DirectTable {
    QString name;
    QString fid;
    QString geometry;
    QStringList columns;
};

std::optional<DirectTable> directTable(GDALDatasetH ds, OGRLayerH layer, const std::vector<FieldMap>& fields)
{
    GDALDriverH drv = GDALGetDatasetDriver(ds);
    if (!drv || std::strcmp(GDALGetDriverShortName(drv), "GPKG") != 0)
        return std::nullopt;
    DirectTable t;
    t.name = QString::fromUtf8(OGR_L_GetName(layer));
    t.fid = QString::fromUtf8(OGR_L_GetFIDColumn(layer));
    t.geometry = QString::fromUtf8(OGR_L_GetGeometryColumn(layer));
    // Curves are made into lines by GDAL; kinds of values other than numbers and texts are read by GDAL.
    if (t.name.isEmpty() || t.fid.isEmpty() || t.geometry.isEmpty() || OGR_GT_IsNonLinear(OGR_L_GetGeomType(layer)))
        return std::nullopt;
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (const FieldMap& m : fields) {
        if (m.ogrType != OFTInteger && m.ogrType != OFTInteger64 && m.ogrType != OFTReal && m.ogrType != OFTString)
            return std::nullopt;
        t.columns << QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, m.ogrIndex)));
    }
    return t;
}

// Whether WKB holds no point at all, as GDAL sees it: a point whose
// coordinates are both NaN, or a geometry of no members; nullopt for WKB
// this look does not know (left to the full reading).
std::optional<bool> wkbEmpty(QByteArrayView wkb)
{
    if (wkb.size() < 5 || quint8(wkb[0]) > 1)
        return std::nullopt;
    const bool little = wkb[0] == 1;
    auto u32 = [&](qsizetype at) {
        const auto* p = reinterpret_cast<const uchar*>(wkb.data()) + at;
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    auto f64 = [&](qsizetype at) {
        const auto* p = reinterpret_cast<const uchar*>(wkb.data()) + at;
        const quint64 bits = little ? qFromLittleEndian<quint64>(p) : qFromBigEndian<quint64>(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    };
    const quint32 type = u32(1);
    if (type > 3999)
        return std::nullopt; // flag bits of the older forms
    switch (type % 1000) {
    case 1:
        if (wkb.size() < 21)
            return std::nullopt;
        return std::isnan(f64(5)) && std::isnan(f64(13));
    case 2: case 3: case 4: case 5: case 6: case 7: case 15: case 16:
        if (wkb.size() < 9)
            return std::nullopt;
        return u32(5) == 0;
    default:
        return std::nullopt;
    }
}

// One row of a GeoPackage table into the sink, as GDAL would give it; a row
// with values GDAL would read otherwise (a text in a number column, a number
// past 32 bits in a 32-bit one, a geometry blob of GDAL's own kinds) goes to
// byId, which reads it through GDAL.
template <class UidOf, class ById>
void takeRow(const GisGeoPackageRows& rows, const std::vector<FieldMap>& fields, TGIS_StorageSink& sink,
             TGIS_ShapeType fallbackType, UidOf& uidOf, ById& byId, int& badGeometries)
{
    using Held = GisGeoPackageRows::Held;
    const qint64 fid = rows.Fid();
    for (size_t k = 0; k < fields.size(); ++k) {
        const Held h = rows.Kind(int(k));
        if (h == Held::Null)
            continue;
        bool plain = false;
        switch (fields[k].ogrType) {
        case OFTInteger: {
            const qint64 v = h == Held::Integer ? rows.Integer(int(k)) : 0;
            plain = h == Held::Integer && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
            break;
        }
        case OFTInteger64:
            plain = h == Held::Integer;
            break;
        case OFTReal:
            plain = h == Held::Integer || h == Held::Real;
            break;
        default: {
            // GDAL's texts end at a NUL.
            const QByteArrayView text = h == Held::Text ? rows.Text(int(k)) : QByteArrayView();
            plain = h == Held::Text && std::memchr(text.data(), 0, size_t(text.size())) == nullptr;
            break;
        }
        }
        if (!plain) {
            byId(fid);
            return;
        }
    }
    TGIS_ShapeType type = TGIS_ShapeType::Unknown;
    TGIS_DimensionType dim = TGIS_DimensionType::Unknown;
    QByteArrayView wkb;
    bool withGeometry = false;
    // A two-dimensional point in little-endian WKB (most point tables) is
    // taken here as the general reading would take it.
    bool pointRead = false, plainPoint = false;
    TGIS_Point3D point{0.0, 0.0, 0.0, 0.0};
    if (const QByteArrayView blob = rows.Geometry(); !blob.isEmpty() || !rows.GeometryIsNull()) {
        bool empty = false;
        if (!GisGpkgBlobWkb(blob, &wkb, &empty)) {
            byId(fid);
            return;
        }
        const auto* w = reinterpret_cast<const uchar*>(wkb.data());
        if (!empty && wkb.size() == 21 && w[0] == 1 && qFromLittleEndian<quint32>(w + 1) == 1) {
            pointRead = true;
            point.X = qFromLittleEndian<double>(w + 5);
            point.Y = qFromLittleEndian<double>(w + 13);
            // Both coordinates NaN: an empty point. One of them: a point shape without its point.
            withGeometry = !(std::isnan(point.X) && std::isnan(point.Y));
            plainPoint = withGeometry && !std::isnan(point.X) && !std::isnan(point.Y);
            if (withGeometry) {
                type = TGIS_ShapeType::Point;
                dim = TGIS_DimensionType::XY;
            }
        } else {
            std::optional<bool> none;
            if (!empty && !(none = wkbEmpty(wkb))) {
                byId(fid);
                return;
            }
            withGeometry = !empty && !*none;
            if (withGeometry && !GisWkbShapeKind(wkb, &type, &dim, nullptr)) {
                byId(fid);
                return;
            }
        }
    }
    if (type == TGIS_ShapeType::Unknown)
        type = fallbackType;
    TGIS_Shape* shape = nullptr;
    if (pointRead) {
        shape = sink.AddPointShape(uidOf(GIntBig(fid)), type, dim, plainPoint ? &point : nullptr);
    } else {
        shape = sink.AddShape(uidOf(GIntBig(fid)), type, dim);
        if (shape && withGeometry && !GisWkbAppendToShape(wkb, *shape, nullptr))
            ++badGeometries;
    }
    if (!shape)
        return;
    for (size_t k = 0; k < fields.size(); ++k) {
        const FieldMap& m = fields[k];
        const bool whole = m.info.FieldType == TGIS_FieldType::Number && m.info.Decimals <= 0;
        switch (rows.Kind(int(k))) {
        case Held::Null:
        case Held::Blob:
            break;
        case Held::Integer:
            if (m.ogrType == OFTReal) {
                const double d = double(rows.Integer(int(k)));
                if (whole)
                    sink.SetInteger(*shape, m.slot, qint64(std::llround(d)));
                else
                    sink.SetReal(*shape, m.slot, d);
            } else if (m.boolean) {
                sink.SetValue(*shape, m.slot, rows.Integer(int(k)) != 0);
            } else if (whole) {
                sink.SetInteger(*shape, m.slot, rows.Integer(int(k)));
            } else {
                sink.SetReal(*shape, m.slot, double(rows.Integer(int(k))));
            }
            break;
        case Held::Real: {
            const double d = rows.Real(int(k));
            if (whole)
                sink.SetInteger(*shape, m.slot, qint64(std::llround(d)));
            else
                sink.SetReal(*shape, m.slot, d);
            break;
        }
        case Held::Text:
            sink.SetValue(*shape, m.slot, QString::fromUtf8(rows.Text(int(k))));
            break;
        }
    }
}

} // namespace

// A GeoPackage feature table's id is its integer primary key, so "rowid"
// names it whatever the column is called.
QString gpkgRowSql(const QString& table, bool one)
{
    return QStringLiteral("SELECT rowid, * FROM %1%2")
        .arg(platform::quoteIdentifier(table), one ? QStringLiteral(" WHERE rowid = ?1") : QString());
}

void readGpkgDigests(const QString& file, const QString& table, TGIS_RowVersions& versions)
{
    versions.Clear();
    platform::SqliteDatabase db;
    if (!db.open(file, platform::SqliteDatabase::OpenMode::ReadOnly))
        return;
    {
        platform::SqliteStatement kind =
            db.prepare(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE"));
        kind.bindText(1, table);
        if (!kind.next() || kind.text(0) != QLatin1String("table"))
            return; // a view: GDAL's loop only
    }
    platform::SqliteStatement rows = db.prepare(gpkgRowSql(table, false));
    if (!rows.isValid())
        return;
    while (rows.next())
        versions.Set(rows.int64(0), GisSqliteRowDigest(rows, 1));
    versions.File = QFileInfo(file).absoluteFilePath();
    versions.Table = table;
}

bool OgrStorage::Read(const TGIS_StorageSource& source, TGIS_StorageSink& sink, TGIS_IssueList& issues) const
{
    const QString file = platform::resolvePathCase(source.File);
    if (!QFileInfo::exists(file)) {
        addIssue(issues, TGIS_IssueSeverity::Error, QStringLiteral("ファイルが見つかりません: %1").arg(source.File));
        return false;
    }
    if (m_format.Id == QLatin1String("SHP") && !source.GdalFeatures) {
        // Shapefiles are read straight from their bytes where the reader knows them.
        const GisShapefileRead direct = GisReadShapefile(file, source.CodePage, sink, issues);
        if (direct != GisShapefileRead::NotHandled)
            return direct == GisShapefileRead::Done;
    }
    GisGdalErrorScope errors;
    CPLStringList openOptions;
    int codePage = 0;
    const bool shapefile = m_format.Id == QLatin1String("SHP") || m_format.Driver == QLatin1String("ESRI Shapefile");
    if (shapefile) {
        bool hasCpg = false;
        const int declared = declaredShapefileCodePage(file, &hasCpg);
        if (declared == 0 && !hasCpg) {
            // Nothing in the file says how its text is coded: take the layer's code page.
            codePage = source.CodePage > 0 ? source.CodePage : 932;
            openOptions.SetNameValue("ENCODING", utf8(encodingName(codePage)).constData());
        } else {
            codePage = std::max(0, declared);
        }
    }
    if (m_format.Driver == QLatin1String("CSV") || m_format.Id == QLatin1String("CSV"))
        openOptions.SetNameValue("KEEP_GEOM_COLUMNS", "NO");

    GisGdalDataset ds = open(file, openOptions, false);
    if (!ds) {
        addOpenFailure(issues,
                       QStringLiteral("ファイルを開けませんでした: %1\n%2").arg(source.File, unreadableReason(file, shapefile)),
                       errors);
        return false;
    }
    OGRLayerH layer = nullptr;
    if (!source.Layer.isEmpty()) {
        layer = GDALDatasetGetLayerByName(ds.get(), utf8(source.Layer).constData());
        // "dataset\\layer" of a file geodatabase: GDAL knows the layer by its own name.
        if (!layer && source.Layer.contains(u'\\'))
            layer = GDALDatasetGetLayerByName(ds.get(), utf8(source.Layer.section(u'\\', -1)).constData());
        if (!layer && GDALDatasetGetLayerCount(ds.get()) == 1 && !m_format.MultiLayer)
            layer = GDALDatasetGetLayer(ds.get(), 0); // single-layer files: the name is only a label
    } else if (GDALDatasetGetLayerCount(ds.get()) > 0) {
        layer = GDALDatasetGetLayer(ds.get(), 0);
    }
    if (!layer) {
        addIssue(issues, TGIS_IssueSeverity::Error,
                 QStringLiteral("レイヤー %1 が見つかりません: %2").arg(source.Layer, source.File));
        return false;
    }

    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    std::vector<FieldMap> fields;
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
        FieldMap m;
        m.ogrIndex = i;
        m.info = fieldFromOgr(OGR_FD_GetFieldDefn(defn, i), &m.ogrType, &m.boolean);
        m.slot = sink.AddField(m.info.Name, m.info.FieldType, m.info.Width, m.info.Decimals);
        if (m.slot < 0) {
            addIssue(issues, TGIS_IssueSeverity::Warning,
                     QStringLiteral("フィールド %1 は読み込めません (名前が重複しているか使えない名前です)").arg(m.info.Name));
            continue;
        }
        fields.push_back(m);
    }
    const OGRwkbGeometryType layerType = OGR_L_GetGeomType(layer);
    TGIS_CSCoordinateSystemPtr cs = csFromSrs(OGR_L_GetSpatialRef(layer));
    // GeoJSON and KML are WGS84 unless the file names another system (a
    // GeoJSON "crs" member, as GDAL writes for other data); GDAL reports the
    // 3D variant of WGS84 for 3D data, which is the layer's WGS84 with heights.
    if (m_format.Wgs84Only && (!cs || cs->EPSG() == 4979 || cs->EPSG() == 4326))
        cs = TGIS_CSFactory::ByEPSG(4326);
    // GDAL's GML driver reads no projection file; the one written beside GML
    // data ("a.gml.prj", "a.xml.prj") names the system the data is in, unless
    // it names another datum than the data's own (a JGD2000 file beside
    // JGD2011 data, as earlier versions wrote one for every CityGML file).
    if (m_format.Id == QLatin1String("GML") || m_format.Driver == QLatin1String("GML")) {
        if (TGIS_CSCoordinateSystemPtr prjCs = gmlPrjCS(file)) {
            if (cs && otherDatum(cs, prjCs)) {
                TGIS_Issue issue{TGIS_IssueSeverity::Warning,
                                 QStringLiteral("投影ファイル (.prj) の測地系 (%1) がデータの測地系 (%2) と違うため、"
                                                "データの測地系で読み込みました: %3")
                                     .arg(prjCs->Name(), cs->Name(), gmlPrjFileOf(file)),
                                 0};
                issue.TellUser = true;
                issues.append(issue);
            } else {
                cs = prjCs;
            }
        }
    }
    sink.SetLayerInfo(shapeTypeFromOgr(layerType), dimensionFromOgr(layerType), cs, codePage);

    const TGIS_ShapeType fallbackType =
        shapeTypeFromOgr(layerType) == TGIS_ShapeType::Unknown ? TGIS_ShapeType::Point : shapeTypeFromOgr(layerType);
    std::vector<unsigned char> wkb;
    qint64 fidOffset = -1;
    int badGeometries = 0;
    auto uidOf = [&](GIntBig fid) -> TGIS_Uid {
        if (fidOffset < 0)
            fidOffset = fid == 0 ? 1 : 0; // 0-based record numbers become UIDs from 1
        return fid == OGRNullFID ? 0 : TGIS_Uid(fid) + fidOffset;
    };
    // One feature as GDAL gives it.
    auto take = [&](OGRFeatureH f, bool undecoded) {
        const TGIS_Uid uid = uidOf(OGR_F_GetFID(f));
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        GisGdalGeometry linear;
        if (g && OGR_G_HasCurveGeometry(g, TRUE)) {
            linear.reset(OGR_G_GetLinearGeometry(g, 0, nullptr));
            g = linear.get();
        }
        TGIS_ShapeType type = TGIS_ShapeType::Unknown;
        TGIS_DimensionType dim = TGIS_DimensionType::Unknown;
        bool geometryOk = g != nullptr && !OGR_G_IsEmpty(g);
        if (geometryOk) {
            wkb.resize(size_t(OGR_G_WkbSize(g)));
            geometryOk = OGR_G_ExportToIsoWkb(g, wkbNDR, wkb.data()) == OGRERR_NONE &&
                         GisWkbShapeKind(QByteArrayView(wkb.data(), qsizetype(wkb.size())), &type, &dim, nullptr);
        }
        if (type == TGIS_ShapeType::Unknown)
            type = fallbackType;
        TGIS_Shape* shape = sink.AddShape(uid, type, dim);
        if (!shape)
            return;
        if (geometryOk) {
            QString error;
            if (!GisWkbAppendToShape(QByteArrayView(wkb.data(), qsizetype(wkb.size())), *shape, &error))
                ++badGeometries;
        } else if ((g && !OGR_G_IsEmpty(g)) || undecoded) {
            ++badGeometries;
        }
        for (const FieldMap& m : fields) {
            if (!OGR_F_IsFieldSetAndNotNull(f, m.ogrIndex))
                continue;
            const QVariant v = valueFromOgr(f, m);
            if (!v.isNull())
                shape->SetFieldBySlot(m.slot, v);
        }
    };
    // A feature read by its id, counted as the loop counts one.
    auto takeById = [&](GIntBig fid) {
        const int errorsBefore = errors.ErrorCount();
        GisGdalFeature f{OGR_L_GetFeature(layer, fid)};
        if (f)
            take(f.get(), errors.ErrorCount() > errorsBefore && !OGR_F_GetGeometryRef(f.get()));
    };
    bool direct = false;
    // A GeoPackage table's rows as read, for a save that writes only the changed
    // ones; taken from the same read as the shapes where the rows are read here.
    const bool wantDigests = source.Rows && m_format.Id == QLatin1String("GPKG");
    TGIS_RowVersions digests;
    bool digestsTaken = false;
    if (const std::optional<DirectTable> table = source.GdalFeatures ? std::nullopt : directTable(ds.get(), layer, fields)) {
        // GeoPackage rows read straight from the table, as GDAL would give them.
        GisGeoPackageRows rows;
        direct = rows.Open(file, table->name, table->fid, table->geometry, table->columns, wantDigests);
        digestsTaken = direct && rows.HasDigests();
        // Room for the shapes made ahead, for as many as the file says (never
        // more than it has bytes: a wrong count costs no more than that).
        if (direct && rows.StatedCount() > 0)
            sink.ExpectShapes(size_t(std::min<qint64>(rows.StatedCount(), QFileInfo(file).size())));
        while (direct && rows.Next()) {
            if (digestsTaken)
                digests.Set(rows.Fid(), rows.Digest());
            takeRow(rows, fields, sink, fallbackType, uidOf, takeById, badGeometries);
        }
        if (direct && !rows.Error().isEmpty()) {
            addIssue(issues, TGIS_IssueSeverity::Error,
                     QStringLiteral("ファイルを読み込めませんでした: %1\n%2").arg(source.File, rows.Error()));
            return false;
        }
    }
    if (!direct) {
        OGR_L_ResetReading(layer);
        for (;;) {
            // A geometry the driver cannot decode comes back as none, with an error.
            const int errorsBefore = errors.ErrorCount();
            GisGdalFeature f{OGR_L_GetNextFeature(layer)};
            if (!f)
                break;
            take(f.get(), errors.ErrorCount() > errorsBefore && !OGR_F_GetGeometryRef(f.get()));
        }
    }
    if (shapefile) {
        // GDAL reads no further than the shortest of the files: a save would drop the rest.
        const GisShapefileCounts counts = GisShapefileRecordCounts(file);
        if (!counts.agree()) {
            TGIS_Issue told{TGIS_IssueSeverity::Warning,
                            QStringLiteral("シェープファイルの図形 (.shp %1 件) と索引 (.shx %2 件)・属性テーブル (.dbf %3 件) "
                                           "の数が一致しません。読み込めなかった図形があります: %4")
                                .arg(counts.shp)
                                .arg(counts.shx)
                                .arg(counts.dbf)
                                .arg(source.File),
                            0};
            told.TellUser = true;
            told.GuardsSave = true;
            issues.append(told);
        }
    }
    if (badGeometries > 0) {
        TGIS_Issue told{TGIS_IssueSeverity::Warning,
                        QStringLiteral("%1 件の図形を読み込めませんでした: %2").arg(badGeometries).arg(source.File), 0};
        told.TellUser = true;
        issues.append(told);
    }
    if (shapefile && !hasSibling(file, ".dbf")) {
        // As the direct reader says it for the shapefiles it reads.
        TGIS_Issue told{TGIS_IssueSeverity::Warning,
                        QStringLiteral("属性テーブル (.dbf) がないため、図形だけを読み込みました (属性はありません): %1").arg(file),
                        0};
        told.TellUser = true;
        issues.append(told);
    }
    // Problems met while reading features are warnings: the layer holds what could be read.
    for (TGIS_Issue i : errors.TakeIssues()) {
        i.Severity = TGIS_IssueSeverity::Warning;
        issues.append(i);
    }
    // UIDs must be the feature ids: a table counting from 0 is shifted.
    if (wantDigests && fidOffset <= 0) {
        const QString table = QString::fromUtf8(OGR_L_GetName(layer));
        if (digestsTaken) {
            digests.File = QFileInfo(file).absoluteFilePath();
            digests.Table = table;
            *source.Rows = std::move(digests);
        } else {
            readGpkgDigests(file, table, *source.Rows); // GDAL's loop read the rows
        }
    }
    return true;
}

// Text goes to GDAL as UTF-8, or already in code page 932 where the writer
// recodes it itself (see OgrStorage::Write); lossy is set when a character had
// no code there.
bool setOgrField(OGRFeatureH f, int index, const TGIS_FieldInfo& field, const QVariant& v, bool cp932, bool& lossy)
{
    if (!v.isValid() || v.isNull()) {
        OGR_F_SetFieldNull(f, index);
        return true;
    }
    switch (field.FieldType) {
    case TGIS_FieldType::String:
        if (cp932) {
            bool lossless = true;
            OGR_F_SetFieldString(f, index, platform::encodeCp932(v.toString(), &lossless).constData());
            lossy = lossy || !lossless;
        } else {
            OGR_F_SetFieldString(f, index, utf8(v.toString()).constData());
        }
        return true;
    case TGIS_FieldType::Number:
        if (field.Decimals <= 0 && v.typeId() != QMetaType::Double)
            OGR_F_SetFieldInteger64(f, index, v.toLongLong());
        else
            OGR_F_SetFieldDouble(f, index, v.toDouble());
        return true;
    case TGIS_FieldType::Float:
        OGR_F_SetFieldDouble(f, index, v.toDouble());
        return true;
    case TGIS_FieldType::Boolean:
        OGR_F_SetFieldInteger(f, index, v.toBool() ? 1 : 0);
        return true;
    case TGIS_FieldType::Date: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) {
            OGR_F_SetFieldNull(f, index);
            return false;
        }
        const QTime t = dt.time();
        // A time of a known zone keeps it (GDAL's flag: 100 is UTC, each step 15 minutes).
        const int zone = dt.timeSpec() == Qt::UTC            ? 100
                         : dt.timeSpec() == Qt::OffsetFromUTC ? 100 + dt.offsetFromUtc() / 900
                                                              : 0;
        OGR_F_SetFieldDateTimeEx(f, index, dt.date().year(), dt.date().month(), dt.date().day(), t.hour(), t.minute(),
                                 float(t.second()) + float(t.msec()) / 1000.0f, zone);
        return true;
    }
    }
    return false;
}

// Whether a value of the integer field lies outside 32 bits.
bool holdsWideIntegers(const TGIS_LayerVector& layer, const TGIS_FieldInfo& f)
{
    for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted())
            continue;
        const QVariant v = s->GetFieldBySlot(f.Slot);
        if (v.isNull() || !v.isValid())
            continue;
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return true;
    }
    return false;
}

// The field as the driver takes it. An integer field of no set width or wider
// than 9 digits (a GeoPackage INTEGER) is a 64-bit integer where the format has
// one; in a format without (KML, MapInfo) it is a 32-bit integer while its
// values fit (all values of the layer when given, else taken to fit), else the
// digits as text (*asText), never a real number that would round them past 15
// digits.
GisGdalFieldDefn ogrFieldFor(GDALDriverH drv, const TGIS_FieldInfo& f, const TGIS_LayerVector* layer = nullptr,
                             bool* asText = nullptr)
{
    bool text = false;
    if (!asText)
        asText = &text;
    *asText = false;
    OGRFieldType type = OFTString;
    OGRFieldSubType sub = OFSTNone;
    int width = f.Width;
    int precision = 0;
    switch (f.FieldType) {
    case TGIS_FieldType::String:
        break;
    case TGIS_FieldType::Number:
        if (f.Decimals > 0) {
            type = OFTReal;
            precision = f.Decimals;
        } else if ((f.Width == 0 || f.Width > 9) && driverListsType(drv, "Integer64")) {
            type = OFTInteger64;
        } else if (f.Width == 0 || f.Width > 9) {
            *asText = layer && holdsWideIntegers(*layer, f);
            type = *asText ? OFTString : OFTInteger;
            width = *asText ? 20 : 0;
        } else {
            type = OFTInteger;
        }
        break;
    case TGIS_FieldType::Float:
        type = OFTReal;
        width = 0;
        break;
    case TGIS_FieldType::Boolean:
        type = OFTInteger;
        if (driverListsSubType(drv, "Boolean"))
            sub = OFSTBoolean;
        else
            width = 1;
        break;
    case TGIS_FieldType::Date:
        type = driverListsType(drv, "DateTime") ? OFTDateTime : driverListsType(drv, "Date") ? OFTDate : OFTString;
        width = 0;
        break;
    }
    GisGdalFieldDefn fd(OGR_Fld_Create(utf8(f.Name).constData(), type));
    if (sub != OFSTNone)
        OGR_Fld_SetSubType(fd.get(), sub);
    if (width > 0)
        OGR_Fld_SetWidth(fd.get(), width);
    if (precision > 0)
        OGR_Fld_SetPrecision(fd.get(), precision);
    return fd;
}

// What the user is told of an integer field written as digits (see ogrFieldFor).
QString wideIntegersAsTextNote(const QString& field, const QString& file)
{
    return QStringLiteral("この形式には 64 ビットの整数がないため、32 ビットを超える値のあるフィールド %1 は"
                          "数字の文字列として書きました: %2")
        .arg(field, file);
}

// Every vertex of the geometry (any nesting) at that height.
void setAllZ(OGRGeometryH g, double z)
{
    OGR_G_Set3D(g, TRUE);
    const int parts = OGR_G_GetGeometryCount(g);
    if (parts > 0) {
        for (int i = 0; i < parts; ++i)
            setAllZ(OGR_G_GetGeometryRef(g, i), z);
        return;
    }
    for (int i = 0; i < OGR_G_GetPointCount(g); ++i)
        OGR_G_SetPoint(g, i, OGR_G_GetX(g, i), OGR_G_GetY(g, i), z);
}

// The characters of GDAL's "\U+8c4a" escapes (lower-case hex, which readers
// such as ezdxf's refuse) that code page 932 holds, as those characters; the
// others as escapes in upper case. A doubled backslash is a backslash of the
// text itself.
QString unescapeDxfText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const auto hex = [](QChar c) { return std::isxdigit(static_cast<unsigned char>(c.toLatin1())) != 0; };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        if (text[i + 1] == u'\\') {
            out += QStringLiteral("\\\\");
            ++i;
            continue;
        }
        if (i + 6 < text.size() && text[i + 1] == u'U' && text[i + 2] == u'+' && hex(text[i + 3]) &&
            hex(text[i + 4]) && hex(text[i + 5]) && hex(text[i + 6])) {
            const QString digits = text.mid(i + 3, 4);
            const QChar ch(char16_t(digits.toUInt(nullptr, 16)));
            bool lossless = true;
            const QByteArray cp932 = platform::encodeCp932(QString(ch), &lossless);
            if (lossless && !ch.isSurrogate() && ch.unicode() >= 0x80 && !cp932.isEmpty())
                out += ch;
            else
                out += QStringLiteral("\\U+") + digits.toUpper();
            i += 6;
            continue;
        }
        out += c;
    }
    return out;
}

// Puts each MTEXT entity's tracking ("\T3.5;") before its text, the n-th
// pitch for the n-th MTEXT of the entities. False (nothing changed) when the
// entities are not as many as the pitches.
bool trackDxfTexts(QString& text, const std::vector<double>& tracking)
{
    if (std::all_of(tracking.begin(), tracking.end(), [](double t) { return t == 1.0; }))
        return true;
    QStringList lines = text.split(u'\n');
    bool entities = false;
    qsizetype entity = -1;
    bool waiting = false; // an MTEXT whose text has not come yet
    std::vector<qsizetype> textLines;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        const QString code = lines[i].trimmed();
        QString value = lines[i + 1];
        if (value.endsWith(u'\r'))
            value.chop(1);
        if (code == u"0") {
            waiting = false;
            if (value == u"ENDSEC")
                entities = false;
            else if (entities && value == u"MTEXT") {
                ++entity;
                waiting = true;
            }
        } else if (code == u"2" && value == u"ENTITIES") {
            entities = true;
        } else if (waiting && (code == u"3" || code == u"1")) {
            // Long texts come in pieces of group 3 before the last, group 1.
            textLines.push_back(i + 1);
            waiting = false;
        }
    }
    if (textLines.size() != tracking.size())
        return false;
    for (size_t k = 0; k < textLines.size(); ++k) {
        const double t = std::clamp(tracking[k], 0.75, 4.0);
        if (tracking[k] != 1.0)
            lines[textLines[k]].prepend(QStringLiteral("\\T%1;").arg(t, 0, 'g', 6));
    }
    text = lines.join(u'\n');
    return true;
}

// GDAL writes DXF text as UTF-8 (the characters beyond Latin as escapes) under
// a header that names code page 1252, which CAD programs (and GDAL itself) then
// read as Latin text. Japanese CAD files are in code page 932: the text is
// recoded and the header says so. Spaced texts get their character pitch as
// tracking (tracking: one per MTEXT entity, in order).
bool recodeDxf(const QString& path, const std::vector<double>& tracking, TGIS_IssueList& issues)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    f.close();
    QString text = unescapeDxfText(QString::fromUtf8(bytes));
    if (!trackDxfTexts(text, tracking))
        addIssue(issues, TGIS_IssueSeverity::Warning, QStringLiteral("DXFの文字の間隔を書けませんでした"));
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return platform::saveFileBytes(path, text.toLatin1());
    static const QRegularExpression codePage(QStringLiteral("(\\$DWGCODEPAGE\\r?\\n\\s*3\\r?\\n)ANSI_\\d+"));
    text.replace(codePage, QStringLiteral("\\1ANSI_932"));
    bool lossless = true;
    const QByteArray out = platform::encodeCp932(text, &lossless);
    if (!lossless)
        addIssue(issues, TGIS_IssueSeverity::Warning, QStringLiteral("DXFに書けない文字は「?」にしました"));
    return platform::saveFileBytes(path, out);
}

// GDAL configuration options set for the calling thread only, given back
// their earlier values at the end of the scope.
class ThreadConfig {
public:
    ThreadConfig() = default;
    ~ThreadConfig()
    {
        for (auto it = m_before.rbegin(); it != m_before.rend(); ++it)
            CPLSetThreadLocalConfigOption(it->first, it->second ? it->second->c_str() : nullptr);
    }
    ThreadConfig(const ThreadConfig&) = delete;
    ThreadConfig& operator=(const ThreadConfig&) = delete;

    void set(const char* key, const char* value)
    {
        const char* before = CPLGetThreadLocalConfigOption(key, nullptr);
        m_before.emplace_back(key, before ? std::optional<std::string>(before) : std::nullopt);
        CPLSetThreadLocalConfigOption(key, value);
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_before;
};

// While a new store is written in its save folder, SQLite neither syncs it nor
// keeps a rollback journal on the disk: GisReplaceFiles syncs every new file
// before any takes the target's name, and a failed write is thrown away with
// the folder, so those would only write the same pages again.
void writeInSaveFolder(ThreadConfig& config)
{
    config.set("OGR_SQLITE_SYNCHRONOUS", "OFF");
    config.set("OGR_SQLITE_JOURNAL", "MEMORY");
}

// The shapes' WKB and GDAL geometries made ahead on another thread, a batch
// at a time, while the writer hands the batch before to GDAL. Positions are
// taken in increasing order; a small layer's WKB is made when taken. Where
// GDAL refuses a WKB there, no geometry comes with it: the writer asks again
// and has GDAL's message.
class GeometryAhead {
public:
    struct Made {
        QByteArray wkb;
        GisGdalGeometry geometry;
    };

    GeometryAhead(const TGIS_LayerVector& layer, qsizetype count) : m_layer(layer), m_count(count)
    {
        if (m_count >= 2 * kBatch)
            m_next = launch(0);
    }

    Made take(qsizetype position)
    {
        const qsizetype batch = position / kBatch;
        while (m_next.valid() && m_batchIndex < batch) {
            m_batch = m_next.get();
            ++m_batchIndex;
            if ((m_batchIndex + 1) * kBatch < m_count)
                m_next = launch(m_batchIndex + 1);
        }
        if (m_batchIndex == batch)
            return std::move(m_batch[size_t(position - batch * kBatch)]);
        return {GisShapeToWkb(*m_layer.ShapeAt(position)), nullptr};
    }

private:
    static constexpr qsizetype kBatch = 512;

    std::future<std::vector<Made>> launch(qsizetype batch)
    {
        auto make = [this, batch] {
            GisGdalErrorScope quiet(GisGdalErrorScope::Drivers::NotNeeded);
            std::vector<Made> out;
            const qsizetype first = batch * kBatch, end = std::min(m_count, first + kBatch);
            out.reserve(size_t(end - first));
            for (qsizetype i = first; i < end; ++i) {
                const TGIS_Shape* s = m_layer.ShapeAt(i);
                Made m{s->IsDeleted() ? QByteArray() : GisShapeToWkb(*s), nullptr};
                OGRGeometryH g = nullptr;
                if (!m.wkb.isEmpty() &&
                    OGR_G_CreateFromWkb(m.wkb.constData(), nullptr, &g, int(m.wkb.size())) == OGRERR_NONE)
                    m.geometry.reset(g);
                out.push_back(std::move(m));
            }
            return out;
        };
        try {
            return std::async(std::launch::async, make);
        } catch (const std::system_error&) {
            return {}; // no thread: the rest is made when taken
        }
    }

    const TGIS_LayerVector& m_layer;
    const qsizetype m_count;
    std::future<std::vector<Made>> m_next;
    std::vector<Made> m_batch;
    qsizetype m_batchIndex = -1;
};

namespace {

bool keepFidOf(const TGIS_StorageFormat& format)
{
    return format.Id == QLatin1String("GPKG");
}

QString targetLayerName(const TGIS_StorageSource& target, const TGIS_LayerVector& layer)
{
    if (!target.Layer.isEmpty())
        return target.Layer;
    return !layer.Name().isEmpty() ? layer.Name() : QFileInfo(target.File).completeBaseName();
}

// The columns of a GeoPackage table against the layer's fields: which the
// layer has as the table has them (by name), which it has anew or of another
// kind, and which of the table's the layer no longer has.
struct ColumnPlan {
    std::vector<const TGIS_FieldInfo*> added;
    std::vector<const TGIS_FieldInfo*> altered;
    QStringList dropped;
    bool changed() const { return !added.empty() || !altered.empty() || !dropped.isEmpty(); }
};

ColumnPlan planColumns(OGRLayerH table, const TGIS_LayerVector& layer)
{
    ColumnPlan plan;
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(table);
    QStringList seen;
    for (const TGIS_FieldInfo& f : layer.Fields()) {
        if (f.Joined)
            continue;
        const int i = OGR_FD_GetFieldIndex(defn, utf8(f.Name).constData());
        if (i < 0) {
            plan.added.push_back(&f);
            continue;
        }
        OGRFieldType type;
        bool boolean = false;
        const TGIS_FieldInfo t = fieldFromOgr(OGR_FD_GetFieldDefn(defn, i), &type, &boolean);
        seen << t.Name;
        if (t.FieldType != f.FieldType || t.Width != f.Width || t.Decimals != f.Decimals)
            plan.altered.push_back(&f);
    }
    for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
        const QString name = QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
        if (!seen.contains(name))
            plan.dropped << name;
    }
    return plan;
}

// A geometry as a table's column holds it: a line or area of one part goes
// into a column of single lines or areas as the single kind, a point into a
// column of multipoints as a multipoint. *fits is false for a geometry of
// another kind than the column's; it is written as it is and the column's
// declared kind is widened. Takes g and gives the geometry to write.
OGRGeometryH fitToColumn(OGRGeometryH g, OGRwkbGeometryType column, bool* fits)
{
    *fits = true;
    const OGRwkbGeometryType want = wkbFlatten(column);
    if (!g || want == wkbUnknown)
        return g;
    const OGRwkbGeometryType have = wkbFlatten(OGR_G_GetGeometryType(g));
    if (have == want)
        return g;
    if (OGR_GT_GetCollection(want) == have && OGR_G_GetGeometryCount(g) == 1) {
        OGRGeometryH one = OGR_G_Clone(OGR_G_GetGeometryRef(g, 0));
        OGR_G_DestroyGeometry(g);
        return one;
    }
    if (OGR_GT_GetCollection(have) == want)
        return OGR_G_ForceTo(g, OGR_GT_SetModifier(want, OGR_GT_HasZ(OGR_G_GetGeometryType(g)),
                                                   OGR_GT_HasM(OGR_G_GetGeometryType(g))),
                             nullptr);
    *fits = false;
    return g;
}

// The declared kind a column of `column` needs to hold geometries of `have`
// too: the multi kind of a single one, else any geometry.
const char* widenedColumnKind(OGRwkbGeometryType column, OGRwkbGeometryType have)
{
    const OGRwkbGeometryType want = wkbFlatten(column);
    if (OGR_GT_GetCollection(want) == wkbFlatten(have) || wkbFlatten(have) == want) {
        switch (OGR_GT_GetCollection(want)) {
        case wkbMultiPoint: return "MULTIPOINT";
        case wkbMultiLineString: return "MULTILINESTRING";
        case wkbMultiPolygon: return "MULTIPOLYGON";
        default: break;
        }
    }
    return "GEOMETRY";
}

// The same geometry, point for point (as ISO WKB).
bool sameGeometry(OGRGeometryH a, OGRGeometryH b)
{
    const int size = OGR_G_WkbSize(a);
    if (size != OGR_G_WkbSize(b))
        return false;
    QByteArray x(size, Qt::Uninitialized), y(size, Qt::Uninitialized);
    return OGR_G_ExportToIsoWkb(a, wkbNDR, reinterpret_cast<unsigned char*>(x.data())) == OGRERR_NONE &&
           OGR_G_ExportToIsoWkb(b, wkbNDR, reinterpret_cast<unsigned char*>(y.data())) == OGRERR_NONE && x == y;
}

// A text as an SQL literal, for the few statements that go through GDAL's own
// connection (which takes no bound values).
QByteArray sqlLiteral(const QString& text)
{
    return '\'' + utf8(text).replace('\'', "''") + '\'';
}

} // namespace

bool OgrStorage::SavesRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer) const
{
    if (m_format.Id != QLatin1String("GPKG") || !target.Rows || target.Rows->IsEmpty() || !target.SkipFields.isEmpty())
        return false;
    const QString file = platform::resolvePathCase(target.File);
    return target.Rows->File == QFileInfo(file).absoluteFilePath() &&
           target.Rows->Table.compare(targetLayerName(target, layer), Qt::CaseInsensitive) == 0;
}

// The rows changed since the read, in one transaction of the file itself:
// rows other programs added or changed meanwhile stay, and so does everything
// else of the file (other tables, the table's own columns, key, defaults and
// declared kind of geometry). A row this save would change or delete that
// someone else changed or deleted since the read (or a new row under the
// number of one of ours) stops the whole save, nothing written. Fields the
// layer added, dropped or changed are changed in the table itself, after a
// check that no row changed since the read, and then every row is written.
bool OgrStorage::writeRows(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const
{
    GisGdalErrorScope errors;
    const QString file = platform::resolvePathCase(target.File);
    TGIS_RowVersions& versions = *target.Rows;
    const QString table = versions.Table;
    auto failed = [&](const QString& text) {
        addGdalDetail(issues, text, errors);
        return false;
    };
    const QString cannot = QStringLiteral("ファイルを保存できませんでした: %1").arg(file);
    auto conflict = [&](qint64 uid) {
        addIssue(issues, TGIS_IssueSeverity::Error,
                 QStringLiteral("読み込んだ後にほかのプログラムまたはユーザーが変更・削除・追加した図形があるため、"
                                "保存を取りやめました。ファイルは変更されていません (レイヤー %1、UID %2): %3")
                     .arg(table)
                     .arg(uid)
                     .arg(file));
        return false;
    };
    GisGdalDataset ds = open(file, {}, true);
    OGRLayerH out = ds ? GDALDatasetGetLayerByName(ds.get(), utf8(table).constData()) : nullptr;
    if (!ds)
        return failed(cannot);
    if (!out) {
        addIssue(issues, TGIS_IssueSeverity::Error,
                 QStringLiteral("読み込んだ後にほかのプログラムがレイヤーのテーブルを変更したため、保存を取りやめました"
                                " (レイヤー %1): %2")
                     .arg(table, file));
        return false;
    }
    if (GDALDatasetStartTransaction(ds.get(), FALSE) != OGRERR_NONE)
        return failed(cannot);
    bool committed = false;
    struct Rollback {
        GDALDatasetH ds;
        bool& committed;
        ~Rollback()
        {
            if (!committed)
                GDALDatasetRollbackTransaction(ds);
        }
    } rollback{ds.get(), committed};
    // A write that changes nothing reserves the file: from here to the commit no
    // other program writes, so the rows checked below stay as checked.
    GDALDatasetReleaseResultSet(ds.get(), GDALDatasetExecuteSQL(ds.get(), "UPDATE gpkg_contents SET table_name = table_name "
                                                                          "WHERE 0", nullptr, nullptr));
    if (errors.HasErrors())
        return failed(QStringLiteral("データベースが他のプログラムで使用中のため保存できませんでした: %1").arg(file));
    // The rows as other programs see them: read through a connection of our own.
    platform::SqliteDatabase reader;
    if (!reader.open(file, platform::SqliteDatabase::OpenMode::ReadOnly))
        return failed(cannot);
    platform::SqliteStatement probe = reader.prepare(gpkgRowSql(table, true));
    if (!probe.isValid())
        return failed(cannot);
    auto current = [&](qint64 uid, quint64* digest) {
        probe.reset();
        probe.bindInt64(1, uid);
        const bool found = probe.next();
        if (found)
            *digest = GisSqliteRowDigest(probe, 1);
        probe.reset();
        return found;
    };
    const ColumnPlan columns = planColumns(out, layer);
    TGIS_RowChanges changes;
    if (columns.changed()) {
        // Every row is written anew under the new columns: none may have changed since the read.
        TGIS_RowVersions now;
        readGpkgDigests(file, table, now);
        if (!now.SameRows(versions)) {
            addIssue(issues, TGIS_IssueSeverity::Error,
                     QStringLiteral("読み込んだ後にほかのプログラムまたはユーザーがレイヤー %1 の図形を変更したため、"
                                    "保存を取りやめました。ファイルは変更されていません: %2")
                         .arg(table, file));
            return false;
        }
        for (const qint64 uid : versions.Ids())
            if (!layer.GetShape(TGIS_Uid(uid)))
                changes.Removed.push_back(uid);
        for (qsizetype i = 0; i < layer.ShapeCount(); ++i) {
            const TGIS_Shape* s = layer.ShapeAt(i);
            if (!s->IsDeleted())
                (versions.Has(qint64(s->Uid())) ? changes.Updated : changes.Inserted).push_back(s);
        }
        GDALDriverH drv = GDALGetDatasetDriver(ds.get());
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(out);
        for (const QString& name : columns.dropped) {
            const int i = OGR_FD_GetFieldIndex(defn, utf8(name).constData());
            if (i < 0 || OGR_L_DeleteField(out, i) != OGRERR_NONE)
                return failed(cannot);
        }
        for (const TGIS_FieldInfo* f : columns.altered) {
            const int i = OGR_FD_GetFieldIndex(defn, utf8(f->Name).constData());
            GisGdalFieldDefn fd = ogrFieldFor(drv, *f);
            if (i < 0 || OGR_L_AlterFieldDefn(out, i, fd.get(), ALTER_TYPE_FLAG | ALTER_WIDTH_PRECISION_FLAG) != OGRERR_NONE)
                return failed(cannot);
        }
        for (const TGIS_FieldInfo* f : columns.added) {
            GisGdalFieldDefn fd = ogrFieldFor(drv, *f);
            if (OGR_L_CreateField(out, fd.get(), TRUE) != OGRERR_NONE)
                return failed(cannot);
        }
    } else {
        changes = GisRowChanges(layer, versions, current);
        if (changes.Conflict)
            return conflict(*changes.Conflict);
    }
    for (const qint64 uid : changes.Removed)
        if (OGR_L_DeleteFeature(out, GIntBig(uid)) != OGRERR_NONE)
            return failed(cannot);
    // The table's own columns, by name: its order of columns stays.
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(out);
    std::vector<std::pair<const TGIS_FieldInfo*, int>> fieldColumns;
    for (const TGIS_FieldInfo& field : layer.Fields())
        if (!field.Joined)
            fieldColumns.emplace_back(&field, OGR_FD_GetFieldIndex(defn, utf8(field.Name).constData()));
    const bool withGeometryColumn = OGR_FD_GetGeomFieldCount(defn) > 0;
    const OGRwkbGeometryType column = withGeometryColumn ? OGR_L_GetGeomType(out) : wkbNone;
    const char* widened = nullptr;
    // How each column reads, to tell the values a shape changed from those it kept.
    std::vector<FieldMap> stored(fieldColumns.size());
    for (size_t k = 0; k < fieldColumns.size(); ++k) {
        stored[k].ogrIndex = fieldColumns[k].second;
        if (stored[k].ogrIndex >= 0)
            stored[k].info = fieldFromOgr(OGR_FD_GetFieldDefn(defn, stored[k].ogrIndex), &stored[k].ogrType, &stored[k].boolean);
    }
    auto sameValue = [](const QVariant& a, const QVariant& b) {
        const bool nullA = !a.isValid() || a.isNull(), nullB = !b.isValid() || b.isNull();
        return nullA || nullB ? nullA == nullB : a == b;
    };
    bool lossy = false;
    std::vector<qint64> written;
    for (const auto& [shapes, known] : {std::pair{&changes.Updated, true}, std::pair{&changes.Inserted, false}}) {
        for (const TGIS_Shape* s : *shapes) {
            // A row that is there is changed where the shape differs from it:
            // the values it kept stay as GDAL read them (a time's zone among them).
            GisGdalFeature f(known ? OGR_L_GetFeature(out, GIntBig(s->Uid())) : OGR_F_Create(defn));
            if (!f)
                return failed(cannot);
            OGR_F_SetFID(f.get(), GIntBig(s->Uid()));
            for (size_t k = 0; k < fieldColumns.size(); ++k) {
                const auto& [field, index] = fieldColumns[k];
                if (index < 0)
                    continue;
                const QVariant v = s->GetFieldBySlot(field->Slot);
                if (known) {
                    const QVariant was = OGR_F_IsFieldSetAndNotNull(f.get(), index) ? valueFromOgr(f.get(), stored[k]) : QVariant();
                    if (sameValue(was, v))
                        continue;
                } else if (!v.isValid() || v.isNull()) {
                    continue; // a new row without a value takes the column's default
                }
                OGR_F_UnsetField(f.get(), index);
                setOgrField(f.get(), index, *field, v, false, lossy);
            }
            const QByteArray wkb = GisShapeToWkb(*s);
            if (!wkb.isEmpty()) {
                if (!withGeometryColumn) {
                    addIssue(issues, TGIS_IssueSeverity::Error,
                             QStringLiteral("図形を持たない属性テーブルのため、図形を保存できません (レイヤー %1、UID %2): %3")
                                 .arg(table)
                                 .arg(s->Uid())
                                 .arg(file));
                    return false;
                }
                OGRGeometryH g = nullptr;
                if (OGR_G_CreateFromWkb(wkb.constData(), nullptr, &g, int(wkb.size())) != OGRERR_NONE || !g)
                    return failed(cannot);
                bool fits = true;
                g = fitToColumn(g, column, &fits);
                if (!fits)
                    widened = widened ? "GEOMETRY" : widenedColumnKind(column, OGR_G_GetGeometryType(g));
                if (OGRGeometryH was = OGR_F_GetGeometryRef(f.get()); known && was && sameGeometry(was, g))
                    OGR_G_DestroyGeometry(g);
                else
                    OGR_F_SetGeometryDirectly(f.get(), g);
            } else if (withGeometryColumn) {
                OGR_F_SetGeometryDirectly(f.get(), nullptr);
            }
            if ((known ? OGR_L_SetFeature(out, f.get()) : OGR_L_CreateFeature(out, f.get())) != OGRERR_NONE)
                return failed(cannot);
            written.push_back(qint64(s->Uid()));
        }
    }
    if (widened) {
        // A shape of several parts in a column of single lines (or areas, or
        // points): the column is declared as holding the multi kind from now on.
        const QByteArray sql = QByteArrayLiteral("UPDATE gpkg_geometry_columns SET geometry_type_name = '") + widened +
                               QByteArrayLiteral("' WHERE lower(table_name) = lower(") + sqlLiteral(table) + ')';
        GDALDatasetReleaseResultSet(ds.get(), GDALDatasetExecuteSQL(ds.get(), sql.constData(), nullptr, nullptr));
    }
    // Our reader must hold no lock when the commit wants the file to itself.
    probe = platform::SqliteStatement();
    reader.close();
    // What GDAL would write at the close (the table's extent and time in
    // gpkg_contents) goes into the transaction too: after the commit, nothing
    // that could fail is left to be written.
    if (!errors.HasErrors())
        OGR_L_SyncToDisk(out);
    if (errors.HasErrors() || GDALDatasetCommitTransaction(ds.get()) != OGRERR_NONE)
        return failed(cannot);
    committed = true;
    ds.reset();
    if (errors.HasErrors())
        return failed(cannot);
    // The rows' new versions. GDAL's writes are seen by another connection only
    // once committed, so they are read right after the commit.
    if (columns.changed()) {
        readGpkgDigests(file, table, versions);
    } else {
        for (const qint64 uid : changes.Removed)
            versions.Remove(uid);
        if (reader.open(file, platform::SqliteDatabase::OpenMode::ReadOnly)) {
            probe = reader.prepare(gpkgRowSql(table, true));
            for (const qint64 uid : written) {
                quint64 now = 0;
                if (probe.isValid() && current(uid, &now))
                    versions.Set(uid, now);
            }
        }
    }
    issues += errors.TakeIssues();
    return true;
}

bool OgrStorage::Write(const TGIS_StorageSource& target, const TGIS_LayerVector& layer, TGIS_IssueList& issues) const
{
    if (SavesRows(target, layer))
        return writeRows(target, layer, issues);
    GisGdalErrorScope errors;
    GDALDriverH drv = driverOf(m_format);
    // LIBKML's typed fields (its SimpleData) cost time with the square of the
    // features: a DM sheet's layers took minutes. GDAL's own KML writer
    // streams the same schema and values, but it only takes coordinates in
    // degrees (a layer with a system goes there reprojected); the rest goes
    // through LIBKML as before, its values as plain data. KMZ archives only
    // LIBKML writes.
    bool kmlPlainData = false;
    if (m_format.Id == QLatin1String("KML") && drv && qstrcmp(GDALGetDriverShortName(drv), "LIBKML") == 0) {
        const TGIS_Extent e = layer.Extent();
        const bool degrees = srsFromCs(layer.CS()) != nullptr ||
                             e.isEmpty() || (e.XMin >= -180 && e.XMax <= 180 && e.YMin >= -90 && e.YMax <= 90);
        GDALDriverH plain = GDALGetDriverByName("KML");
        if (degrees && plain && target.File.endsWith(QStringLiteral(".kml"), Qt::CaseInsensitive))
            drv = plain;
        else
            kmlPlainData = true;
    }
    if (!drv || !GDALGetMetadataItem(drv, GDAL_DCAP_CREATE, nullptr)) {
        addIssue(issues, TGIS_IssueSeverity::Error, QStringLiteral("この形式には保存できません: %1").arg(target.File));
        return false;
    }
    const GeometryPlan plan = planGeometry(layer, m_format);
    if (!plan.error.isEmpty()) {
        addIssue(issues, TGIS_IssueSeverity::Error, plan.error);
        return false;
    }
    if (m_format.Id == QLatin1String("MIF") || m_format.Id == QLatin1String("TAB"))
        sayWhatMapInfoDrops(layer, target.File, issues);
    const QString file = platform::resolvePathCase(target.File);
    const QFileInfo fi(file);
    const QString folder = fi.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        addIssue(issues, TGIS_IssueSeverity::Error, QStringLiteral("保存先のフォルダがありません: %1").arg(folder));
        return false;
    }
    // A file of several layers that is there is changed in itself, in one
    // transaction: another program may hold it open (QGIS does), and would go
    // on writing into a file renamed away under it.
    const bool inPlace = m_format.MultiLayer && fi.exists();
    std::optional<TGIS_SaveFolder> tmp;
    if (!inPlace) {
        tmp.emplace(folder, fi.completeBaseName());
        if (!tmp->isValid()) {
            addIssue(issues, TGIS_IssueSeverity::Error,
                     tmp->errorString().isEmpty() ? QStringLiteral("保存先のフォルダに書き込めません: %1").arg(folder)
                                                  : tmp->errorString());
            return false;
        }
    }
    const QString work = inPlace ? QString() : tmp->path() + QStringLiteral("/data");
    if (!inPlace)
        QDir().mkpath(work);
    const QString tmpFile = inPlace ? file : work + u'/' + fi.fileName();
    QString layerName = target.Layer;
    if (layerName.isEmpty())
        layerName = layer.Name();
    if (layerName.isEmpty())
        layerName = fi.completeBaseName();
    const bool gml = m_format.Id == QLatin1String("GML");
    if (gml)
        layerName = GisXmlElementName(layerName); // the features' element

    if (!m_format.MultiLayer && fi.exists() && (m_format.Id == QLatin1String("OGR") || !target.Layer.isEmpty())) {
        // Writing one layer anew would drop the file's other layers (the
        // other folders of a KML file, the other feature types of a GML one).
        GisGdalDataset existing = open(file, {}, false);
        if (existing && GDALDatasetGetLayerCount(existing.get()) > 1) {
            addIssue(issues, TGIS_IssueSeverity::Error,
                     QStringLiteral("複数のレイヤーを持つファイルには保存できません: %1").arg(file));
            return false;
        }
    }
    // The new files take the target's place, and what is left of the old set goes.
    const auto replaceTarget = [&]() -> bool {
        QList<TGIS_FileReplacement> replacements;
        QStringList produced;
        for (const QFileInfo& made : QDir(work).entryInfoList(QDir::Files | QDir::Hidden)) {
            replacements.append({made.absoluteFilePath(), folder + u'/' + made.fileName()});
            produced << made.fileName();
        }
        QStringList stale;
        const QString base = fi.completeBaseName();
        for (const QFileInfo& old : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            const QString name = old.fileName();
            if (produced.contains(name))
                continue;
            // Also a part of the old set whose name differs only in case ("ROADS.DBF"
            // beside a new "roads.dbf"): left there, a reader might take it.
            const bool sameBase = old.completeBaseName().compare(base, Qt::CaseInsensitive) == 0;
            const QString suffix = u'.' + old.suffix().toLower();
            const bool sidecar = sameBase && (m_format.Sidecars.contains(suffix) || suffix == u'.' + fi.suffix().toLower() ||
                                              produced.contains(name, Qt::CaseInsensitive));
            // A database's journal belongs to the old file only; left beside the new one it would be replayed into it.
            const bool journal = m_format.MultiLayer &&
                                 (name == fi.fileName() + QStringLiteral("-journal") ||
                                  name == fi.fileName() + QStringLiteral("-wal") || name == fi.fileName() + QStringLiteral("-shm"));
            // A system file the program cannot read is the user's to mend: a save
            // of a layer that has no system leaves it as it was.
            if (sidecar && suffix == QLatin1String(".prj") && !layer.CS() && prjUnreadable(old))
                continue;
            if (sidecar || journal)
                stale << old.absoluteFilePath();
        }
        QString error;
        if (!GisReplaceFiles(replacements, stale, tmp->path() + QStringLiteral("/old"), &error)) {
            addIssue(issues, TGIS_IssueSeverity::Error, error);
            return false;
        }
        if (target.Rows && keepFidOf(m_format))
            readGpkgDigests(file, layerName, *target.Rows);
        issues += errors.TakeIssues();
        return true;
    };
    GisGdalSrs srs = srsFromCs(layer.CS());
    // GDAL's KML writers format every coordinate through a stream of their
    // own, and LIBKML builds the whole document in memory first; the same
    // document is written here in a fraction of the time, on every core. What
    // it leaves goes through GDAL.
    const bool gdalKml = qstrcmp(GDALGetDriverShortName(drv), "KML") == 0;
    const bool plainLibkml = kmlPlainData && !layer.CS() && fi.suffix().compare(QLatin1String("kml"), Qt::CaseInsensitive) == 0;
    if (!inPlace && !plan.forceMultiPoint && (gdalKml || plainLibkml) &&
        !CPLTestBool(CPLGetConfigOption("BREVANT_KML_GDAL_WRITER", "NO"))) {
        std::vector<GisKmlOutField> kmlFields;
        QStringList asTextNotes;
        for (const TGIS_FieldInfo& f : layer.Fields()) {
            if (f.Joined || target.SkipFields.contains(f.Name, Qt::CaseInsensitive))
                continue;
            bool asText = false;
            GisGdalFieldDefn fd = ogrFieldFor(drv, f, &layer, &asText);
            if (asText)
                asTextNotes << f.Name;
            GisKmlOutField o{f};
            switch (OGR_Fld_GetType(fd.get())) {
            case OFTString:
                o.Type = GisKmlOutField::Kind::String;
                break;
            case OFTInteger:
                o.Type = OGR_Fld_GetSubType(fd.get()) == OFSTNone ? GisKmlOutField::Kind::Integer
                                                                 : GisKmlOutField::Kind::Unknown;
                break;
            case OFTInteger64:
                // LIBKML's plain data has no types: the digits, as a text of them.
                o.Type = gdalKml ? GisKmlOutField::Kind::Unknown : GisKmlOutField::Kind::String;
                break;
            case OFTReal:
                o.Type = GisKmlOutField::Kind::Real;
                o.Width = OGR_Fld_GetWidth(fd.get());
                o.Precision = OGR_Fld_GetPrecision(fd.get());
                break;
            default:
                o.Type = GisKmlOutField::Kind::Unknown;
            }
            kmlFields.push_back(o);
        }
        GisKmlTransformFactory toWgs84;
        if (gdalKml && layer.CS()) {
            // GDAL's writer takes the layer's system to WGS 84, easting first;
            // every thread gets its own copy of the one transformation.
            using Transformation = std::shared_ptr<std::remove_pointer_t<OGRCoordinateTransformationH>>;
            const auto own = [](OGRCoordinateTransformationH t) {
                return Transformation(t, [](OGRCoordinateTransformationH h) {
                    if (h)
                        OCTDestroyCoordinateTransformation(h);
                });
            };
            GisGdalSrs wgs84(OSRNewSpatialReference(nullptr));
            Transformation base;
            if (srs && OSRSetWellKnownGeogCS(wgs84.get(), "WGS84") == OGRERR_NONE) {
                OSRSetAxisMappingStrategy(wgs84.get(), OAMS_TRADITIONAL_GIS_ORDER);
                base = own(OCTNewCoordinateTransformation(srs.get(), wgs84.get()));
            }
            toWgs84 = [base, own]() -> GisKmlTransform {
                Transformation ct = base ? own(OCTClone(base.get())) : nullptr;
                if (!ct)
                    return {};
                return [ct](int n, double* x, double* y, double* z) {
                    std::vector<int> ok(size_t(n), 0);
                    return OCTTransformEx(ct.get(), n, x, y, z, ok.data()) &&
                           std::all_of(ok.begin(), ok.end(), [](int v) { return v != 0; });
                };
            };
        }
        QString error;
        switch (GisWriteKmlRecords(tmpFile, gdalKml ? GisKmlDocument::GdalKml : GisKmlDocument::LibkmlPlainData, layer,
                                   layerName, kmlFields, toWgs84, &error)) {
        case GisKmlWrite::Done:
            for (const QString& name : asTextNotes)
                tellWarning(issues, wideIntegersAsTextNote(name, file));
            return replaceTarget();
        case GisKmlWrite::Failed:
            addIssue(issues, TGIS_IssueSeverity::Error,
                     QStringLiteral("ファイルを保存できませんでした: %1").arg(file) + QStringLiteral(" (") + error + u')');
            return false;
        case GisKmlWrite::NotHandled:
            break;
        }
    }
    ThreadConfig config; // outlives the dataset
    if (kmlPlainData) {
        config.set("LIBKML_USE_SIMPLEFIELD", "NO");
        // An area whose outline crosses itself goes as it is, as GDAL's own
        // KML writer and the other formats write it; LIBKML would refuse it
        // and with it the rest of the layer.
        config.set("LIBKML_STRICT_COMPLIANCE", "FALSE");
    }
    GisGdalDataset ds;
    // Until the commit, every way out takes the transaction back before the file closes.
    bool inPlaceTransaction = false;
    struct Rollback {
        GisGdalDataset& ds;
        bool& open;
        ~Rollback()
        {
            if (open && ds)
                GDALDatasetRollbackTransaction(ds.get());
        }
    } rollback{ds, inPlaceTransaction};
    if (inPlace) {
        // The file's other layers stay; the layer's table is made anew inside
        // the one transaction that writes its rows.
        ds = open(file, {}, true);
        inPlaceTransaction = ds && GDALDatasetStartTransaction(ds.get(), FALSE) == OGRERR_NONE;
        if (!inPlaceTransaction)
            ds.reset();
        else if (m_format.Id == QLatin1String("GPKG"))
            GDALDatasetReleaseResultSet(ds.get(), GDALDatasetExecuteSQL(ds.get(), "UPDATE gpkg_contents SET table_name = "
                                                                                  "table_name WHERE 0", nullptr, nullptr));
        if (ds) {
            const int n = GDALDatasetGetLayerCount(ds.get());
            for (int i = 0; i < n; ++i) {
                const QString name = QString::fromUtf8(OGR_L_GetName(GDALDatasetGetLayer(ds.get(), i)));
                if (name.compare(layerName, Qt::CaseInsensitive) == 0) {
                    if (GDALDatasetDeleteLayer(ds.get(), i) != OGRERR_NONE)
                        ds.reset();
                    break;
                }
            }
        }
    } else {
        const CPLStringList dsco = datasetCreationOptions(m_format, file);
        writeInSaveFolder(config);
        ThreadConfig quiet;
        if (dsco.Count() == 0)
            quiet.set("GDAL_VALIDATE_CREATION_OPTIONS", "NO"); // nothing to check, and checking reads the driver's list
        ds.reset(GDALCreate(drv, utf8(tmpFile).constData(), 0, 0, 0, GDT_Unknown, dsco.Count() ? dsco.List() : nullptr));
    }
    if (!ds) {
        addGdalDetail(issues, QStringLiteral("ファイルを保存できませんでした: %1").arg(file), errors);
        return false;
    }
    const int codePage = target.CodePage > 0 ? target.CodePage : layer.CodePage();
    CPLStringList lco = layerCreationOptions(m_format, layer, codePage);
    // GDAL recodes every shapefile text through a fresh converter and buffer;
    // code page 932 text is recoded here with one converter instead, and the
    // ".cpg" GDAL would have written is written after the data.
    const bool ownCp932 = m_format.Id == QLatin1String("SHP") && (codePage <= 0 || codePage == 932);
    if (ownCp932)
        lco.SetNameValue("ENCODING", "");
    OGRLayerH out = nullptr;
    {
        ThreadConfig quiet;
        if (lco.Count() == 0)
            quiet.set("GDAL_VALIDATE_CREATION_OPTIONS", "NO");
        out = GDALDatasetCreateLayer(ds.get(), utf8(layerName).constData(), srs.get(), plan.type,
                                     lco.Count() ? lco.List() : nullptr);
    }
    if (!out) {
        addGdalDetail(issues, QStringLiteral("ファイルを保存できませんでした: %1").arg(file), errors);
        return false;
    }

    struct OutField {
        int ogrIndex;
        TGIS_FieldInfo info;
    };
    std::vector<OutField> outFields;
    QStringList renamedFields; // written under another name than the layer's
    int layerField = -1;
    if (m_format.FixedSchema) {
        // DXF keeps only its own fields; the entity's CAD layer is the one that carries meaning.
        layerField = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(out), "Layer");
    } else {
        for (const TGIS_FieldInfo& f : layer.Fields()) {
            if (f.Joined)
                continue; // a linked table's columns are never written
            if (target.SkipFields.contains(f.Name, Qt::CaseInsensitive))
                continue;
            bool asText = false;
            GisGdalFieldDefn fd = ogrFieldFor(drv, f, &layer, &asText);
            if (asText)
                tellWarning(issues, wideIntegersAsTextNote(f.Name, file));
            if (ownCp932)
                OGR_Fld_SetName(fd.get(), platform::encodeCp932(f.Name).constData());
            if (gml && GisXmlElementName(f.Name) != f.Name) {
                OGR_Fld_SetName(fd.get(), utf8(GisXmlElementName(f.Name)).constData());
                renamedFields << QStringLiteral("%1 → %2").arg(f.Name, GisXmlElementName(f.Name));
            }
            if (OGR_L_CreateField(out, fd.get(), TRUE) != OGRERR_NONE) {
                addIssue(issues, TGIS_IssueSeverity::Warning,
                         QStringLiteral("フィールド %1 はこの形式に保存できませんでした").arg(f.Name));
                continue;
            }
            outFields.push_back({OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(out)) - 1, f});
        }
    }
    // DXF entities take their CAD layer, colour, weight, text and elevation from the layer's DXF fields.
    const std::optional<TGIS_DxfFieldMap> dxfFields =
        layerField >= 0 ? std::optional<TGIS_DxfFieldMap>(TGIS_DxfFieldMap(layer)) : std::nullopt;
    bool lossy = false;
    bool direct = false;
    if (ownCp932 && !plan.forceMultiPoint) {
        // Code page 932 shapefiles: the empty set GDAL made gets our own records.
        ds.reset();
        std::vector<GisShapefileOutField> shpFields;
        for (const OutField& o : outFields)
            shpFields.push_back({o.info});
        QString error;
        switch (GisWriteShapefileRecords(tmpFile, layer, shpFields, lossy, &error)) {
        case GisShapefileWrite::Done:
            direct = true;
            break;
        case GisShapefileWrite::Failed:
            addIssue(issues, TGIS_IssueSeverity::Error, error);
            return false;
        case GisShapefileWrite::NotHandled: {
            // What the record writer leaves goes through GDAL into the same set.
            lossy = false;
            CPLStringList reopen;
            reopen.SetNameValue("ENCODING", "");
            ds = open(tmpFile, reopen, true);
            out = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
            if (!out) {
                addGdalDetail(issues, QStringLiteral("ファイルを保存できませんでした: %1").arg(file), errors);
                return false;
            }
            break;
        }
        }
    }
    const bool keepFid = keepFidOf(m_format);
    const bool transaction = inPlaceTransaction || (!direct && GDALDatasetTestCapability(ds.get(), ODsCTransactions) &&
                                                    GDALDatasetStartTransaction(ds.get(), FALSE) == OGRERR_NONE);
    bool failed = false;
    // One feature for all shapes: every field and the geometry are set anew each time.
    GisGdalFeature f(direct ? nullptr : OGR_F_Create(OGR_L_GetLayerDefn(out)));
    GeometryAhead geometries(layer, direct ? 0 : layer.ShapeCount());
    std::vector<double> dxfTracking; // of each MTEXT entity GDAL writes, in order
    for (qsizetype i = 0; i < layer.ShapeCount() && !failed && !direct; ++i) {
        const TGIS_Shape* s = layer.ShapeAt(i);
        if (s->IsDeleted())
            continue;
        OGR_F_SetFID(f.get(), OGRNullFID);
        OGR_F_SetGeometryDirectly(f.get(), nullptr);
        for (const OutField& o : outFields)
            setOgrField(f.get(), o.ogrIndex, o.info, s->GetFieldBySlot(o.info.Slot), ownCp932, lossy);
        TGIS_DxfEntityStyle dxf;
        if (dxfFields) {
            dxf = dxfFields->For(*s);
            OGR_F_SetFieldString(f.get(), layerField, utf8(dxf.CadLayer).constData());
            OGR_F_SetStyleString(f.get(), dxf.OgrStyle.isEmpty() ? nullptr : dxf.OgrStyle.constData());
        }
        GeometryAhead::Made made = geometries.take(i);
        const QByteArray& wkb = made.wkb;
        if (!wkb.isEmpty()) {
            OGRGeometryH g = made.geometry.release();
            if (!g && (OGR_G_CreateFromWkb(wkb.constData(), nullptr, &g, int(wkb.size())) != OGRERR_NONE || !g)) {
                failed = true;
                break;
            }
            if (plan.forceMultiPoint && wkbFlatten(OGR_G_GetGeometryType(g)) == wkbPoint)
                g = OGR_G_ForceToMultiPoint(g);
            if (dxf.Elevation)
                setAllZ(g, *dxf.Elevation);
            OGR_F_SetGeometryDirectly(f.get(), g);
        }
        if (keepFid)
            OGR_F_SetFID(f.get(), GIntBig(s->Uid()));
        if (OGR_L_CreateFeature(out, f.get()) != OGRERR_NONE)
            failed = true;
        // GDAL writes a point with a label style as one MTEXT entity.
        if (dxfFields && dxf.OgrStyle.startsWith("LABEL(") && !wkb.isEmpty() &&
            (s->ShapeType() == TGIS_ShapeType::Point || s->ShapeType() == TGIS_ShapeType::MultiPoint))
            dxfTracking.push_back(dxf.Tracking);
        if (dxf.Label && !failed) {
            // GDAL writes a text entity only for a point that carries a label style.
            OGR_F_SetFID(f.get(), OGRNullFID);
            OGRGeometryH at = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(at, 0, dxf.Label->At.X, dxf.Label->At.Y);
            if (dxf.Elevation)
                setAllZ(at, *dxf.Elevation);
            OGR_F_SetGeometryDirectly(f.get(), at);
            OGR_F_SetStyleString(f.get(), dxf.Label->OgrStyle.constData());
            if (OGR_L_CreateFeature(out, f.get()) != OGRERR_NONE)
                failed = true;
            dxfTracking.push_back(1.0);
        }
    }
    // What GDAL would make at the close (the table's spatial index and its
    // triggers, the extent and time in gpkg_contents) is made inside the
    // transaction too: after the commit nothing that could fail is left.
    if (inPlaceTransaction && !failed && !errors.HasErrors() && OGR_L_SyncToDisk(out) != OGRERR_NONE)
        failed = true;
    if (inPlaceTransaction && errors.HasErrors())
        failed = true; // nothing of it is committed
    if (transaction && !failed && GDALDatasetCommitTransaction(ds.get()) != OGRERR_NONE)
        failed = true;
    else if (transaction && !failed)
        inPlaceTransaction = false; // committed
    f.reset();
    if (inPlaceTransaction)
        GDALDatasetRollbackTransaction(ds.get());
    inPlaceTransaction = false;
    ds.reset(); // closing flushes; what fails there is reported to the scope
    if (failed || errors.HasErrors()) {
        addGdalDetail(issues, QStringLiteral("ファイルを保存できませんでした: %1").arg(file), errors);
        return false;
    }
    if (inPlace) {
        if (target.Rows && keepFidOf(m_format))
            readGpkgDigests(file, layerName, *target.Rows);
        issues += errors.TakeIssues();
        return true;
    }
    if (ownCp932) {
        QString cpgPath = work + u'/' + fi.completeBaseName() + QStringLiteral(".cpg");
        for (const QFileInfo& made : QDir(work).entryInfoList(QDir::Files | QDir::Hidden))
            if (made.suffix().compare(QLatin1String("cpg"), Qt::CaseInsensitive) == 0)
                cpgPath = made.absoluteFilePath();
        QFile cpg(cpgPath);
        if (!cpg.open(QIODevice::WriteOnly | QIODevice::Truncate) || cpg.write("CP932") != 5) {
            addIssue(issues, TGIS_IssueSeverity::Error, QStringLiteral("ファイルを保存できませんでした: %1").arg(file));
            return false;
        }
        cpg.close();
        // The table says its code page too, for readers that do not look at the ".cpg".
        for (const QFileInfo& made : QDir(work).entryInfoList(QDir::Files | QDir::Hidden))
            if (made.suffix().compare(QLatin1String("dbf"), Qt::CaseInsensitive) == 0)
                GisSetDbfLanguageDriver(made.absoluteFilePath(), 932);
        if (lossy)
            addIssue(issues, TGIS_IssueSeverity::Warning,
                     QStringLiteral("CP932 で表せない文字を \"?\" に置き換えました: %1").arg(file));
    }

    if (m_format.Id == QLatin1String("MIF") && !outFields.empty()) {
        QStringList names;
        for (const OutField& o : outFields)
            names << o.info.Name;
        QString error;
        if (!GisRestoreMifColumnNames(tmpFile, names, codePage <= 0 ? 932 : codePage, &renamedFields, &error)) {
            addIssue(issues, TGIS_IssueSeverity::Error, error);
            return false;
        }
    }
    if (!renamedFields.isEmpty()) {
        TGIS_Issue told{TGIS_IssueSeverity::Warning,
                        QStringLiteral("この形式に書けないフィールド名を置き換えました (%1): %2")
                            .arg(renamedFields.join(QStringLiteral("、")), file),
                        0};
        told.TellUser = true;
        issues.append(told);
    }
    if (m_format.Id == QLatin1String("DXF") && !recodeDxf(tmpFile, dxfTracking, issues)) {
        addIssue(issues, TGIS_IssueSeverity::Error, QStringLiteral("ファイルを保存できませんでした: %1").arg(file));
        return false;
    }

    return replaceTarget();
}

} // namespace

// ---------------------------------------------------------------- public entry points

const TGIS_Storage* GisOgrStorageFor(const TGIS_StorageFormat& format)
{
    static std::mutex lock;
    static std::map<QString, std::unique_ptr<OgrStorage>> storages;
    const std::lock_guard guard(lock);
    const QString key = format.Id + u'|' + format.Driver;
    auto& s = storages[key];
    if (!s)
        s = std::make_unique<OgrStorage>(format);
    return s.get();
}

QString GisOgrIdentifyDriver(const QString& path)
{
    GisGdalErrorScope quiet;
    GDALDriverH drv = GDALIdentifyDriverEx(utf8(path).constData(), GDAL_OF_VECTOR, nullptr, nullptr);
    return drv ? QString::fromUtf8(GDALGetDriverShortName(drv)) : QString();
}

TGIS_CSCoordinateSystemPtr GisCSFromPrjText(const QString& text)
{
    GisGdalErrorScope quiet(GisGdalErrorScope::Drivers::NotNeeded);
    const QByteArray bytes = utf8(text.trimmed());
    if (bytes.isEmpty())
        return nullptr;
    GisGdalSrs srs(OSRNewSpatialReference(nullptr));
    char* lines[] = {const_cast<char*>(bytes.constData()), nullptr};
    if (OSRImportFromESRI(srs.get(), lines) != OGRERR_NONE &&
        OSRSetFromUserInput(srs.get(), bytes.constData()) != OGRERR_NONE)
        return nullptr;
    return csFromSrs(srs.get());
}

bool GisOgrDriverCanCreate(const QString& driver)
{
    GisGdalInit();
    GDALDriverH drv = GDALGetDriverByName(utf8(driver).constData());
    return drv && GDALGetMetadataItem(drv, GDAL_DCAP_CREATE, nullptr) &&
           GDALGetMetadataItem(drv, GDAL_DCAP_VECTOR, nullptr);
}

bool GisPrepareAccessOdbc()
{
    static std::mutex guard;
    static bool ready = false;
    const std::lock_guard<std::mutex> lock(guard);
    if (ready)
        return true;
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/brevant/odbc");
    if (!QDir().mkpath(folder))
        return false;
    QString driver = QStringLiteral("libmdbodbc.so");
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/odbc/libmdbodbc.so",
                                  "/usr/lib/aarch64-linux-gnu/odbc/libmdbodbc.so", "/usr/lib/odbc/libmdbodbc.so"}) {
        if (QFileInfo::exists(QString::fromLatin1(candidate))) {
            driver = QString::fromLatin1(candidate);
            break;
        }
    }
    // The name is the one GDAL's PGeo driver connects with.
    const QByteArray text = "[Microsoft Access Driver (*.mdb)]\nDescription=MDB Tools ODBC\nDriver=" +
                            QFile::encodeName(driver) + "\nSetup=\nFileUsage=1\n";
    if (!platform::saveFileBytes(folder + QStringLiteral("/odbcinst.ini"), text))
        return false;
    // GDAL finds the driver by that name and so never installs an entry of its own.
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    ready = true;
    return true;
}

bool GisOgrDriverRegistered(const QString& driver)
{
    GisGdalInit();
    GDALDriverH drv = GDALGetDriverByName(utf8(driver).constData());
    return drv && GDALGetMetadataItem(drv, GDAL_DCAP_VECTOR, nullptr);
}

const TGIS_Storage* TGIS_LayerOGR::StorageFor(const TGIS_StorageSource& source, QString* error) const
{
    const QString id = formatId();
    if (!id.isEmpty()) {
        const TGIS_StorageFormat* f = GisStorageFormatById(id);
        return f ? GisStorageFor(*f) : nullptr;
    }
    const auto identified = QFileInfo::exists(platform::resolvePathCase(source.File))
                                ? GisIdentifyStorage(source.File)
                                : (GisStorageFormatForFile(source.File)
                                       ? std::optional<TGIS_StorageFormat>(*GisStorageFormatForFile(source.File))
                                       : std::nullopt);
    if (!identified) {
        if (error)
            *error = QStringLiteral("対応していないファイル形式です: %1").arg(source.File);
        return nullptr;
    }
    return GisStorageFor(*identified);
}

std::unique_ptr<TGIS_LayerVectorStored> GisNewOgrLayer(const TGIS_StorageFormat& format)
{
    const QString& id = format.Id;
    if (id == QLatin1String("SHP"))
        return std::make_unique<TGIS_LayerSHP>();
    if (id == QLatin1String("GPKG"))
        return std::make_unique<TGIS_LayerSqlGpkgSqlite>();
    if (id == QLatin1String("PGEO"))
        return std::make_unique<TGIS_LayerSqlPgdbAdo>();
    if (id == QLatin1String("DXF"))
        return std::make_unique<TGIS_LayerDXF>();
    if (id == QLatin1String("MIF"))
        return std::make_unique<TGIS_LayerMIF>();
    if (id == QLatin1String("TAB"))
        return std::make_unique<TGIS_LayerTAB>();
    if (id == QLatin1String("KML"))
        return std::make_unique<TGIS_LayerKML>();
    if (id == QLatin1String("GML"))
        return std::make_unique<TGIS_LayerGML>();
    if (id == QLatin1String("GEOJSON"))
        return std::make_unique<TGIS_LayerGeoJSON>();
    if (id == QLatin1String("CSV"))
        return std::make_unique<TGIS_LayerCSV>();
    if (id == QLatin1String("FGDB"))
        return std::make_unique<TGIS_LayerFGDB>();
    return std::make_unique<TGIS_LayerOGR>();
}
