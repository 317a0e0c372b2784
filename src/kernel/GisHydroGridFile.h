#pragma once
// Elevation grids for the hydrology tools read from raster files.

#include "kernel/GisHydrology.h"

#include <QString>

// Band 1 of the raster file as a grid, its extent from the file's
// georeference (north-up; an image without one is one unit per cell from (0, 0))
// and its no-data value when the band has one. False with a Japanese message
// when the file does not read.
bool GisReadHydroGrid(const QString& path, TGIS_HydroGrid& grid, QString& error);
