#pragma once
// The write side of the shapefile storage for code page 932 sets: the records
// of ".shp", ".shx" and ".dbf" written straight from a layer's shapes, the
// bytes GDAL's shapefile driver writes for the same layer, without a GDAL
// feature and geometry per shape.
//
// GDAL still makes the set: it creates the empty files (headers, field
// descriptors, ".prj") and the writer fills them. Whatever the writer does not
// know to the byte it hands back (NotHandled), with GDAL's files as they were,
// and the caller writes the layer through GDAL instead: multipoints and measured
// shapes, logical fields, values wider than their field (GDAL widens the
// field), numbers that do not fit a 32-bit field, dates outside 1000-9999 and
// degenerate parts.

#include "kernel/GisLayerVector.h"

#include <QString>

#include <vector>

// One column of the ".dbf", in file order: where its values come from.
struct GisShapefileOutField {
    TGIS_FieldInfo Info; // the layer's field (type, decimals and slot)
};

enum class GisShapefileWrite { Done, Failed, NotHandled };

// The ".dbf" header's language driver byte (offset 29) for a code page: 0x13
// for 932 (Shift-JIS), the byte other programs read when there is no ".cpg";
// 0 for a code page that has none (UTF-8 and the rest).
quint8 GisDbfLanguageDriver(int codePage);
// Writes that byte into an existing ".dbf"; false when the file cannot be written.
bool GisSetDbfLanguageDriver(const QString& dbfPath, int codePage);

// Fills the empty set GDAL made at shpPath (its ".shx" and ".dbf" beside it,
// in any case) with the layer's shapes that are not deleted. Texts are written
// in code page 932, and the ".dbf" header says so (language driver 0x13);
// lossy is set when a character had no code there.
GisShapefileWrite GisWriteShapefileRecords(const QString& shpPath, const TGIS_LayerVector& layer,
                                           const std::vector<GisShapefileOutField>& fields, bool& lossy,
                                           QString* error);
