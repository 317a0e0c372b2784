// Shapefiles that GDAL writes without a ".cpg" carry the language mark 0x57,
// the system's ANSI code page: the direct reader takes them, in code page 932.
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
