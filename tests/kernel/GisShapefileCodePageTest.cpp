// Shapefiles that GDAL writes without a ".cpg" carry the language mark 0x57,
// the system's ANSI code page: the direct reader takes them, in code page 932,
// unless their texts are Latin ones, which are read as GDAL reads them.
#include "kernel/GisLayerOGR.h"
#include "kernel/GisShapefile.h"
#include "kernel/GisStorage.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

namespace {

// Two points with a text field, written by GDAL's shapefile driver with its defaults.
bool writeWithGdal(const QString& shp)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    if (!driver)
        return false;
    GDALDatasetH ds = GDALCreate(driver, shp.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "p", nullptr, wkbPoint, nullptr);
    OGRFieldDefnH fd = OGR_Fld_Create("NAME", OFTString);
    OGR_Fld_SetWidth(fd, 10);
    OGR_L_CreateField(layer, fd, 1);
    OGR_Fld_Destroy(fd);
    for (int i = 0; i < 2; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(f, 0, i == 0 ? "abcd" : "xy");
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(g, 0, 10.0 + i, 20.0);
        OGR_F_SetGeometryDirectly(f, g);
        OGR_L_CreateFeature(layer, f);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return true;
}

// Points whose NAME holds the bytes as given, under the language mark 0x57 and
// without a ".cpg", as GDAL writes a file with its defaults (then in ISO-8859-1).
bool writeAnsiTexts(const QString& shp, const QList<QByteArray>& texts)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = driver ? GDALCreate(driver, shp.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    const char* const options[] = {"ENCODING=", nullptr}; // the bytes as they are
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "p", nullptr, wkbPoint, const_cast<char**>(options));
    OGRFieldDefnH fd = OGR_Fld_Create("NAME", OFTString);
    OGR_Fld_SetWidth(fd, 40);
    OGR_L_CreateField(layer, fd, 1);
    OGR_Fld_Destroy(fd);
    for (const QByteArray& t : texts) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(f, 0, t.constData());
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(g, 0, 10.0, 20.0);
        OGR_F_SetGeometryDirectly(f, g);
        OGR_L_CreateFeature(layer, f);
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    const QString base = QFileInfo(shp).path() + u'/' + QFileInfo(shp).completeBaseName();
    QFile::remove(base + QStringLiteral(".cpg")); // GDAL writes an empty one for raw bytes
    QFile dbf(base + QStringLiteral(".dbf"));
    return dbf.open(QIODevice::ReadWrite) && dbf.seek(29) && dbf.putChar(char(0x57));
}

// The NAME texts as GDAL's own reader gives them.
QStringList gdalTexts(const QString& shp)
{
    QStringList out;
    GDALDatasetH ds = GDALOpenEx(shp.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return out;
    OGRLayerH layer = GDALDatasetGetLayer(ds, 0);
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        out << QString::fromUtf8(OGR_F_GetFieldAsString(f, 0));
        OGR_F_Destroy(f);
    }
    GDALClose(ds);
    return out;
}

class CountingSink : public TGIS_StorageSink {
public:
    int shapes = 0;
    void SetLayerInfo(TGIS_ShapeType, TGIS_DimensionType, TGIS_CSCoordinateSystemPtr, int) override {}
    int AddField(const QString&, TGIS_FieldType, int, int) override { return -1; }
    TGIS_Shape* AddShape(TGIS_Uid, TGIS_ShapeType, TGIS_DimensionType) override { return ++shapes, nullptr; }
};

} // namespace

TEST(GisShapefileCodePage, GdalWrittenFilesAreReadDirectlyInCodePage932)
{
    QTemporaryDir dir;
    const QString shp = dir.filePath(QStringLiteral("gdal.shp"));
    ASSERT_TRUE(writeWithGdal(shp));
    const QString dbf = dir.filePath(QStringLiteral("gdal.dbf"));
    ASSERT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gdal.cpg"))));
    QFile f(dbf);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 32);
    ASSERT_EQ(quint8(bytes[29]), 0x57);

    CountingSink sink;
    TGIS_IssueList issues;
    EXPECT_EQ(GisReadShapefile(shp, 0, sink, issues), GisShapefileRead::Done);
    EXPECT_EQ(sink.shapes, 2);

    // The first record's text as Shift-JIS bytes, where GDAL wrote "abcd".
    const QByteArray jp = platform::encodeCp932(QStringLiteral("東京"));
    const qsizetype at = bytes.indexOf("abcd");
    ASSERT_GT(at, 0);
    bytes.replace(at, jp.size(), jp);
    f.seek(0);
    f.write(bytes);
    f.close();

    TGIS_LayerSHP layer;
    layer.SetPath(shp);
    ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
    EXPECT_EQ(layer.CodePage(), 932);
    ASSERT_EQ(layer.ShapeCount(), 2);
    EXPECT_EQ(layer.ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("東京"));
    EXPECT_EQ(layer.ShapeAt(1)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("xy"));
}

TEST(GisShapefileCodePage, LatinTextsOfTheAnsiMarkAreReadAsGdalReadsThem)
{
    const QByteArray latin1Creme("Cr\xE8me"), latin1Zurich("Z\xFCrich Stra\xDF" "e");
    const struct {
        const char* what;
        QList<QByteArray> bytes;
        QStringList expected;
        bool latin; // GDAL reads every text of 0x57 as Latin: Japanese is CP932 to Japanese programs only
        bool toldLatin;
    } cases[] = {
        // Accented letters before ASCII letters: bytes of CP932's form too (鑪, ｰ...).
        {"Latin that fits CP932", {latin1Creme, latin1Zurich}, {QStringLiteral("Crème"), QStringLiteral("Zürich Straße")}, true, true},
        // Bytes CP932 cannot be: GDAL's reading without a word.
        {"Latin that does not", {QByteArray("caf\xE9"), QByteArray("na\xEFve")}, {QStringLiteral("café"), QStringLiteral("naïve")}, true, false},
        // Japanese among ASCII: kana and kanji, half-width kana next to a letter.
        {"Japanese", {platform::encodeCp932(QStringLiteral("東京都 A棟")), platform::encodeCp932(QStringLiteral("ﾋﾞﾙA"))},
         {QStringLiteral("東京都 A棟"), QStringLiteral("ﾋﾞﾙA")}, false, false},
        {"Japanese beside Latin-looking level-2 kanji",
         {platform::encodeCp932(QStringLiteral("大分")), platform::encodeCp932(QStringLiteral("Cr鑪e"))},
         {QStringLiteral("大分"), QStringLiteral("Cr鑪e")}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString shp = dir.filePath(QStringLiteral("t.shp"));
        ASSERT_TRUE(writeAnsiTexts(shp, c.bytes));
        if (c.latin)
            EXPECT_EQ(gdalTexts(shp), c.expected) << "what GDAL makes of the same file";
        TGIS_LayerSHP layer;
        layer.SetPath(shp);
        ASSERT_TRUE(layer.Open()) << layer.LastError().toStdString();
        QStringList read;
        for (qsizetype i = 0; i < layer.ShapeCount(); ++i)
            read << layer.ShapeAt(i)->GetFieldAsText(QStringLiteral("NAME"));
        EXPECT_EQ(read, c.expected);
        bool told = false;
        for (const TGIS_Issue& issue : layer.Issues())
            told = told || (issue.TellUser && issue.Message.contains(QStringLiteral("ISO-8859-1")));
        EXPECT_EQ(told, c.toldLatin);
    }
}
