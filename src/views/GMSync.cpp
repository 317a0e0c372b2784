/*
 * Builds the scripts for the web map page and converts positions between the page and the main
 * map. WebMapPointCommands turns page text into macro lines, which SendWebMapPointToGIS runs;
 * GisPointToLatLng goes the other way for GMSyncMouseDown. The functions hold no state of their
 * own: the coordinate mode and EPSG text come in as arguments, and the pick mode lives in
 * brevant_setting.
 */
#include "views/GMSync.h"

#include "shared/brevant_header.h"
#include "shared/vrlatlon.h"
#include "views/GMSyncFrm.h"
#include "views/ViewHost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace {

int epsgOf(const QString& text)
{
    bool ok = false;
    const int code = text.trimmed().toInt(&ok);
    return ok ? code : 0;
}

QString numberOrString(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? WebMapNumber(v) : WebMapStringLiteral(text);
}

} // namespace

QString WebMapNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString WebMapStringLiteral(const QString& text)
{
    QString t = text;
    t.replace(QChar(0x2028), u' ');
    t.replace(QChar(0x2029), u' ');
    // The text is wrapped in a one-element array and the brackets are cut off again: a"b becomes
    // ["a\"b"] and then "a\"b", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{t}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2)); // without the brackets
}

QString GotoLatLngScript(double latitude, double longitude)
{
    return QStringLiteral("GotoLatLng(%1,%2);").arg(WebMapNumber(latitude), WebMapNumber(longitude));
}

QString CodeAddressScript(const QString& address)
{
    QString a = address.trimmed();
    a.replace(u'\r', u' ');
    a.replace(u'\n', u' ');
    return QStringLiteral("codeAddress(%1)").arg(WebMapStringLiteral(a));
}

QString InitMapScript(const QString& key, const QString& latitude, const QString& longitude, const QString& zoom)
{
    return QStringLiteral("InitMap(%1,%2,%3,%4)")
        .arg(WebMapStringLiteral(key), numberOrString(latitude), numberOrString(longitude), numberOrString(zoom));
}

QString ReadPageInputsScript()
{
    return QStringLiteral(
        "(function(){var ids=['latvalue','lngvalue','addressvalue'],out=['','',''];"
        "var list=document.getElementsByTagName('input');"
        "for(var k=0;k<ids.length;k++){for(var i=0;i<list.length;i++){"
        "if(String(list[i].id||'').toLowerCase()===ids[k]){out[k]=String(list[i].value);break;}}}"
        "return out;})()");
}

std::optional<QStringList> WebMapPointCommands(const QString& latLonText, int mode, const QString& epsgText)
{
    // value() yields an empty string past the end, so "35.6" alone fails on the longitude; fields
    // after the second are ignored.
    const QStringList f = latLonText.split(u',');
    bool okLat = false, okLng = false;
    const double lat = f.value(0).trimmed().toDouble(&okLat);
    const double lng = f.value(1).trimmed().toDouble(&okLng);
    if (!okLat || !okLng)
        return std::nullopt;
    if (mode == 0)
        return QStringList{QStringLiteral("XYCLEAR"),
                           QStringLiteral("XY@%1,%2").arg(WebMapNumber(lng), WebMapNumber(lat))};
    // The latitude goes in as the first coordinate, unlike the XY line above.
    const auto p = LatLonToProjected(epsgOf(epsgText), TGIS_Point3D(lat, lng));
    if (!p)
        return std::nullopt;
    return QStringList{QStringLiteral("XY@%1,%2").arg(WebMapNumber(p->X), WebMapNumber(p->Y))};
}

bool SendWebMapPointToGIS(const QString& latLonText, int mode, const QString& epsgText)
{
    const auto lines = WebMapPointCommands(latLonText, mode, epsgText);
    if (!lines)
        return false;
    for (const QString& line : *lines)
        ExecuteViewMacroCommand(line);
    return true;
}

std::optional<std::pair<double, double>> GisPointToLatLng(const TGIS_Point& point, int mode, const QString& epsgText)
{
    if (mode == 0)
        return std::make_pair(point.Y, point.X);
    // The conversion takes the northing first.
    const auto p = ProjectedToLatLon(epsgOf(epsgText), TGIS_Point3D(point.Y, point.X));
    // Nullopt here makes GMSyncMouseDown leave the web map where it is.
    if (!p)
        return std::nullopt;
    return std::make_pair(p->X, p->Y);
}

bool IsBrowserEmulationSet()
{
    return true;
}

void SetBrowserEmulation() {}

void GMSyncMouseDown(ToolEvent& ev)
{
    if (ev.button == Qt::LeftButton && frmGMSync) {
        if (const auto ll = GisPointToLatLng(ev.mapPoint, frmGMSync->CoordinateMode(), frmGMSync->EpsgText()))
            frmGMSync->GotoLatLng(ll->first, ll->second);
    }
    // Runs even when the button was not the left one or the conversion failed, so each pick has to
    // be started anew.
    brevant_setting.CURRENT_mode = brevant_mode::SINGLE_SELECT;
}
