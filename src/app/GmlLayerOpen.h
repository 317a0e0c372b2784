#pragma once
// Opening GML (".gml") and CityGML (".xml") files as kernel GML layers with the
// default look, writing the projection file beside the data when the options
// ask for it and there is none (an existing one is never replaced): for a
// ".gml" file that declares EPSG 6697, before the layer opens; for a CityGML
// file, only when it names no system of its own. The layer goes into no legend
// group; a file of several feature types opens one layer each, in a legend
// group named after the file (FileLayerGroup.h). UI thread only.

#include <QString>

class TGIS_ViewerWnd;

// Both return the layer added to the viewer (the first, for a file of several),
// or null when the kernel could not open the file (the reason is shown;
// nothing is added).
class TGIS_Layer;
TGIS_Layer* OpenGMLLayer(TGIS_ViewerWnd& viewer, const QString& file);
TGIS_Layer* OpenCityGMLLayer(TGIS_ViewerWnd& viewer, const QString& file);
