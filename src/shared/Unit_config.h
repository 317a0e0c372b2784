#pragma once
// Loading a layer's configuration (style) file into the layer, and saving a
// layer's parameter list to a file, for the macro commands. UI thread only.

#include <QString>

class TGIS_Layer;
class TGIS_ViewerWnd;

// Makes the file the layer's configuration file, switches its use on and opens
// the layer again so that it reads the file. A failure shows
// "読み込みできませんでした"; false then.
bool LoadLayerConfig(TGIS_Layer& layer, const QString& configFile);
// Writes the parameter list of the viewer's layer of that name to the file.
// A failure (also an unknown layer) shows "書き込みできませんでした"; false then.
bool SaveLayerConfig(const QString& file, TGIS_ViewerWnd& viewer, const QString& layerName);
