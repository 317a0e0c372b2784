/*
 * Turns the definition of a web tile or WMS layer into the XML service description that GDAL's WMS
 * driver opens as a raster. Both Open methods pass their own static ServiceDescription to one
 * shared routine, which reads the definition, builds the description, settles the caption and then
 * opens the result. An empty description means failure, with the reason in the error string.
 * Integer settings are clamped and text is escaped before it enters the XML.
 */
#include "kernel/GisLayerWebTiles.h"

#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerWMTS.h"

#include "platform/NetworkAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Half the width of the Web Mercator world, in metres.
constexpr double kMercatorHalf = 20037508.342789244;

// Keeps the XML well formed: the ampersand between request parameters in an address would
// otherwise start an entity.
QString xml(const QString& s)
{
    return s.toHtmlEscaped();
}

// Tries the keys in the order given. A key that is there but blank counts as absent, so with an
// empty Url= the value of ServerUrl is used.
QString keyValue(const TGIS_LayerDefinition& def, std::initializer_list<const char*> keys, const QString& fallback = {})
{
    for (const char* k : keys) {
        const QString key = QString::fromLatin1(k);
        if (def.Has(key) && !def.Value(key).trimmed().isEmpty())
            return def.Value(key).trimmed();
    }
    return fallback;
}

// Missing or non-numeric text gives the fallback, while a number outside lo to hi is pulled to the
// nearer end. For Timeout, abc gives 10 and 900 gives 300.
int intValue(const TGIS_LayerDefinition& def, const char* key, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = keyValue(def, {key}).toInt(&ok);
    return ok ? std::clamp(v, lo, hi) : fallback;
}

// Whatever is not true, yes or 1 counts as false, so a misspelt value turns the setting off.
bool trueValue(const QString& v)
{
    return v.compare(u"true", Qt::CaseInsensitive) == 0 || v == u"1" || v.compare(u"yes", Qt::CaseInsensitive) == 0;
}

// What every service description ends with: the tile cache, time limits, and
// blank tiles (not a failed drawing) for answers without an image.
QString commonTail(const TGIS_LayerDefinition& def, int bands)
{
    QString t = QStringLiteral("<BandsCount>%1</BandsCount>").arg(bands);
    // The cache element is written only when the folder exists or can be created; otherwise the
    // description is still produced, without a disk cache.
    const QString cache = GisWmtsTileCacheFolder();
    if (!cache.isEmpty() && QDir().mkpath(cache))
        t += QStringLiteral("<Cache><Path>%1</Path></Cache>").arg(xml(cache));
    t += QStringLiteral("<Timeout>%1</Timeout><MaxConnections>%2</MaxConnections>")
             .arg(intValue(def, "Timeout", 10, 1, 300))
             .arg(intValue(def, "MaxConnections", 6, 1, 32));
    t += QStringLiteral("<ZeroBlockHttpCodes>204,404</ZeroBlockHttpCodes>"
                        "<ZeroBlockOnServerException>true</ZeroBlockOnServerException>"
                        "<UnsafeSSL>false</UnsafeSSL>");
    return t;
}

bool checkAddress(const QString& address, QString* error)
{
    if (address.isEmpty()) {
        if (error)
            *error = QStringLiteral("サーバーのアドレス (Url=) が指定されていません");
        return false;
    }
    if (!platform::IsPermittedRemoteAddress(address)) {
        if (error)
            *error = platform::kHttpsRequiredMessage;
        return false;
    }
    return true;
}

// Reads the definition of a layer path, names the layer and opens the service.
template <typename Describe>
bool openService(TGIS_LayerPixel& layer, const QString& path, Describe describe,
                 const std::function<void(const QString&)>& setError, const std::function<bool(const QString&)>& open)
{
    QString error;
    const auto def = TGIS_LayerDefinition::FromPath(path, &error);
    if (!def) {
        setError(error);
        return false;
    }
    const QString description = describe(*def, &error);
    if (description.isEmpty()) {
        setError(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error));
        return false;
    }
    // A Caption in the definition replaces the one the layer has; without it an existing caption
    // stays, and only a layer with none gets the file name, so roads.v2.ttkwp becomes roads.v2. A
    // layer that then fails to open is already named.
    const QString caption = keyValue(*def, {"Caption"});
    if (!caption.isEmpty())
        layer.SetCaption(caption);
    else if (layer.Caption().isEmpty())
        layer.SetCaption(QFileInfo(path).completeBaseName());
    return open(description);
}

} // namespace

QString TGIS_LayerWebTiles::ServiceDescription(const TGIS_LayerDefinition& def, QString* error)
{
    QString url = keyValue(def, {"Url", "ServerUrl"});
    // GDAL's names of the tile numbers.
    for (const char* n : {"x", "y", "z"}) {
        const QString bare = QStringLiteral("{%1}").arg(QLatin1String(n));
        // The text {x} also occurs inside ${x}, so replacing it in an address already in GDAL's
        // form would give $${x}; the test for the dollar form prevents that.
        const QString dollar = QStringLiteral("${%1}").arg(QLatin1String(n));
        if (!url.contains(dollar))
            url.replace(bare, dollar);
    }
    // The address rule is tried on a copy with 0 in each placeholder, closer to a real request.
    // Doing this first makes a missing Url report the missing address, not missing tile numbers.
    QString probe = url;
    probe.replace(QStringLiteral("${x}"), QStringLiteral("0"))
        .replace(QStringLiteral("${y}"), QStringLiteral("0"))
        .replace(QStringLiteral("${z}"), QStringLiteral("0"));
    if (!checkAddress(probe, error))
        return QString();
    if (!url.contains(QStringLiteral("${x}")) || !url.contains(QStringLiteral("${y}")) ||
        !url.contains(QStringLiteral("${z}"))) {
        if (error)
            *error = QStringLiteral("タイルのアドレスに {x} {y} {z} がありません");
        return QString();
    }
    const bool tms = keyValue(def, {"Scheme"}).compare(u"TMS", Qt::CaseInsensitive) == 0;
    // The full raster size follows from these two: one tile at level 0 doubles per level, so the
    // defaults give 256 * 2^19 = 134217728 pixels a side.
    const int maxZoom = intValue(def, "MaxZoom", 19, 0, 24);
    const int tile = intValue(def, "TileSize", 256, 64, 1024);
    QString d = QStringLiteral("<GDAL_WMS><Service name=\"TMS\"><ServerUrl>%1</ServerUrl></Service>").arg(xml(url));
    // %1 and %2 each serve twice because the world is a square centred on 0: the upper left is
    // (-half, +half), the lower right (+half, -half).
    d += QStringLiteral("<DataWindow><UpperLeftX>%1</UpperLeftX><UpperLeftY>%2</UpperLeftY>"
                        "<LowerRightX>%2</LowerRightX><LowerRightY>%1</LowerRightY>"
                        "<TileLevel>%3</TileLevel><TileCountX>1</TileCountX><TileCountY>1</TileCountY>"
                        "<YOrigin>%4</YOrigin></DataWindow>")
             .arg(-kMercatorHalf, 0, 'f', 6)
             .arg(kMercatorHalf, 0, 'f', 6)
             .arg(maxZoom)
             .arg(tms ? QStringLiteral("bottom") : QStringLiteral("top"));
    d += QStringLiteral("<Projection>EPSG:3857</Projection><BlockSizeX>%1</BlockSizeX><BlockSizeY>%1</BlockSizeY>")
             .arg(tile);
    d += commonTail(def, 4) + QStringLiteral("</GDAL_WMS>");
    return d;
}

QString TGIS_LayerWMS::ServiceDescription(const TGIS_LayerDefinition& def, QString* error)
{
    const QString url = keyValue(def, {"Url", "ServerUrl"});
    if (!checkAddress(url, error))
        return QString();
    const QString version = keyValue(def, {"Version"}, QStringLiteral("1.1.1"));
    const QString crs = keyValue(def, {"CRS", "SRS"}, QStringLiteral("EPSG:3857"));
    double minX, minY, maxX, maxY;
    const QStringList box = keyValue(def, {"BBox", "Extent"}).split(u',', Qt::SkipEmptyParts);
    if (box.size() == 4) {
        bool ok[4];
        minX = box[0].trimmed().toDouble(&ok[0]);
        minY = box[1].trimmed().toDouble(&ok[1]);
        maxX = box[2].trimmed().toDouble(&ok[2]);
        maxY = box[3].trimmed().toDouble(&ok[3]);
        if (!(ok[0] && ok[1] && ok[2] && ok[3]) || !(maxX > minX) || !(maxY > minY)) {
            if (error)
                *error = QStringLiteral("BBox は minx,miny,maxx,maxy の数値で指定してください");
            return QString();
        }
    } else if (crs.compare(u"EPSG:4326", Qt::CaseInsensitive) == 0 || crs.compare(u"CRS:84", Qt::CaseInsensitive) == 0) {
        minX = -180, minY = -90, maxX = 180, maxY = 90;
    } else if (crs.compare(u"EPSG:3857", Qt::CaseInsensitive) == 0 || crs.compare(u"EPSG:900913", Qt::CaseInsensitive) == 0) {
        minX = minY = -kMercatorHalf;
        maxX = maxY = kMercatorHalf;
    } else {
        if (error)
            *error = QStringLiteral("%1 の範囲 (BBox=) が指定されていません").arg(crs);
        return QString();
    }
    // Full resolution: 2^28 pixels along the longer side (GDAL makes the overviews).
    const double longer = std::max(maxX - minX, maxY - minY);
    const double full = 268435456.0;
    // A box of 0,0,200,100 gives 268435456 by 134217728 pixels, which keeps the pixels square. The
    // floor of 1 covers a box so thin that its short side rounds to 0.
    const qint64 sizeX = std::max<qint64>(1, qint64(std::llround(full * (maxX - minX) / longer)));
    const qint64 sizeY = std::max<qint64>(1, qint64(std::llround(full * (maxY - minY) / longer)));
    const bool transparent = trueValue(keyValue(def, {"Transparent"}, QStringLiteral("True")));
    // A single arg call with several texts replaces all places in one pass. Chained calls would
    // search text already inserted, where an escape such as %20 in the address looks like a place
    // marker.
    QString d = QStringLiteral("<GDAL_WMS><Service name=\"WMS\"><Version>%1</Version><ServerUrl>%2</ServerUrl>")
                    .arg(xml(version), xml(url));
    // WMS 1.3 renamed the SRS request parameter to CRS, so the element follows the version.
    d += version.startsWith(u"1.3") ? QStringLiteral("<CRS>%1</CRS>").arg(xml(crs))
                                    : QStringLiteral("<SRS>%1</SRS>").arg(xml(crs));
    d += QStringLiteral("<ImageFormat>%1</ImageFormat><Transparent>%2</Transparent><Layers>%3</Layers>"
                        "<Styles>%4</Styles></Service>")
             .arg(xml(keyValue(def, {"ImageFormat", "Format"}, QStringLiteral("image/png"))),
                  transparent ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), xml(keyValue(def, {"Layers", "Layer"})),
                  xml(keyValue(def, {"Styles"})));
    // North is up: the upper left corner takes maxY, the lower right minY. Seventeen significant
    // digits carry each double over without loss.
    d += QStringLiteral("<DataWindow><UpperLeftX>%1</UpperLeftX><UpperLeftY>%2</UpperLeftY><LowerRightX>%3</LowerRightX>"
                        "<LowerRightY>%4</LowerRightY><SizeX>%5</SizeX><SizeY>%6</SizeY></DataWindow>")
             .arg(minX, 0, 'g', 17)
             .arg(maxY, 0, 'g', 17)
             .arg(maxX, 0, 'g', 17)
             .arg(minY, 0, 'g', 17)
             .arg(sizeX)
             .arg(sizeY);
    d += QStringLiteral("<Projection>%1</Projection><BlockSizeX>512</BlockSizeX><BlockSizeY>512</BlockSizeY>")
             .arg(xml(crs));
    d += commonTail(def, 4) + QStringLiteral("</GDAL_WMS>");
    return d;
}

bool TGIS_LayerWebTiles::Open()
{
    return openService(
        *this, Path(), &TGIS_LayerWebTiles::ServiceDescription, [this](const QString& e) { setLastError(e); },
        [this](const QString& d) { return openRasterSource(d, nullptr); });
}

// Differs from the tile layer's Open only in the description builder it passes.
bool TGIS_LayerWMS::Open()
{
    return openService(
        *this, Path(), &TGIS_LayerWMS::ServiceDescription, [this](const QString& e) { setLastError(e); },
        [this](const QString& d) { return openRasterSource(d, nullptr); });
}
