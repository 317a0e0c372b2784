#pragma once
// Web-map synchronisation without the browser: the scripts the window runs in
// the web map page, the macro lines a position picked on the page sends to
// the main map, and the pick mode (DISPLAY_GISPOINT_TO_GOOGLEMAP) that shows a
// point clicked on the main map on the web map. The window is TfrmGMSync
// (GMSyncFrm.h); the page interface is described in src/views/README.md.
//
// Every text put into a script goes in as a JSON literal, so quotes,
// backslashes and line separators in it stay text and never end the script's
// string. UI thread only.

#include "shared/ViewerEventBus.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct TGIS_Point;

// Numbers as the page interface writes them: the shortest text that reads back
// as the same double (139.767125 stays 139.767125).
QString WebMapNumber(double value);
// A text as a JavaScript string literal (JSON), line and paragraph separators
// replaced by blanks.
QString WebMapStringLiteral(const QString& text);

// "GotoLatLng(35.681236,139.767125);"
QString GotoLatLngScript(double latitude, double longitude);
// "codeAddress(\"...\")": the address trimmed, carriage returns and line feeds as blanks.
QString CodeAddressScript(const QString& address);
// "InitMap(key, latitude, longitude, zoom)": the start values that read as
// numbers go in as numbers, the key (and anything else) as a string.
QString InitMapScript(const QString& key, const QString& latitude, const QString& longitude, const QString& zoom);
// A script whose value is the array [LatValue, LngValue, AddressValue]: the .value
// of the page's input elements of those ids (compared without case), "" when missing.
QString ReadPageInputsScript();

// The macro lines for a position "latitude,longitude" from the page. Mode 0
// (latitude/longitude): "XYCLEAR", "XY@lon,lat". Mode 1 (plane): "XY@x,y" in
// the system of epsgText (0 when it is not a whole number). Nullopt when the
// text is not two numbers or the point cannot be converted.
std::optional<QStringList> WebMapPointCommands(const QString& latLonText, int mode, const QString& epsgText);
// Runs those lines through the view host's macro hook; false when nothing was sent.
bool SendWebMapPointToGIS(const QString& latLonText, int mode, const QString& epsgText);

// The latitude and longitude of a main-map point: mode 0 reads (X longitude,
// Y latitude); mode 1 converts from the system of epsgText.
std::optional<std::pair<double, double>> GisPointToLatLng(const TGIS_Point& point, int mode, const QString& epsgText);

// The browser this program embeds needs no emulation value: always true.
bool IsBrowserEmulationSet();
void SetBrowserEmulation();

// Mouse-down of the pick mode: a left click shows the point on the web map
// (GotoLatLng of the open window); any click ends the mode (SINGLE_SELECT).
void GMSyncMouseDown(ToolEvent& ev);
