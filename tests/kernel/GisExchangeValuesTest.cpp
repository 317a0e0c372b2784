// Values that other formats hold otherwise than the layer: dates and times keep
// the zone GDAL reads; integers go out as integers (as their digits where the
// format has no 64-bit integer); what a format cannot hold (MapInfo's heights
// and zones) is said. Every written file is read back with GDAL.
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisQuery.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

namespace {

// Every feature's fields as GDAL's own reader gives them as text ("name=value").
QStringList gdalValues(const QString& path)
{
    // GDAL can open nothing until its drivers are registered, and repeating the call does no harm.
    GDALAllRegister();
    QStringList out;
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                 nullptr, nullptr);
    // A file GDAL cannot open gives an empty list, so the caller's comparison fails instead of the
    // helper crashing.
    if (!ds)
        return out;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    // Each feature handed out belongs to the caller and is destroyed at the end of its turn; its
    // strings are copied into QStrings before that. The result is one flat list, feature after
    // feature, of the first layer only.
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i)
            out << QStringLiteral("%1=%2").arg(QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i))),
                                               QString::fromUtf8(OGR_F_GetFieldAsString(f, i)));
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return out;
}

// Gives GDAL's name for a field's type, or an empty string when the file or the field is not
// found. It registers no drivers itself; the test below calls gdalValues first, which does.
QString gdalFieldType(const QString& path, const char* field)
{
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                 nullptr, nullptr);
    if (!ds)
        return {};
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(GDALDatasetGetLayer(ds, 0));
    const int i = OGR_FD_GetFieldIndex(defn, field);
    // The name is copied into a QString before the data set closes, since the field definition
    // goes with it.
    const QString type =
        i < 0 ? QString() : QString::fromUtf8(OGR_GetFieldTypeName(OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, i))));
    GDALClose(ds);
    return type;
}

// Counts only issues marked TellUser, so a message that is recorded but not meant for the user
// does not pass as told.
bool told(const TGIS_IssueList& issues, const QString& part)
{
    for (const TGIS_Issue& i : issues)
        if (i.TellUser && i.Message.contains(part))
            return true;
    return false;
}

// A short write counts as failure. The file is closed as f goes out of scope, so the whole text is
// on disk before anyone reads it.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

TEST(GisExchangeValues, DateTimesKeepTheZoneGdalReads)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("t.geojson"));
    // One moment in UTC with milliseconds, one at an offset of nine hours and one with no zone at
    // all: the three kinds of time a value can carry.
    ASSERT_TRUE(writeText(src, R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"t":"2024-05-01T12:34:56.789Z"},"geometry":{"type":"Point","coordinates":[139.75,35.5]}},
{"type":"Feature","properties":{"t":"2024-05-01T12:34:56+09:00"},"geometry":{"type":"Point","coordinates":[139.76,35.6]}},
{"type":"Feature","properties":{"t":"2024-05-01T12:34:56"},"geometry":{"type":"Point","coordinates":[139.77,35.7]}}]})"));
    // Pins down GDAL's own reading of the source first, so that a failure further down points to
    // the layer and not to the input.
    ASSERT_EQ(gdalValues(src), QStringList({QStringLiteral("t=2024/05/01 12:34:56.789+00"),
                                             QStringLiteral("t=2024/05/01 12:34:56+09"),
                                             QStringLiteral("t=2024/05/01 12:34:56")}));
    TGIS_LayerGeoJSON layer;
    layer.SetPath(src);
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    ASSERT_EQ(layer.ShapeCount(), 3);
    const QDateTime utc = layer.ShapeAt(0)->GetField(QStringLiteral("t")).toDateTime();
    const QDateTime tokyo = layer.ShapeAt(1)->GetField(QStringLiteral("t")).toDateTime();
    const QDateTime plain = layer.ShapeAt(2)->GetField(QStringLiteral("t")).toDateTime();
    EXPECT_EQ(utc, QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789), Qt::UTC));
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    EXPECT_EQ(tokyo.offsetFromUtc(), 9 * 3600);
    // The offset is kept and not merely dropped: 12:34:56 at +09:00 is 03:34:56 in UTC.
    EXPECT_EQ(tokyo.toUTC(), QDateTime(QDate(2024, 5, 1), QTime(3, 34, 56), Qt::UTC));
    // A time without a zone must not be given one; Qt marks it as local time.
    EXPECT_EQ(plain.timeSpec(), Qt::LocalTime);
    // The text of a value says its zone, and reads back as the same moment.
    EXPECT_EQ(layer.ShapeAt(0)->GetFieldAsText(QStringLiteral("t")), QStringLiteral("2024/05/01 12:34:56Z"));
    EXPECT_EQ(layer.ShapeAt(1)->GetFieldAsText(QStringLiteral("t")), QStringLiteral("2024/05/01 12:34:56+09:00"));
    EXPECT_EQ(layer.ShapeAt(2)->GetFieldAsText(QStringLiteral("t")), QStringLiteral("2024/05/01 12:34:56"));
    EXPECT_EQ(GisParseDateText(QStringLiteral("2024/05/01 12:34:56+09:00")), tokyo);
    // Parsed from the ISO text because the layer's own text for this value stops at whole seconds:
    // the .789 would be missing and the two would differ.
    EXPECT_EQ(GisParseDateText(QStringLiteral("2024-05-01T12:34:56.789Z")), utc);

    // Written out: GML and KML keep the zones (in GDAL's words), MapInfo cannot and says so.
    const struct {
        const char* file;
        QStringList expected;
        // Whether the user must be told that the time zone was lost.
        bool toldZone;
    } cases[] = {
        {"t.gml",
         {QStringLiteral("2024/05/01 12:34:56.789+00"), QStringLiteral("2024/05/01 12:34:56+09"),
          QStringLiteral("2024/05/01 12:34:56")},
         false},
        {"t.kml",
         {QStringLiteral("2024/05/01 12:34:56.789+00"), QStringLiteral("2024/05/01 12:34:56+09"),
          QStringLiteral("2024/05/01 12:34:56")},
         false},
        {"t.mif",
         {QStringLiteral("2024/05/01 12:34:56.789"), QStringLiteral("2024/05/01 12:34:56"),
          QStringLiteral("2024/05/01 12:34:56")},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString out = dir.filePath(QString::fromLatin1(c.file));
        // Fresh for each format, so a message from one cannot count for the next.
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(layer, out, issues)) << GisIssueErrorText(issues).toStdString();
        QStringList values;
        // A driver may add fields of its own to what it reads, so only the entries of t are kept,
        // less their two-character prefix.
        for (const QString& v : gdalValues(out))
            if (v.startsWith(QLatin1String("t=")))
                values << v.mid(2);
        // MapInfo loses the zone but keeps the clock reading: 12:34:56+09 comes back as 12:34:56,
        // not converted to 03:34:56.
        EXPECT_EQ(values, c.expected);
        // The text looked for means "time zone"; it must appear for the MIF file and must not for
        // the other two.
        EXPECT_EQ(told(issues, QStringLiteral("時間帯")), c.toldZone);
    }
}

TEST(GisExchangeValues, IntegersGoOutAsIntegersAndMapInfoSaysWhatItDrops)
{
    TGIS_LayerVector layer;
    layer.SetName(QStringLiteral("v"));
    layer.SetCS(TGIS_CSFactory::ByEPSG(4326));
    layer.AddField(QStringLiteral("big"), TGIS_FieldType::Number); // as a GeoPackage INTEGER reads
    layer.AddField(QStringLiteral("small"), TGIS_FieldType::Number);
    layer.AddField(QStringLiteral("code"), TGIS_FieldType::Number, 12);
    // Both are beyond what a double holds exactly: -9007199254740993 is one past 2^53 in size and
    // would come back ending in 992 had it passed through a double anywhere.
    const qint64 bigs[] = {1234567890123456789LL, -9007199254740993LL};
    // The largest 32-bit integer, so this field just fits the narrower type and must not be turned
    // into text.
    const qint64 smalls[] = {2147483647LL, -5};
    for (int i = 0; i < 2; ++i) {
        TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Point, TGIS_DimensionType::XYZ);
        s->AddPart();
        // The height of 12.5 is there to be lost in the MapInfo file, which the last check of the
        // loop needs.
        s->AddPoint3D({139.75 + i, 35.5, 12.5});
        s->SetField(QStringLiteral("big"), QVariant::fromValue<qint64>(bigs[i]));
        s->SetField(QStringLiteral("small"), QVariant::fromValue<qint64>(smalls[i]));
        s->SetField(QStringLiteral("code"), QVariant::fromValue<qint64>(1000 + i));
    }
    QTemporaryDir dir;
    for (const char* name : {"v.kml", "v.mif"}) {
        SCOPED_TRACE(name);
        const QString out = dir.filePath(QString::fromLatin1(name));
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(layer, out, issues)) << GisIssueErrorText(issues).toStdString();
        const QStringList values = gdalValues(out);
        // Compared as text, digit for digit, so any rounding on the way shows.
        EXPECT_TRUE(values.contains(QStringLiteral("big=1234567890123456789"))) << values.join(u' ').toStdString();
        EXPECT_TRUE(values.contains(QStringLiteral("big=-9007199254740993"))) << values.join(u' ').toStdString();
        EXPECT_TRUE(values.contains(QStringLiteral("small=2147483647"))) << values.join(u' ').toStdString();
        EXPECT_TRUE(values.contains(QStringLiteral("code=1001"))) << values.join(u' ').toStdString();
        EXPECT_EQ(gdalFieldType(out, "small"), QStringLiteral("Integer"));
        // A width of 12 leaves room for more than 32 bits, yet the values are 1000 and 1001, and
        // the field is still expected as a plain integer.
        EXPECT_EQ(gdalFieldType(out, "code"), QStringLiteral("Integer"));
        // The field written as digits is named to the user; small, which kept its type, is not.
        EXPECT_TRUE(told(issues, QStringLiteral("big")));
        EXPECT_FALSE(told(issues, QStringLiteral("small")));
        // The text looked for means "height": the message belongs to the MIF file alone, as KML
        // keeps heights.
        EXPECT_EQ(told(issues, QStringLiteral("高さ")), QByteArray(name).endsWith(".mif"));
    }
}
