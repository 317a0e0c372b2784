#include "kernel/GisImageFile.h"

#include "kernel/GisGdal_p.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

bool GisRasterFileSize(const QString& path, int& width, int& height)
{
    GisGdalErrorScope scope;
    const QByteArray p = QFile::encodeName(path);
    GisGdalDataset ds(GDALOpenEx(p.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
    if (!ds)
        return false;
    width = GDALGetRasterXSize(ds.get());
    height = GDALGetRasterYSize(ds.get());
    return width > 0 && height > 0;
}

bool GisWriteTiffImage(const QImage& image, const QString& path, QString* error,
                       const std::array<double, 6>* geoTransform, const QString& wkt)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("empty image"));
    GisGdalInit();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (!driver)
        return fail(QStringLiteral("GDAL has no GTiff driver"));

    const bool alpha = image.hasAlphaChannel();
    const QImage rgb = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const int w = rgb.width();
    const int h = rgb.height();
    const int bands = alpha ? 4 : 3;

    // GDAL writes into the very file SaveFile made (exclusively, beside the
    // name) through its open descriptor: no name is opened a second time, so
    // nothing planted at a hidden name in a shared folder is ever written, and
    // a link at the target is replaced, never written through.
    platform::SaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    const QByteArray tempName = "/proc/self/fd/" + QByteArray::number(out.handle());
    GisGdalErrorScope scope;
    {
        // Set at creation: set afterwards, the alpha band would go to a ".aux.xml" beside the file.
        char* options[] = {const_cast<char*>("INTERLEAVE=PIXEL"), const_cast<char*>("PHOTOMETRIC=RGB"),
                           const_cast<char*>(alpha ? "ALPHA=YES" : nullptr), nullptr};
        GisGdalDataset ds(GDALCreate(driver, tempName.constData(), w, h, bands, GDT_Byte, options));
        if (!ds) {
            out.cancelWriting();
            return fail(scope.FirstError());
        }
        if (geoTransform) {
            double g[6];
            std::copy(geoTransform->begin(), geoTransform->end(), g);
            GDALSetGeoTransform(ds.get(), g);
            if (!wkt.isEmpty())
                GDALSetProjection(ds.get(), wkt.toUtf8().constData());
        }
        std::vector<int> bandMap(static_cast<size_t>(bands));
        for (int b = 0; b < bands; ++b)
            bandMap[size_t(b)] = b + 1;
        // Rows of a QImage are padded to 4 bytes: the line spacing says so.
        const CPLErr err = GDALDatasetRasterIO(ds.get(), GF_Write, 0, 0, w, h, const_cast<uchar*>(rgb.constBits()),
                                               w, h, GDT_Byte, bands, bandMap.data(), bands, int(rgb.bytesPerLine()),
                                               1);
        if (err != CE_None) {
            ds.reset();
            out.cancelWriting();
            return fail(scope.FirstError());
        }
    }
    if (scope.HasErrors()) {
        out.cancelWriting();
        return fail(scope.FirstError());
    }
    // Synced, renamed over the name, folder synced.
    if (!out.commit())
        return fail(out.errorString());
    return true;
}
