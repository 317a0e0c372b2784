/*
 * Fits a polynomial of order 1 to 3 to pairs of source and target points, then uses it to move
 * vector shapes or to describe a warped raster. Points come from AddPoint or from a .trn text;
 * Prepare turns the active ones into a GDAL transformer, which Transform and Untransform need, and
 * changing the points discards it. WarpedVrtXml demands that fit too, but has GDAL fit again in
 * pixel coordinates. GisApplyTransformFile ties it together for a layer: it loads the .trn next to
 * the layer's file, moves each shape's points, then clips to the cutting polygon.
 */
#include "kernel/GisTransform.h"

#include "kernel/GisGdal_p.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisTopology.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gdal_alg.h>
#include <gdalwarper.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Callers may pass null when they don't want the text, so messages go through here rather than to
// the pointer directly.
void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Seventeen significant digits let a double survive the trip through text unchanged; 0.1 is
// written as 0.10000000000000001.
QString number(double v)
{
    // Full precision, "." whatever the locale.
    return QString::number(v, 'g', 17);
}

// GDAL's GCP records: Pixel/Line carry the source point, X/Y the target.
struct GcpList {
    // Each record's pszId points into ids, so the list object has to stay alive while GDAL reads
    // gcps.
    std::vector<GDAL_GCP> gcps;
    std::vector<QByteArray> ids;

    GcpList(const QList<TGIS_TransformGCP>& points, const double* invGeo)
    {
        // All ids are stored before any pointer to them is taken, so the vector no longer grows
        // while the records refer to it.
        for (const TGIS_TransformGCP& p : points) {
            if (!p.Active)
                continue;
            ids.push_back(QByteArray::number(p.Index));
        }
        // k counts active points only, in step with ids; it would pick the wrong id if it advanced
        // for skipped points.
        int k = 0;
        for (const TGIS_TransformGCP& p : points) {
            if (!p.Active)
                continue;
            GDAL_GCP g{};
            g.pszId = ids[size_t(k++)].data();
            g.pszInfo = const_cast<char*>("");
            if (invGeo) {
                g.dfGCPPixel = invGeo[0] + p.Source.X * invGeo[1] + p.Source.Y * invGeo[2];
                g.dfGCPLine = invGeo[3] + p.Source.X * invGeo[4] + p.Source.Y * invGeo[5];
            } else {
                g.dfGCPPixel = p.Source.X;
                g.dfGCPLine = p.Source.Y;
            }
            g.dfGCPX = p.Target.X;
            g.dfGCPY = p.Target.Y;
            gcps.push_back(g);
        }
    }
};

} // namespace

// Owns one GDAL transformer and frees it with the last object that holds the fit. Copies of a
// TGIS_TransformPolynomial share the same Fit, which is why the lock sits here and not in the
// outer class.
struct TGIS_TransformPolynomial::Fit {
    void* arg = nullptr;
    ~Fit()
    {
        if (arg)
            GDALDestroyGCPTransformer(arg);
    }
    // GDAL's transformer keeps scratch state: one call at a time.
    mutable std::mutex lock;

    // A point through the fitted polynomial (inverse: target to source); nullopt where it fails.
    std::optional<TGIS_Point> apply(const TGIS_Point& p, bool inverse) const
    {
        double x = p.X, y = p.Y, z = 0;
        int ok = 0;
        std::lock_guard guard(lock);
        // Failure can show up in the call's return value, in the flag for the point, or as an
        // infinite or NaN coordinate, so a returned point has finite X and Y.
        if (!GDALGCPTransform(arg, inverse ? TRUE : FALSE, 1, &x, &y, &z, &ok) || !ok || !std::isfinite(x)
            || !std::isfinite(y))
            return std::nullopt;
        return TGIS_Point(x, y);
    }
};

TGIS_TransformPolynomial::TGIS_TransformPolynomial() = default;
TGIS_TransformPolynomial::~TGIS_TransformPolynomial() = default;
// Copies the points but shares the fit. Later changes to one object only reset its own pointer, so
// the other keeps a working transform.
TGIS_TransformPolynomial::TGIS_TransformPolynomial(const TGIS_TransformPolynomial& other) = default;
TGIS_TransformPolynomial& TGIS_TransformPolynomial::operator=(const TGIS_TransformPolynomial& other) = default;

// A polynomial of order n in x and y has (n + 1)(n + 2) / 2 coefficients per output coordinate,
// and each point gives one equation for each: order 2 needs 3 * 4 / 2 = 6 points.
int TGIS_TransformPolynomial::MinimumPoints(TGIS_PolynomialOrder order)
{
    switch (order) {
    case TGIS_PolynomialOrder::First:
        return 3;
    case TGIS_PolynomialOrder::Second:
        return 6;
    case TGIS_PolynomialOrder::Third:
        return 10;
    }
    return 3;
}

// Drops the fit because it no longer matches the points; Prepare has to run again before Transform
// gives results. Inactive points are stored and saved, but take no part in the fit.
void TGIS_TransformPolynomial::AddPoint(const TGIS_Point& source, const TGIS_Point& target, int index, bool active)
{
    m_points.append(TGIS_TransformGCP{source, target, index, active});
    m_fit.reset();
}

// The order stays as it was; points, cutting polygon and fit go.
void TGIS_TransformPolynomial::Clear()
{
    m_points.clear();
    m_cutting.clear();
    m_fit.reset();
}

// Fits the active points in their own coordinates, without going through pixels. The old fit is
// dropped and the new order stored before anything is checked, so after a failure the object is
// unprepared but remembers the requested order.
bool TGIS_TransformPolynomial::Prepare(TGIS_PolynomialOrder order, QString* error)
{
    m_order = order;
    m_fit.reset();
    int active = 0;
    for (const TGIS_TransformGCP& p : m_points)
        active += p.Active ? 1 : 0;
    const int need = MinimumPoints(order);
    // Checked ahead of GDAL so that the user learns how many points are needed. Enough points can
    // still fail below, for example three on one line.
    if (active < need) {
        setError(error, QStringLiteral("GCPの点数が足りません（変形レベル%1は%2点以上）").arg(int(order)).arg(need));
        return false;
    }
    GisGdalErrorScope messages;
    GcpList list(m_points, nullptr);
    // The last argument FALSE keeps the direction source to target as the forward one, which
    // Transform relies on when it passes inverse as false.
    void* arg = GDALCreateGCPTransformer(int(list.gcps.size()), list.gcps.data(), int(order), FALSE);
    if (!arg) {
        setError(error, QStringLiteral("GCPから変形式を求められません（点が一直線上にないか確認してください）%1")
                            .arg(messages.LastError().isEmpty() ? QString() : QStringLiteral(": ") + messages.LastError()));
        return false;
    }
    auto fit = std::make_shared<Fit>();
    fit->arg = arg;
    m_fit = std::move(fit);
    return true;
}

// Gives nullopt both without a successful Prepare and where the polynomial fails at this point.
std::optional<TGIS_Point> TGIS_TransformPolynomial::Transform(const TGIS_Point& source) const
{
    if (!m_fit)
        return std::nullopt;
    return m_fit->apply(source, false);
}

std::optional<TGIS_Point> TGIS_TransformPolynomial::Untransform(const TGIS_Point& target) const
{
    if (!m_fit)
        return std::nullopt;
    return m_fit->apply(target, true);
}

// Writes the text that LoadFromText reads back, inactive points included. The fit itself is not
// stored; it has to be computed again after loading.
QByteArray TGIS_TransformPolynomial::SaveToText() const
{
    // Each entry must fit on one line, so line breaks inside the polygon text are taken out; left
    // in, the rest of it would be read as separate lines.
    QString cutting = m_cutting;
    cutting.remove(QLatin1Char('\r'));
    cutting.remove(QLatin1Char('\n'));
    QString text;
    text += QStringLiteral("[TatukGIS Rectify]\r\n");
    text += QStringLiteral("CuttingPolygon=") + cutting + QStringLiteral("\r\n");
    text += QStringLiteral("Method=Polynomial\r\n");
    text += QStringLiteral("Order=%1\r\n").arg(int(m_order));
    for (int i = 0; i < m_points.size(); ++i) {
        const TGIS_TransformGCP& p = m_points[i];
        // The number in the key is the position in the list, while the point's own Index is the
        // first value. An active first point with Index 7 from (10, 20) to (110, 220) gives
        // GCP0=7,10,20,110,220,1.
        text += QStringLiteral("GCP%1=%2,%3,%4,%5,%6,%7\r\n")
                    .arg(i)
                    .arg(p.Index)
                    .arg(number(p.Source.X), number(p.Source.Y), number(p.Target.X), number(p.Target.Y))
                    .arg(p.Active ? 1 : 0);
    }
    return text.toUtf8();
}

// Parses into local variables and assigns the members only at the end, so a rejected text leaves
// the object as it was. Success leaves it unprepared: the caller still has to call Prepare.
// Without an Order entry the order is 1.
bool TGIS_TransformPolynomial::LoadFromText(const QByteArray& bytes, QString* error)
{
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    const QString text = QString::fromUtf8(body);
    // The pair \r\n stands first in the pattern so that it counts as one break; otherwise the line
    // numbers in error messages would double.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    bool header = false;
    QString cutting;
    int order = 1;
    QList<QPair<int, TGIS_TransformGCP>> gcps;
    static const QRegularExpression gcpKey(QStringLiteral("^GCP(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        const int lineNo = n + 1;
        // Returns false so that a caller can report and leave in one statement.
        const auto bad = [&](const QString& why) {
            setError(error, QStringLiteral("TRNファイルの%1行目が読めません: %2").arg(lineNo).arg(why));
            return false;
        };
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A section with another name rejects the whole text, unlike an unknown key, which is
            // passed over.
            header = line.compare(QStringLiteral("[TatukGIS Rectify]"), Qt::CaseInsensitive) == 0;
            if (!header)
                return bad(line);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return bad(line);
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.compare(QStringLiteral("CuttingPolygon"), Qt::CaseInsensitive) == 0) {
            cutting = value;
        } else if (key.compare(QStringLiteral("Method"), Qt::CaseInsensitive) == 0) {
            if (value.compare(QStringLiteral("Polynomial"), Qt::CaseInsensitive) != 0)
                return bad(QStringLiteral("変形方法 %1 には対応していません").arg(value));
        } else if (key.compare(QStringLiteral("Order"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            order = value.toInt(&ok);
            // The range check is what makes the later cast to TGIS_PolynomialOrder valid.
            if (!ok || order < 1 || order > 3)
                return bad(line);
        } else if (const auto m = gcpKey.match(key); m.hasMatch()) {
            const QStringList f = value.split(QLatin1Char(','));
            // Exactly six values: index, source X and Y, target X and Y, active flag. A decimal
            // comma would add fields and is rejected here.
            if (f.size() != 6)
                return bad(line);
            bool ok[6] = {};
            TGIS_TransformGCP g;
            g.Index = f[0].trimmed().toInt(&ok[0]);
            g.Source.X = f[1].trimmed().toDouble(&ok[1]);
            g.Source.Y = f[2].trimmed().toDouble(&ok[2]);
            g.Target.X = f[3].trimmed().toDouble(&ok[3]);
            g.Target.Y = f[4].trimmed().toDouble(&ok[4]);
            const int active = f[5].trimmed().toInt(&ok[5]);
            for (bool b : ok)
                if (!b)
                    return bad(line);
            g.Active = active != 0;
            gcps.append({m.captured(1).toInt(), g});
        }
        // Other keys are left for programs that know them.
    }
    if (!header) {
        setError(error, QStringLiteral("TRNファイルではありません（[TatukGIS Rectify] がありません）"));
        return false;
    }
    // Sorts by the number in the key, so GCP10 follows GCP9 and not GCP1. Entries with the same
    // number are all kept, in the order of the text.
    std::stable_sort(gcps.begin(), gcps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_points.clear();
    for (const auto& g : gcps)
        m_points.append(g.second);
    m_cutting = cutting;
    m_order = TGIS_PolynomialOrder(order);
    m_fit.reset();
    return true;
}

bool TGIS_TransformPolynomial::SaveToFile(const QString& path, QString* error) const
{
    QString why;
    if (!platform::saveFileBytes(path, SaveToText(), &why)) {
        setError(error, QStringLiteral("TRNファイルを書き込めません: %1 (%2)").arg(path, why));
        return false;
    }
    return true;
}

// Loads and, when there are points, prepares. Everything happens on a temporary object, so this
// one changes only when both steps succeed.
bool TGIS_TransformPolynomial::LoadFromFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("TRNファイルを開けません: %1 (%2)").arg(path, file.errorString()));
        return false;
    }
    // Rectification files are a few lines; anything huge is not one.
    if (file.size() > 64 * 1024 * 1024) {
        setError(error, QStringLiteral("TRNファイルではありません: %1").arg(path));
        return false;
    }
    TGIS_TransformPolynomial read;
    if (!read.LoadFromText(file.readAll(), error))
        return false;
    // A file without points is accepted unprepared: it may carry just a cutting polygon. One whose
    // points are all inactive fails in Prepare.
    if (read.PointsCount() > 0 && !read.Prepare(read.Order(), error))
        return false;
    *this = read;
    return true;
}

// Returns the XML of a warped VRT over the raster, or an empty string with the reason in error.
// Zero or less for warpMemoryMB and threads leaves GDAL's defaults, and for maxError means exact
// transformation. A null grid lets GDAL choose the output size and placement.
QString TGIS_TransformPolynomial::WarpedVrtXml(const QString& rasterPath, QString* error, int warpMemoryMB,
                                               int threads, double maxError, bool alphaBand,
                                               const TGIS_WarpGrid* grid) const
{
    if (!m_fit) {
        setError(error, QStringLiteral("変形式が準備されていません"));
        return {};
    }
    GisGdalErrorScope messages;
    const QByteArray encoded = QFile::encodeName(rasterPath);
    GisGdalDataset src(GDALOpenEx(encoded.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!src || GDALGetRasterCount(src.get()) < 1) {
        setError(error, QStringLiteral("画像ファイルを開けません: %1 %2").arg(rasterPath, messages.LastError()));
        return {};
    }
    const int width = GDALGetRasterXSize(src.get());
    const int height = GDALGetRasterYSize(src.get());
    double geo[6];
    if (GDALGetGeoTransform(src.get(), geo) != CE_None || (geo[1] == 0 && geo[2] == 0) || (geo[4] == 0 && geo[5] == 0)) {
        // As the pixel layer places an image without georeference.
        const double g[6] = {0.0, 1.0, 0.0, double(height), 0.0, -1.0};
        std::copy(std::begin(g), std::end(g), geo);
    }
    double inv[6];
    // The points' sources are in map coordinates, while GDAL's GCPs want pixel and line, so the
    // geotransform has to be invertible.
    if (!GDALInvGeoTransform(geo, inv)) {
        setError(error, QStringLiteral("画像の位置情報が正しくありません: %1").arg(rasterPath));
        return {};
    }
    GcpList list(m_points, inv);

    // A VRT twin of the source carrying the GCPs: the transformer reads them from
    // it and keeps its own copy, so the warped VRT refers to the file itself.
    GisGdalDataset twin(GDALCreateCopy(GDALGetDriverByName("VRT"), "", src.get(), FALSE, nullptr, nullptr, nullptr));
    if (!twin || GDALSetGCPs(twin.get(), int(list.gcps.size()), list.gcps.data(), "") != CE_None) {
        setError(error, QStringLiteral("GCPを設定できません: %1").arg(messages.LastError()));
        return {};
    }
    // The same order as in Prepare; otherwise GDAL would pick one from the number of points, and
    // the raster could be bent differently from vectors.
    const QByteArray orderOption = "MAX_GCP_ORDER=" + QByteArray::number(int(m_order));
    const char* options[] = {"METHOD=GCP_POLYNOMIAL", orderOption.constData(), nullptr};
    // No target dataset exists yet, so this one ends in georeferenced target coordinates. That is
    // what the size estimate below needs.
    void* gen = GDALCreateGenImgProjTransformer2(twin.get(), nullptr, const_cast<char**>(options));
    if (!gen) {
        setError(error, QStringLiteral("変形式を作れません: %1").arg(messages.LastError()));
        return {};
    }
    double outGeo[6];
    int outW = 0, outH = 0;
    if (grid) {
        std::copy(grid->GeoTransform.begin(), grid->GeoTransform.end(), outGeo);
        outW = grid->Width;
        outH = grid->Height;
    } else if (GDALSuggestedWarpOutput(twin.get(), GDALGenImgProjTransform, gen, outGeo, &outW, &outH) != CE_None) {
        // A failed estimate joins the check below, which also catches a grid without area.
        outW = outH = 0;
    }
    if (outW <= 0 || outH <= 0) {
        GDALDestroyGenImgProjTransformer(gen);
        setError(error, QStringLiteral("変形後の範囲を求められません: %1").arg(messages.LastError()));
        return {};
    }
    // From here the transformer ends in output pixels, as warping needs; it can only be set once
    // the output geotransform is known.
    GDALSetGenImgProjTransformerDstGeoTransform(gen, outGeo);

    const int bands = GDALGetRasterCount(src.get());
    GDALWarpOptions* wo = GDALCreateWarpOptions();
    wo->hSrcDS = src.get();
    // Nearest neighbour takes over existing pixel values. Blending would harm palette images:
    // between indexes 2 and 4 it would give 3, possibly an unrelated colour.
    wo->eResampleAlg = GRA_NearestNeighbour;
    wo->eWorkingDataType = GDALGetRasterDataType(GDALGetRasterBand(src.get(), 1));
    if (warpMemoryMB > 0)
        wo->dfWarpMemoryLimit = double(warpMemoryMB) * 1024.0 * 1024.0;
    if (threads > 0)
        wo->papszWarpOptions = CSLSetNameValue(wo->papszWarpOptions, "NUM_THREADS", QByteArray::number(threads).constData());
    wo->nBandCount = bands;
    // Allocated with CPLMalloc because GDALDestroyWarpOptions frees these arrays with GDAL's own
    // allocator.
    wo->panSrcBands = static_cast<int*>(CPLMalloc(sizeof(int) * size_t(bands)));
    wo->panDstBands = static_cast<int*>(CPLMalloc(sizeof(int) * size_t(bands)));
    for (int b = 0; b < bands; ++b)
        wo->panSrcBands[b] = wo->panDstBands[b] = b + 1;
    // Band numbers start at 1, so the alpha band follows the source bands: number 4 for a
    // three-band image.
    if (alphaBand)
        wo->nDstAlphaBand = bands + 1;
    if (maxError > 0) {
        // Transforms some points exactly and interpolates between them while the error stays
        // within maxError. The wrapper takes over gen, so gen must not be destroyed separately
        // afterwards.
        wo->pTransformerArg = GDALCreateApproxTransformer(GDALGenImgProjTransform, gen, maxError);
        GDALApproxTransformerOwnsSubtransformer(wo->pTransformerArg, TRUE);
        wo->pfnTransformer = GDALApproxTransform;
    } else {
        wo->pTransformerArg = gen;
        wo->pfnTransformer = GDALGenImgProjTransform;
    }
    GisGdalDataset warped(GDALCreateWarpedVRT(src.get(), outW, outH, outGeo, wo));
    // The warped VRT took its own copy of the options and the transformer.
    GDALDestroyWarpOptions(wo);
    if (!warped) {
        setError(error, QStringLiteral("変形画像を作れません: %1").arg(messages.LastError()));
        return {};
    }
    for (int b = 1; b <= bands; ++b) {
        GDALRasterBandH s = GDALGetRasterBand(src.get(), b);
        GDALRasterBandH d = GDALGetRasterBand(warped.get(), b);
        GDALSetRasterColorInterpretation(d, GDALGetRasterColorInterpretation(s));
        if (GDALColorTableH ct = GDALGetRasterColorTable(s))
            GDALSetRasterColorTable(d, ct);
    }
    // The VRT driver offers its XML as metadata in this domain, so no file has to be written. The
    // text belongs to the dataset and is copied into xml before warped is closed.
    char** md = GDALGetMetadata(warped.get(), "xml:VRT");
    QString xml = md && md[0] ? QString::fromUtf8(md[0]) : QString();
    warped.reset();
    if (xml.isEmpty())
        setError(error, QStringLiteral("変形画像を作れません: %1").arg(messages.LastError()));
    return xml;
}

// Appends to the full name and keeps the extension: roads.shp gives roads.shp.trn.
QString GisTransformFilePath(const QString& path)
{
    return path + QStringLiteral(".trn");
}

// Returns all rings in one flat list, without telling outer rings from holes or one polygon of a
// MULTIPOLYGON from the next. An empty list means no polygon or unreadable text: one bad
// coordinate pair discards everything. Closing points are kept, so POLYGON((0 0,4 0,4 4,0 0))
// gives one ring of four points.
QList<QList<TGIS_Point>> GisParseCuttingPolygon(const QString& wkt)
{
    QList<QList<TGIS_Point>> rings;
    const QString t = wkt.trimmed();
    if (!t.startsWith(QStringLiteral("POLYGON"), Qt::CaseInsensitive)
        && !t.startsWith(QStringLiteral("MULTIPOLYGON"), Qt::CaseInsensitive))
        return rings;
    // Every innermost "( ... )" is one ring of "x y" pairs.
    static const QRegularExpression ringRe(QStringLiteral("\\(([^()]*)\\)"));
    for (auto it = ringRe.globalMatch(t); it.hasNext();) {
        const QString body = it.next().captured(1);
        QList<TGIS_Point> ring;
        for (const QString& pair : body.split(QLatin1Char(','))) {
            // simplified() folds runs of whitespace into one space, so extra spaces yield no empty
            // fields. Values after the second, such as Z, are ignored.
            const QStringList xy = pair.simplified().split(QLatin1Char(' '));
            if (xy.size() < 2)
                return {};
            bool okX = false, okY = false;
            const double x = xy[0].toDouble(&okX);
            const double y = xy[1].toDouble(&okY);
            if (!okX || !okY)
                return {};
            ring.append(TGIS_Point(x, y));
        }
        if (ring.size() >= 3)
            rings.append(ring);
    }
    return rings;
}

// Returns 0 when there is no .trn file, -1 when it can't be loaded (the layer is untouched then)
// and 1 when it was applied. It works on the current coordinates, so a second call on the same
// layer would transform them twice.
int GisApplyTransformFile(TGIS_LayerVector& layer, QString* error)
{
    const QString trn = GisTransformFilePath(layer.Path());
    // The empty path is tested as well, since it would otherwise look for a file named just .trn
    // in the working directory.
    if (layer.Path().isEmpty() || !QFileInfo(trn).isFile())
        return 0;
    TGIS_TransformPolynomial t;
    if (!t.LoadFromFile(trn, error))
        return -1;
    std::unique_ptr<TGIS_Shape> cut;
    const auto rings = GisParseCuttingPolygon(t.CuttingPolygon());
    if (!rings.isEmpty()) {
        cut = std::make_unique<TGIS_Shape>(TGIS_ShapeType::Polygon);
        for (const auto& ring : rings) {
            cut->AddPart();
            for (const TGIS_Point& p : ring)
                cut->AddPoint(p);
        }
    }
    // Collected first: the loop must not see the layer change under it.
    QList<TGIS_Shape*> shapes;
    for (TGIS_Shape* shp : layer.Loop())
        shapes << shp;
    // Remembered before the edits below so that the flag can be put back afterwards.
    const bool mustSave = layer.MustSave();
    layer.Lock();
    QList<TGIS_Uid> outside;
    TGIS_Topology topology;
    for (TGIS_Shape* shp : shapes) {
        // False for a file without points, whose only effect is the clipping.
        if (t.IsPrepared()) {
            for (int part = 0; part < shp->GetNumParts(); ++part) {
                for (int i = 0; i < shp->GetPartSize(part); ++i) {
                    // The whole point is read and written back with only X and Y replaced, so its
                    // height stays.
                    TGIS_Point3D p = shp->GetPoint3D(part, i);
                    if (const auto q = t.Transform(TGIS_Point(p.X, p.Y))) {
                        p.X = q->X;
                        p.Y = q->Y;
                        shp->SetPoint3D(part, i, p);
                    }
                }
            }
        }
        if (!cut)
            continue;
        // Tested after the move, so the cutting polygon is taken in target coordinates.
        if (!shp->Intersect(*cut)) {
            outside << shp->Uid();
            continue;
        }
        // A shape reaching out of the cutting polygon keeps only its part inside.
        bool inside = true;
        // Stops at the first vertex that cut does not contain; the costlier overlay below runs
        // only for shapes that have one.
        for (int part = 0; part < shp->GetNumParts() && inside; ++part)
            for (int i = 0; i < shp->GetPartSize(part) && inside; ++i)
                inside = cut->Contains(shp->GetPoint(part, i));
        if (inside)
            continue;
        // Yields no shape when nothing of the shape's own kind is left, as for a polygon that
        // shares only an edge with cut; such a shape is removed from the layer.
        const std::unique_ptr<TGIS_Shape> kept = topology.Intersection(*shp, *cut);
        if (!kept || kept->GetNumPoints() == 0)
            outside << shp->Uid();
        else
            shp->CopyGeometry(*kept);
    }
    // Deleted by id after the loop, so that no pointer in shapes goes stale while it is still
    // being walked.
    for (TGIS_Uid uid : outside)
        layer.DeleteShape(uid);
    layer.Unlock();
    layer.RecalcExtent();
    // What was read is the layer's content, not an edit to save.
    layer.SetMustSave(mustSave);
    // Saving would put the moved coordinates into the file beside the .trn, and the next
    // application would move them again.
    layer.SetReadOnly(true);
    return 1;
}
