/*
 * Turns the shapes of a vector layer into VRX rows and saves them, alone or after the existing
 * content of a file. WriteVRXFile calls formatVrxLayer, which copies each selected shape into a
 * kernel-independent VrxSourceShape and feeds it to a VrxRowWriter, with a converter applied to
 * the points if the mode asks for one. All rows are formatted in memory before the target is
 * looked at, so a bad query or a point that does not convert leaves the file alone.
 */
#include "data/formats/VrxWriter.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "platform/SaveFile.h"
#include "shared/vrlatlon.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using exchange::XYZ;

namespace vrx {
namespace {

// Copies the geometry part by part, keeping Z. An unsupported shape type returns early with only
// its uid and the kind Other, leaving it to the row writer to decide what to do with it.
VrxSourceShape sourceOf(const TGIS_Shape& shape, const VrxWriteOptions& options)
{
    VrxSourceShape s;
    s.uid = shape.Uid();
    switch (shape.ShapeType()) {
    case TGIS_ShapeType::Point:
        s.kind = VrxSourceShape::Kind::Point;
        break;
    case TGIS_ShapeType::Arc:
        s.kind = VrxSourceShape::Kind::Line;
        break;
    case TGIS_ShapeType::Polygon:
        s.kind = VrxSourceShape::Kind::Polygon;
        break;
    case TGIS_ShapeType::MultiPatch:
        s.kind = VrxSourceShape::Kind::MultiPatch;
        break;
    default:
        s.kind = VrxSourceShape::Kind::Other;
        return s;
    }
    const int parts = shape.GetNumParts();
    for (int p = 0; p < parts; ++p) {
        QList<XYZ> part;
        const int n = shape.GetPartSize(p);
        part.reserve(n);
        for (int i = 0; i < n; ++i) {
            const TGIS_Point3D pt = shape.GetPoint3D(p, i);
            part.append({pt.X, pt.Y, pt.Z});
        }
        s.parts.append(std::move(part));
        if (s.kind == VrxSourceShape::Kind::Point)
            break; // only the first point is written
    }
    // The option holds either a cell name or a field name, depending on the point type, so it is
    // used as a field name only for text points.
    if (s.kind == VrxSourceShape::Kind::Point && options.pointType == VrxPointType::Text)
        s.fieldValue = shape.GetFieldAsText(options.cellNameOrFieldName);
    return s;
}

} // namespace

// An empty function means no conversion. The lambdas capture by value because the converter is
// used after this call has returned.
VrxPointConverter vrxPointConverter(int mode, int epsg, bool xyReverse)
{
    if (mode == 0)
        return {};
    if (mode == 1) {
        return [epsg, xyReverse](const XYZ& p) -> std::optional<XYZ> {
            // The projection call takes the northing first. With xyReverse a point holds the
            // easting in x, so (500000, 3900000) goes in as (3900000, 500000) and the answer is
            // swapped back to longitude, latitude.
            const TGIS_Point3D in = xyReverse ? TGIS_Point3D(p.y, p.x) : TGIS_Point3D(p.x, p.y);
            const auto ll = ProjectedToLatLon(epsg, in);
            if (!ll)
                return std::nullopt;
            // ll: X latitude, Y longitude.
            return xyReverse ? XYZ{ll->Y, ll->X, 0.0} : XYZ{ll->X, ll->Y, 0.0};
        };
    }
    // xyReverse has no effect in this direction: x is taken as the latitude and y as the
    // longitude.
    return [epsg](const XYZ& p) -> std::optional<XYZ> {
        const auto xy = LatLonToProjected(epsg, TGIS_Point3D(p.x, p.y));
        if (!xy)
            return std::nullopt;
        return XYZ{xy->X, xy->Y, 0.0};
    };
}

std::optional<QByteArray> formatVrxLayer(const TGIS_LayerVector& layer, const QString& query, int mode, int epsg,
                                         bool xyReverse, const VrxWriteOptions& options, QString* error)
{
    VrxWriteSettings settings;
    // Latitudes and longitudes need the digits that the option cannot give.
    settings.digits = mode == 1 ? 15 : parseVrxDigits(options.digits);
    settings.pointType = options.pointType;
    settings.cellNameOrFieldName = options.cellNameOrFieldName;
    VrxRowWriter writer(settings, layer.Name(), vrxPointConverter(mode, epsg, xyReverse));

    TGIS_LayerLoop loop = layer.Loop(GisWholeWorld(), query);
    if (!loop.IsValid()) {
        if (error)
            *error = loop.Error();
        return std::nullopt;
    }
    for (TGIS_Shape* shape : loop) {
        // The first shape that fails to convert discards the rows gathered so far, so a caller
        // never gets a partial layer.
        if (!writer.add(sourceOf(*shape, options))) {
            if (error)
                *error = QStringLiteral("座標を変換できません (EPSG:%1, UID %2)").arg(epsg).arg(shape->Uid());
            return std::nullopt;
        }
    }
    return writer.bytes();
}

int WriteVRXFile(const TGIS_LayerVector& layer, const QString& query, const QString& path, int mode, int epsg,
                 bool xyReverse, const VrxWriteOptions& options, VrxFileMode fileMode, QString* failure)
{
    // Builds the message and returns the failure code 1, so that each error path can be a single
    // return statement.
    auto fail = [failure](const QString& detail) {
        QString text = QStringLiteral("VRXの作成に失敗!");
        if (!detail.isEmpty())
            text += u'\r' + detail;
        if (failure)
            *failure = text;
        return 1;
    };

    QString error;
    const std::optional<QByteArray> rows = formatVrxLayer(layer, query, mode, epsg, xyReverse, options, &error);
    if (!rows)
        return fail(error);

    QByteArray content;
    // What a link at the name points to is not ours to copy into the new file:
    // refused, also when the link is made between this look and the open
    // (which does not follow one).
    const QString linkRefused = QStringLiteral("リンクになっているファイルには追加できません：%1").arg(path);
    if (fileMode == VrxFileMode::Append && QFileInfo(path).isSymLink())
        return fail(linkRefused);
    if (fileMode == VrxFileMode::Append && QFileInfo::exists(path)) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // With O_NOFOLLOW, open reports ELOOP when the name itself is a link, which is how a link
        // made after the check above gets the same message.
        if (fd < 0)
            return fail(errno == ELOOP ? linkRefused : QString::fromLocal8Bit(std::strerror(errno)));
        // A successful open hands the descriptor to this object, which closes it through
        // AutoCloseHandle. If open fails, the descriptor still belongs to this function and has to
        // be closed by hand.
        QFile existing;
        if (!existing.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return fail(existing.errorString());
        }
        content = existing.readAll();
        // readAll has no failure value of its own. Without this check, a read cut short would end
        // with the truncated content replacing the whole file.
        if (existing.error() != QFileDevice::NoError)
            return fail(existing.errorString());
    }
    content += *rows;

    // Written beside and renamed over the name: a link planted there is replaced, never written through.
    QString why;
    if (!platform::saveFileBytes(path, content, &why))
        return fail(why);
    return 0;
}

} // namespace vrx
