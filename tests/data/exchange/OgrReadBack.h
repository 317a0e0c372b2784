#pragma once
// Exported files read back by GDAL's own readers in this process (the C API,
// as other programs read them), without starting a GDAL program per file: the
// feature counts, a listing in ogrinfo's words and the EPSG codes of a
// coordinate system.
#include <QFile>
#include <QString>
#include <QStringList>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace ogrreadback {

class Dataset {
public:
    explicit Dataset(const QString& path)
    {
        GDALAllRegister();
        m_ds = GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr,
                          nullptr);
    }
    ~Dataset()
    {
        if (m_ds)
            GDALClose(m_ds);
    }
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    int LayerCount() const { return m_ds ? GDALDatasetGetLayerCount(m_ds) : 0; }
    OGRLayerH Layer(int i) const { return m_ds ? GDALDatasetGetLayer(m_ds, i) : nullptr; }

private:
    GDALDatasetH m_ds = nullptr;
};

// The features of every layer of the file, as ogrinfo -so counts them; -1
// when GDAL cannot open it.
inline int FeatureCount(const QString& path)
{
    Dataset ds(path);
    if (ds.LayerCount() == 0)
        return -1;
    int total = 0;
    for (int i = 0; i < ds.LayerCount(); ++i)
        total += int(OGR_L_GetFeatureCount(ds.Layer(i), TRUE));
    return total;
}

// What ogrinfo -al says of the file: per layer its name, coordinate system and
// feature count, per feature the fields that are set ("name (Type) = value")
// and the geometry as WKT. Empty when GDAL cannot open it.
inline QString Listing(const QString& path)
{
    Dataset ds(path);
    QString out;
    for (int i = 0; i < ds.LayerCount(); ++i) {
        OGRLayerH layer = ds.Layer(i);
        out += QStringLiteral("Layer name: %1\n").arg(QString::fromUtf8(OGR_L_GetName(layer)));
        if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer))
            out += QStringLiteral("Layer SRS: %1\n").arg(QString::fromUtf8(OSRGetName(srs)));
        out += QStringLiteral("Feature Count: %1\n").arg(OGR_L_GetFeatureCount(layer, TRUE));
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
            out += QStringLiteral("OGRFeature(%1):%2\n").arg(QString::fromUtf8(OGR_L_GetName(layer))).arg(OGR_F_GetFID(f));
            for (int k = 0; k < OGR_FD_GetFieldCount(defn); ++k) {
                if (!OGR_F_IsFieldSet(f, k))
                    continue;
                OGRFieldDefnH field = OGR_FD_GetFieldDefn(defn, k);
                const QString value = OGR_F_IsFieldNull(f, k) ? QStringLiteral("(null)")
                                                              : QString::fromUtf8(OGR_F_GetFieldAsString(f, k));
                out += QStringLiteral("  %1 (%2) = %3\n")
                           .arg(QString::fromUtf8(OGR_Fld_GetNameRef(field)),
                                QString::fromUtf8(OGR_GetFieldTypeName(OGR_Fld_GetType(field))), value);
            }
            if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
                char* wkt = nullptr;
                if (OGR_G_ExportToIsoWkt(g, &wkt) == OGRERR_NONE)
                    out += QStringLiteral("  %1\n").arg(QString::fromUtf8(wkt));
                CPLFree(wkt);
            }
            OGR_F_Destroy(f);
        }
    }
    return out;
}

// The EPSG codes GDAL finds for a coordinate system ("EPSG:6677"), best
// matches only, as gdalsrsinfo -e lists them: of a .prj file, or of the first
// layer of any other file.
inline QStringList EpsgMatches(const QString& path)
{
    OGRSpatialReferenceH srs = nullptr;
    if (path.endsWith(QStringLiteral(".prj"), Qt::CaseInsensitive)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        srs = OSRNewSpatialReference(nullptr);
        if (OSRSetFromUserInput(srs, f.readAll().trimmed().constData()) != OGRERR_NONE) {
            OSRDestroySpatialReference(srs);
            return {};
        }
    } else {
        Dataset ds(path);
        OGRSpatialReferenceH layerSrs = ds.LayerCount() > 0 ? OGR_L_GetSpatialRef(ds.Layer(0)) : nullptr;
        if (!layerSrs)
            return {};
        srs = OSRClone(layerSrs);
    }
    QStringList out;
    int count = 0;
    int* confidence = nullptr;
    OGRSpatialReferenceH* matches = OSRFindMatches(srs, nullptr, &count, &confidence);
    for (int i = 0; i < count; ++i) {
        const char* authority = OSRGetAuthorityName(matches[i], nullptr);
        const char* code = OSRGetAuthorityCode(matches[i], nullptr);
        if (confidence[i] == confidence[0] && authority && code)
            out << QStringLiteral("%1:%2").arg(QString::fromUtf8(authority), QString::fromUtf8(code));
    }
    OSRFreeSRSArray(matches);
    CPLFree(confidence);
    OSRDestroySpatialReference(srs);
    return out;
}

} // namespace ogrreadback
