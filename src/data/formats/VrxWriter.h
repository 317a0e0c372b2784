#pragma once
// Writing the shapes of one vector layer as VRX rows, optionally converting every
// point between a projected system and WGS84 latitude/longitude on the way.
//
// The file is written whole to a temporary name and renamed into place, so a
// failed write leaves the previous file as it was.
//
// Threading: UI thread (it reads a layer).

#include "data/formats/VrxFormat.h"

#include <QByteArray>
#include <QString>

#include <optional>

class TGIS_LayerVector;

namespace vrx {

// The options of the writer (read from the settings by the caller).
struct VrxWriteOptions {
    QString digits = QStringLiteral("3"); // editVrxKetasu
    VrxPointType pointType = VrxPointType::Cell; // radiogrpVrxExportPointType
    QString cellNameOrFieldName;                 // editVrxCellnameOrFieldName
};

enum class VrxFileMode {
    Append,  // after what the file holds (the export dialog writes several layers into one file)
    Replace, // the file holds only this layer's rows afterwards (EXPORT_VRX)
};

// The converter WriteVRXFile uses for a conversion mode: none for 0; for 1
// projected (EPSG) -> latitude/longitude, the shape's X read as the northing, or
// with xyReverse as the easting (the row then puts the longitude first); for any
// other mode latitude/longitude -> projected. Z becomes 0 whenever it converts.
VrxPointConverter vrxPointConverter(int mode, int epsg, bool xyReverse);

// WriteVRXFile: the layer's shapes that the query selects (empty: all), in the
// layer's order. 0 on success; 1 when the file cannot be written, the query is
// not valid or a point does not convert, with the text of the error box the
// caller shows in failure: "VRXの作成に失敗!", then a CR and why.
int WriteVRXFile(const TGIS_LayerVector& layer, const QString& query, const QString& path, int mode, int epsg,
                 bool xyReverse, const VrxWriteOptions& options, VrxFileMode fileMode = VrxFileMode::Append,
                 QString* failure = nullptr);

// The same without any message box: the bytes the file would hold after the
// write, or an empty result with `error` set.
std::optional<QByteArray> formatVrxLayer(const TGIS_LayerVector& layer, const QString& query, int mode, int epsg,
                                         bool xyReverse, const VrxWriteOptions& options, QString* error = nullptr);

} // namespace vrx
