/*
 * Answers the requests of a tile client from memory, with a generated capabilities document and
 * PNG tiles of one colour. WmtsHandler picks the answer by path, and both the REST and the KVP
 * branch end in TilePng, which paints with TileColor, so a test can work out the colour it should
 * see from the tile's numbers. MercatorTile and LatLonTile give the map extent under the same
 * numbering as the document. The address in `base` is read at each request for the generated
 * document, so it must be filled before the first one.
 */
#pragma once
// A generated web map tile service for tests, served by LocalWebServer:
//  - layer "roads" (title 道路): matrix set "webmercator" (EPSG:3857), tiles by REST template;
//  - layer "photo" (title 写真): the same matrix set, tiles by KVP GetTile only;
//  - layer "latlon" (title 緯度経度): matrix set "wgs84" (EPSG:4326, latitude first),
//    whose TopLeftCorner the document writes longitude first - the service
//    InvertAxis is for.
// Levels 0 to 2, 256-pixel PNG tiles of one colour, TileColor(matrix, row, column).

#include "support/LocalWebServer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <array>
#include <cmath>

namespace webtest {

// Each colour channel carries one index, so two different tiles never share a colour: matrix 1,
// row 0, column 1 gives (110, 20, 50). The largest indexes of the served levels, matrix 2, row 3
// and column 7, give 180, 110 and 230, within the limit of 255. The layer has no part in the
// colour.
inline QColor TileColor(int matrix, int row, int column)
{
    return QColor(40 + 70 * matrix, 20 + 30 * row, 20 + 30 * column);
}

// Half the side of the web mercator square in metres, pi times the earth radius 6378137.
inline constexpr double kMercatorHalf = 20037508.342789244;

// The map extent of a webmercator tile: minX, minY, maxX, maxY.
inline std::array<double, 4> MercatorTile(int matrix, int row, int column)
{
    // Level 0 is one tile over the whole square, and each level halves the side. Rows count down
    // from the top edge, so y1 is the upper edge: matrix 1, row 0, column 1 is the north-east
    // quarter, from (0, 0) to (kMercatorHalf, kMercatorHalf).
    const double size = 2 * kMercatorHalf / std::pow(2.0, matrix);
    const double x0 = -kMercatorHalf + column * size;
    const double y1 = kMercatorHalf - row * size;
    return {x0, y1 - size, x0 + size, y1};
}

// The same for a wgs84 tile, in degrees (X longitude).
inline std::array<double, 4> LatLonTile(int matrix, int row, int column)
{
    // Level 0 has two tiles of 180 degrees side by side. Matrix 1, row 1, column 2 has size 90 and
    // gives {0, -90, 90, 0}.
    const double size = 180.0 / std::pow(2.0, matrix);
    const double x0 = -180 + column * size;
    const double y1 = 90 - row * size;
    return {x0, y1 - size, x0 + size, y1};
}

inline QByteArray WmtsCapabilities(const QString& base)
{
    QString levelsMerc, levelsLatLon;
    for (int z = 0; z <= 2; ++z) {
        // Tiles along one side of the mercator square: 1, 2, 4.
        const int n = 1 << z;
        // WMTS takes a pixel as 0.28 mm, so at level 0 the denominator gives 559082264.03 *
        // 0.00028 = 156543.03 m per pixel, and 256 pixels span the 40075016.7 m of MercatorTile.
        // The 17 digits keep the double exact in the text. One arg(n) fills both places of %3.
        levelsMerc += QStringLiteral(
                          "<TileMatrix><ows:Identifier>%1</ows:Identifier><ScaleDenominator>%2</ScaleDenominator>"
                          "<TopLeftCorner>-20037508.342789244 20037508.342789244</TopLeftCorner>"
                          "<TileWidth>256</TileWidth><TileHeight>256</TileHeight>"
                          "<MatrixWidth>%3</MatrixWidth><MatrixHeight>%3</MatrixHeight></TileMatrix>")
                          .arg(z)
                          .arg(559082264.0287178 / n, 0, 'g', 17)
                          .arg(n);
        // Twice as wide as high, 4 by 2 tiles at level 1, so width and height need places of their
        // own. The denominator starts at half the mercator one, as a level 0 tile covers half the
        // equator here.
        levelsLatLon += QStringLiteral(
                            "<TileMatrix><ows:Identifier>%1</ows:Identifier><ScaleDenominator>%2</ScaleDenominator>"
                            "<TopLeftCorner>-180 90</TopLeftCorner>"
                            "<TileWidth>256</TileWidth><TileHeight>256</TileHeight>"
                            "<MatrixWidth>%3</MatrixWidth><MatrixHeight>%4</MatrixHeight></TileMatrix>")
                            .arg(z)
                            .arg(279541132.0143589 / n, 0, 'g', 17)
                            .arg(2 * n)
                            .arg(n);
    }
    const QString style = QStringLiteral("<Style isDefault=\"true\"><ows:Identifier>default</ows:Identifier></Style>");
    // The arg() with several strings fills all places in one pass, so a percent sign in the
    // address or the inserted XML is not taken for a place.
    const QString xml =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" xmlns:ows=\"http://www.opengis.net/ows/1.1\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.0.0\">\n"
            "<ows:OperationsMetadata>"
            "<ows:Operation name=\"GetCapabilities\"><ows:DCP><ows:HTTP><ows:Get xlink:href=\"%1/kvp?\">"
            "<ows:Constraint name=\"GetEncoding\"><ows:AllowedValues><ows:Value>KVP</ows:Value></ows:AllowedValues>"
            "</ows:Constraint></ows:Get></ows:HTTP></ows:DCP></ows:Operation>"
            "<ows:Operation name=\"GetTile\"><ows:DCP><ows:HTTP><ows:Get xlink:href=\"%1/kvp?\">"
            "<ows:Constraint name=\"GetEncoding\"><ows:AllowedValues><ows:Value>KVP</ows:Value></ows:AllowedValues>"
            "</ows:Constraint></ows:Get></ows:HTTP></ows:DCP></ows:Operation>"
            "</ows:OperationsMetadata>\n<Contents>\n"
            "<Layer><ows:Title>道路</ows:Title><ows:Identifier>roads</ows:Identifier>%2"
            "<Format>image/png</Format><TileMatrixSetLink><TileMatrixSet>webmercator</TileMatrixSet></TileMatrixSetLink>"
            "<ResourceURL format=\"image/png\" resourceType=\"tile\" "
            "template=\"%1/rest/roads/{TileMatrix}/{TileRow}/{TileCol}.png\"/></Layer>\n"
            "<Layer><ows:Title>写真</ows:Title><ows:Identifier>photo</ows:Identifier>%2"
            "<Format>image/png</Format><TileMatrixSetLink><TileMatrixSet>webmercator</TileMatrixSet></TileMatrixSetLink>"
            "</Layer>\n"
            "<Layer><ows:Title>緯度経度</ows:Title><ows:Identifier>latlon</ows:Identifier>%2"
            "<Format>image/png</Format><TileMatrixSetLink><TileMatrixSet>wgs84</TileMatrixSet></TileMatrixSetLink>"
            "<ResourceURL format=\"image/png\" resourceType=\"tile\" "
            "template=\"%1/rest/latlon/{TileMatrix}/{TileRow}/{TileCol}.png\"/></Layer>\n"
            "<TileMatrixSet><ows:Identifier>webmercator</ows:Identifier>"
            "<ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>%3</TileMatrixSet>\n"
            "<TileMatrixSet><ows:Identifier>wgs84</ows:Identifier>"
            "<ows:SupportedCRS>urn:ogc:def:crs:EPSG::4326</ows:SupportedCRS>%4</TileMatrixSet>\n"
            "</Contents>\n</Capabilities>\n")
            .arg(base, style, levelsMerc, levelsLatLon);
    return xml.toUtf8();
}

inline QByteArray TilePng(int matrix, int row, int column)
{
    // A format without alpha and a lossless PNG, so the decoded tile has exactly the colour of
    // TileColor.
    QImage img(256, 256, QImage::Format_RGB32);
    img.fill(TileColor(matrix, row, column));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return png;
}

// The handler of the service; `base` is filled once the server knows its port.
inline Handler WmtsHandler(std::shared_ptr<QString> base, std::shared_ptr<QByteArray> capsOverride = nullptr)
{
    // The captured pointers keep both texts alive as long as the handler. Their contents are read
    // at each request, so a test may change the override in between; a null or empty override
    // gives the generated document.
    return [base, capsOverride](const Request& r) -> Response {
        if (r.path == u"/caps.xml")
            return {200, "application/xml", capsOverride && !capsOverride->isEmpty() ? *capsOverride : WmtsCapabilities(*base)};
        if (r.path.startsWith(u"/rest/")) {
            // The leading slash makes the first part empty, hence six parts:
            // "/rest/roads/1/0/1.png" gives tile (1, 0, 1). The layer name is not looked at, and a
            // path with another number of parts falls through to the 404.
            const QStringList p = r.path.split(u'/'); // "", rest, layer, m, r, c.png
            if (p.size() == 6)
                return {200, "image/png", TilePng(p[3].toInt(), p[4].toInt(), p[5].section(u'.', 0, 0).toInt())};
        }
        if (r.path == u"/kvp") {
            // Parameter names match in any case and the first match wins. A missing one gives an
            // empty string, which toInt() turns into 0.
            const auto value = [&r](const char* key) {
                for (const auto& item : r.query.queryItems())
                    if (item.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
                        return item.second;
                return QString();
            };
            if (value("REQUEST").compare(u"GetTile", Qt::CaseInsensitive) == 0)
                return {200, "image/png", TilePng(value("TILEMATRIX").toInt(), value("TILEROW").toInt(), value("TILECOL").toInt())};
        }
        return {404, "text/plain", "not here"};
    };
}

} // namespace webtest
