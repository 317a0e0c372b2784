/*
 * Turns the GPS tags of photographs into point shapes in a map layer. RunCreatePointFromPicture
 * validates the request, settles one EPSG code and reads the positions before CreatePicturePoints
 * touches the map, so an early stop leaves the layers as they were. That code decides the path of
 * a position: 0 keeps plain degrees, a positive one also projects them. The zone list and its
 * parser form a pair: ZoneEpsgCode takes apart the text FillPlaneZoneList builds, so their
 * separators have to change together. Messages collect in the outcome, and the layer is saved
 * after each photograph.
 */
#include "tools/derive/CreatePointFromPictureLogic.h"

#include "data/layers/NewLayer.h"
#include "data/users/UserAuth.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisMap.h"
#include "shared/brevantLibMap.h"
#include "shared/vrlatlon.h"

#include <exiv2/exiv2.hpp>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace {

const QString kGroup = QStringLiteral("GPSPicture");
const QString kNoCreateRight = QStringLiteral("このレイヤーに図形を作成する権限がありません");
const QChar kIdeographicSpace(0x3000);

// One plane rectangular zone with its EPSG code in each datum. A code of 0 makes FillPlaneZoneList
// leave the zone out, so mode 3 lists 18 zones and modes 1 and 2 list 19.
struct Zone {
    int number;
    int jgd2000, jgd2011, tokyo; // tokyo 0: none
    const char* area;
};

const Zone kZones[] = {
    {1, 2443, 6669, 30161, "長崎県,鹿児島県の一部"},
    {2, 2444, 6670, 30162, "福岡県,佐賀県,熊本県,大分県,宮崎県,鹿児島県の一部"},
    {3, 2445, 6671, 30163, "山口県,島根県,広島県"},
    {4, 2446, 6672, 30164, "香川県,愛媛県,徳島県,高知県"},
    {5, 2447, 6673, 30165, "兵庫県,鳥取県,岡山県"},
    {6, 2448, 6674, 30166, "京都府,大阪府,福井県,滋賀県,三重県,奈良県,和歌山県"},
    {7, 2449, 6675, 30167, "石川県,富山県,岐阜県,愛知県"},
    {8, 2450, 6676, 30168, "新潟県,長野県,山梨県,静岡県"},
    {9, 2451, 6677, 30169, "東京都の一部,福島県,栃木県,茨城県,埼玉県,千葉県,群馬県,神奈川県"},
    {10, 2452, 6678, 30170, "青森県,秋田県,山形県,岩手県,宮城県"},
    {11, 2453, 6679, 30171, "北海道の一部"},
    {12, 2454, 6680, 30172, "北海道の一部"},
    {13, 2455, 6681, 30173, "北海道の一部"},
    {14, 2456, 6682, 30174, "東京都の一部"},
    {15, 2457, 6683, 30175, "沖縄県の一部"},
    {16, 2458, 6684, 30176, "沖縄県の一部"},
    {17, 2459, 6685, 30177, "沖縄県の一部"},
    {18, 2460, 6686, 30178, "東京都の一部"},
    {19, 2461, 6687, 0, "東京都の一部"},
};

struct FieldSpec {
    const char* name;
    TGIS_FieldType type;
    int width;
    int decimals;
};

// Fields are added in this order. The names must stay equal to those in the SetField calls of
// CreatePicturePoints.
const FieldSpec kFields[] = {
    {"LATITUDE", TGIS_FieldType::Float, 10, 4},  {"LONGITUDE", TGIS_FieldType::Float, 10, 4},
    {"FILENAME", TGIS_FieldType::String, 255, 0}, {"EPSG", TGIS_FieldType::Number, 5, 0},
    {"_X", TGIS_FieldType::Float, 10, 4},         {"_Y", TGIS_FieldType::Float, 10, 4},
    {"_Z", TGIS_FieldType::Float, 10, 4},         {"_UPDATE", TGIS_FieldType::String, 20, 0},
};

// d + m/60 + s/3600 from three rationals; null on a zero denominator or a missing element.
std::optional<double> degrees(const Exiv2::ExifData& data, const char* key)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    // Fewer than three elements would make toRational read past the value, so such a tag counts as
    // missing.
    if (it == data.end() || it->count() < 3)
        return std::nullopt;
    double parts[3];
    for (long i = 0; i < 3; ++i) {
        const Exiv2::Rational r = it->toRational(i);
        if (r.second == 0)
            return std::nullopt;
        parts[i] = double(r.first) / double(r.second);
    }
    // For example 35/1, 30/1, 36/1 gives 35 + 0.5 + 0.01 = 35.51 degrees. The sign is not known
    // here; ReadExifLatLon applies it from the reference tag.
    const double v = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// A missing tag gives a null string, which matches neither "S" nor "W", so the coordinate then
// stays positive. Trimming and upper case let "s " count as "S".
QString reference(const Exiv2::ExifData& data, const char* key)
{
    const auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() ? QString() : QString::fromStdString(it->toString()).trimmed().toUpper();
}

struct ExivQuiet {
    ExivQuiet() { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); }
};

} // namespace

TExifLatLon ReadExifLatLon(const QString& path)
{
    // A function-level static, so the exiv2 log is muted once, on the first call, and stays muted
    // for the process.
    static const ExivQuiet quiet;
    TExifLatLon out;
    QFile probe(path);
    if (!QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly))
        return out;
    probe.close();
    // Set before exiv2 parses anything: a readable file without usable metadata is opened but
    // unlocated, and only an unreadable one makes CollectPicturePositions abort.
    out.Opened = true;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        if (!image.get())
            return out;
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        auto lat = degrees(data, "Exif.GPSInfo.GPSLatitude");
        auto lon = degrees(data, "Exif.GPSInfo.GPSLongitude");
        if (lat && reference(data, "Exif.GPSInfo.GPSLatitudeRef") == u"S")
            *lat = -*lat;
        if (lon && reference(data, "Exif.GPSInfo.GPSLongitudeRef") == u"W")
            *lon = -*lon;
        // Latitude and longitude are checked apart, so one may be set while the other stays null;
        // Located() asks for both.
        if (lat && std::abs(*lat) <= 90.0)
            out.Latitude = lat;
        if (lon && std::abs(*lon) <= 180.0)
            out.Longitude = lon;
    } catch (const std::exception&) {
        // Not an image exiv2 knows, or damaged metadata: no position.
    }
    return out;
}

QStringList FillPlaneZoneList(int mode)
{
    QStringList items;
    for (const Zone& z : kZones) {
        // A mode outside 1 to 3 gives code 0 for every zone and therefore an empty list.
        const int code = mode == 1 ? z.jgd2000 : mode == 2 ? z.jgd2011 : mode == 3 ? z.tokyo : 0;
        if (code <= 0)
            continue;
        const QString codeText = QString::number(code);
        // A four-digit code is followed by two ideographic spaces, a five-digit one by an
        // ideographic and an ordinary space. ZoneEpsgCode copes with both forms.
        const QString after = codeText.size() == 4 ? QString(2, kIdeographicSpace) : QString(kIdeographicSpace) + u' ';
        items << QStringLiteral("%1").arg(z.number, 2) + QString(2, kIdeographicSpace) + codeText + after +
                     QString::fromUtf8(z.area);
    }
    return items;
}

// Reduces the separators of a list item to colons and takes the second part. Zone 9 in mode 1
// starts with an ordinary space, then "9", two wide spaces, "2451", two wide spaces and the area;
// this becomes "9:2451:" plus the area and yields "2451".
QString ZoneEpsgCode(const QString& itemText)
{
    if (itemText.isEmpty())
        return QString();
    QString t = itemText;
    // Must come first: it drops the padding before a one-digit zone number and the ordinary space
    // after a five-digit code, leaving wide spaces as the sole separators.
    t.remove(u' ');
    t.replace(QString(2, kIdeographicSpace), QString(kIdeographicSpace));
    t.replace(kIdeographicSpace, u':');
    return t.section(u':', 1, 1);
}

bool EnsurePictureFields(TGIS_LayerVector& layer)
{
    for (const FieldSpec& f : kFields) {
        const QString name = QString::fromLatin1(f.name);
        // A field already there is kept as it is, whatever its type or width, which makes repeated
        // runs on one layer possible.
        if (layer.FindField(name) >= 0)
            continue;
        if (layer.AddField(name, f.type, f.width, f.decimals) < 0)
            return false;
    }
    return true;
}

// All or nothing: the first unreadable file sets the error and returns an empty list. The caller
// must test the error text, because an empty list also results from no files.
std::vector<TPicturePosition> CollectPicturePositions(const QStringList& files, int epsg, QString* error)
{
    std::vector<TPicturePosition> out;
    for (const QString& file : files) {
        const TExifLatLon ll = ReadExifLatLon(file);
        if (!ll.Opened) {
            if (error)
                *error = file + QStringLiteral("の読み込み時にエラーが発生");
            return {};
        }
        TPicturePosition p;
        p.EPSG = epsg;
        p.FileName = QFileInfo(file).fileName();
        if (ll.Located()) {
            p.Located = true;
            p.Latitude = *ll.Latitude;
            p.Longitude = *ll.Longitude;
            if (epsg > 0) {
                // The argument carries latitude in X and longitude in Y, the reverse of the order
                // used for the marker in CreatePicturePoints.
                const auto projected = LatLonToProjected(epsg, TGIS_Point3D(p.Latitude, p.Longitude));
                if (projected)
                    p.Projected = TGIS_Point3D(projected->X, projected->Y, 0.0);
                else
                    p.Located = false; // outside what the system can take
            }
        }
        out.push_back(p);
    }
    return out;
}

// Finds or creates the layer, completes its fields, then adds one shape per located position. It
// does not check rights or the EPSG code itself; RunCreatePointFromPicture does so beforehand.
TPicturePointsOutcome CreatePicturePoints(TGIS_Map& map, int mode, const QString& layerName,
                                          const std::vector<TPicturePosition>& positions,
                                          const std::function<QString()>& newLayerFolder)
{
    TPicturePointsOutcome o;
    TGIS_LayerVector* layer = nullptr;
    if (FindVectorLayer(layer, map, layerName) < 0 || !layer) {
        // The folder is asked for only when the layer is missing. A missing callback counts like a
        // declined choice.
        const QString folder = newLayerFolder ? newLayerFolder() : QString();
        if (folder.isEmpty()) {
            o.Warn(QStringLiteral("作成するのをやめて中断しました"));
            return o;
        }
        QString message;
        auto made = CreateSQLiteLayer(folder, map.Extent(), layerName, QString(), TGIS_DimensionType::XYZ,
                                      TGIS_ShapeType::Point, layerName, {}, {}, &message);
        if (!made) {
            if (!message.isEmpty())
                o.Fail(message);
            o.Fail(QStringLiteral("レイヤーを作成できませんでした: %1").arg(layerName));
            return o;
        }
        if (!message.isEmpty())
            o.Warn(message);
        // The map takes the layer over here; from now on this function only borrows the pointer,
        // also through the outcome.
        layer = static_cast<TGIS_LayerVector*>(map.Add(std::move(made)));
    }
    o.Layer = layer;
    if (!EnsurePictureFields(*layer)) {
        o.Fail(QStringLiteral("レイヤーに項目を追加できませんでした: %1").arg(layerName));
        return o;
    }
    TGIS_HierarchyManager& h = map.Hierarchy();
    if (!h.FindGroup(kGroup)) {
        if (TGIS_HierarchyGroup* g = h.CreateGroup(kGroup))
            g->AddLayer(layer->Name());
    }
    // Saved after each photograph, located or not: what was placed stays placed.
    auto save = [&] {
        // The extent is recalculated before saving so that it covers the shape just added.
        layer->RecalcExtent();
        if (layer->SaveAll())
            return true;
        o.Fail(QStringLiteral("レイヤーを保存できませんでした: %1\n%2").arg(layer->Name(), layer->LastError()));
        return false;
    };
    // Without positions the loop below never reaches its own save, and newly added fields would
    // stay unsaved.
    if (positions.empty())
        save(); // the fields added
    for (const TPicturePosition& p : positions) {
        if (!p.Located) {
            o.Unlocated << p.FileName;
            if (!save())
                break;
            continue;
        }
        TGIS_Shape* shp = layer->CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        if (!shp)
            break;
        shp->Lock();
        shp->AddPart();
        // Mode 0 places 35.5 N, 139.7 E at X 139.7, Y 35.5; the other modes use the projected
        // pair.
        shp->AddPoint3D(mode == 0 ? TGIS_Point3D(p.Longitude, p.Latitude, 0.0)
                                  : TGIS_Point3D(p.Projected.X, p.Projected.Y, 0.0));
        TGIS_ParamsSectionVector& par = shp->Params();
        par.Marker.Size = TGIS_ParamSize::FromInt(-7);
        par.Marker.Style = TGIS_MarkerStyle::Circle;
        par.Marker.Color = TGIS_Color(0);
        // In mode 0 the _X and _Y fields hold 0 and EPSG is 0 as well; the degrees are in LATITUDE
        // and LONGITUDE in every mode.
        const bool projected = mode != 0;
        shp->SetField(QStringLiteral("_X"), projected ? p.Projected.X : 0.0);
        shp->SetField(QStringLiteral("_Y"), projected ? p.Projected.Y : 0.0);
        shp->SetField(QStringLiteral("_Z"), 0.0);
        shp->SetField(QStringLiteral("_UPDATE"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
        shp->SetField(QStringLiteral("EPSG"), p.EPSG);
        shp->SetField(QStringLiteral("LATITUDE"), p.Latitude);
        shp->SetField(QStringLiteral("LONGITUDE"), p.Longitude);
        shp->SetField(QStringLiteral("FILENAME"), p.FileName);
        // Closes the edit begun by Lock, before save writes the layer.
        shp->Unlock();
        ++o.Created;
        if (!save())
            break;
    }
    o.Completed = o.Issues.isEmpty();
    return o;
}

TPicturePointsOutcome RunCreatePointFromPicture(TGIS_Map& map, const TPicturePointsRequest& r)
{
    TPicturePointsOutcome o;
    // Only a typed name is trimmed; the current layer's name is used as given, since it has to
    // match an existing layer.
    const QString name = r.NewLayer ? r.LayerName.trimmed() : r.CurrentLayer;
    if (r.NewLayer && name.isEmpty()) {
        o.Warn(QStringLiteral("レイヤー名を入力してください"));
        return o;
    }
    if (!r.NewLayer && name.isEmpty()) {
        o.Warn(QStringLiteral("カレントレイヤーを選択してください"));
        return o;
    }
    if (r.Mode >= 1 && r.Mode <= 3 && r.ZoneItem.isEmpty()) {
        o.Warn(QStringLiteral("平面直角座標での座標展開の時はEPSGコード(系）を指定してください"));
        return o;
    }
    if (r.Mode == 4 && r.EpsgText.trimmed().isEmpty()) {
        o.Warn(QStringLiteral("EPSGコード直接指定を選択されていますが、EPSGコードが指定されていません"));
        return o;
    }
    // Stays 0 in mode 0, which CollectPicturePositions takes as "do not project". Text that is no
    // number also converts to 0 and is caught by the check below, as is a mode outside 0 to 4.
    int epsg = 0;
    if (r.Mode >= 1 && r.Mode <= 3)
        epsg = ZoneEpsgCode(r.ZoneItem).toInt();
    else if (r.Mode == 4)
        epsg = r.EpsgText.trimmed().toInt();
    // A code the systems catalogue does not know would place every point at (0, 0).
    if (r.Mode != 0 && (epsg <= 0 || !TGIS_CSFactory::ByEPSG(epsg))) {
        o.Warn(QStringLiteral("EPSGコードを正しく入力してください"));
        return o;
    }
    TGIS_LayerVector* existing = nullptr;
    // The lookup also runs for a new layer: if the typed name already exists, the points go into
    // that layer, so its read-only state and the user's right must be checked too.
    if (FindVectorLayer(existing, map, name) >= 0 && existing) {
        if (existing->IsReadOnly()) {
            o.Warn(kNoCreateRight);
            return o;
        }
        QString why;
        if (!LayerRightGranted(existing->Name(), QString(kRightModifyShape), &why)) {
            o.Warn(why.isEmpty() ? kNoCreateRight : kNoCreateRight + u'\n' + why);
            return o;
        }
    } else if (!r.NewLayer) {
        o.Warn(QStringLiteral("カレントレイヤーを選択してください"));
        return o;
    }
    // Blank entries are dropped here, since an empty path would count as an unreadable file and
    // stop the run.
    QStringList files;
    for (const QString& line : r.Files)
        if (!line.trimmed().isEmpty())
            files << line.trimmed();
    QString error;
    const std::vector<TPicturePosition> positions = CollectPicturePositions(files, epsg, &error);
    if (!error.isEmpty()) {
        o.Fail(error);
        return o;
    }
    return CreatePicturePoints(map, r.Mode, name, positions, r.NewLayerFolder);
}
