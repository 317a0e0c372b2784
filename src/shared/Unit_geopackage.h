#pragma once
// Opening every layer of a GeoPackage as a kernel GeoPackage layer, in the
// kernel's order, into no legend group. UI thread only.

#include <QString>

class TGIS_ViewerWnd;

// 0 when every available layer was opened (also when there is none); -1 when
// the file does not exist or cannot be read (nothing is created), -2 when a
// layer could not be opened (the layers before it stay; the reason is shown).
int OpenGeoPackageAsLayers(TGIS_ViewerWnd& viewer, const QString& geoPackageFile);
