// A ".prj" the program cannot read is kept as it was by a save.
#include "kernel/GisLayerOGR.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

namespace {

// Two points and a text field, as GDAL writes them (no system, so no ".prj").
bool writeWithGdal(const QString& shp)
{
    // Registration has to come first, because the driver lookup below finds nothing in an empty
    // driver list. Repeated calls from the loops of the tests do no harm.
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    // A missing driver and a failed creation both end as a null dataset, so the one check below
    // covers the two.
    GDALDatasetH ds = driver ? GDALCreate(driver, shp.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds)
        return false;
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "p", nullptr, wkbPoint, nullptr);
    OGRFieldDefnH fd = OGR_Fld_Create("NAME", OFTString);
    OGR_Fld_SetWidth(fd, 10);
    OGR_L_CreateField(layer, fd, 1);
    OGR_Fld_Destroy(fd);
    // Gives (10, 20) with "abcd" and then (11, 20) with "xy", so the record at index 0, which the
    // save test edits, is told apart from its neighbour by text and position.
    for (int i = 0; i < 2; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        OGR_F_SetFieldString(f, 0, i == 0 ? "abcd" : "xy");
        OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(g, 0, 10.0 + i, 20.0);
        // The feature takes ownership of the geometry here, so destroying the feature frees both
        // and the geometry must not be destroyed separately.
        OGR_F_SetGeometryDirectly(f, g);
        OGR_L_CreateFeature(layer, f);
        OGR_F_Destroy(f);
    }
    // Closing flushes the files to disk. The tests open them by path straight afterwards, so the
    // dataset cannot stay open past this point.
    GDALClose(ds);
    return true;
}

TEST(GisShapefilePrj, ADamagedPrjSurvivesASave)
{
    const struct {
        const char* what;
        QByteArray prj;
    } cases[] = {
        {"garbage", QByteArray("\x01\x02 not a system at all \xff", 25)},
        {"empty", QByteArray()},
        {"truncated WKT", QByteArray("PROJCS[\"JGD2000 / Japan Plane Rectangular CS IX\",GEOGCS[\"JGD2000\",DATUM[")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString shp = dir.filePath(QStringLiteral("p.shp"));
        ASSERT_TRUE(writeWithGdal(shp));
        const QString prj = dir.filePath(QStringLiteral("p.prj"));
        // The ".prj" goes in after GDAL has closed its files and before the layer opens, so Open
        // meets exactly the bytes of the case.
        ASSERT_TRUE(testsupport::writeFile(prj, c.prj));

        TGIS_LayerSHP l;
        l.SetPath(shp);
        ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
        // Open has succeeded by now: an unreadable system costs the layer its CS and nothing else.
        EXPECT_FALSE(l.CS()) << "the system does not read";
        // The edit gives the save a visible result. Without it, an untouched ".prj" could just
        // mean that nothing was written.
        l.ShapeAt(0)->SetField(QStringLiteral("NAME"), QStringLiteral("edited"));
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();

        EXPECT_TRUE(QFileInfo::exists(prj)) << "kept, not deleted";
        EXPECT_EQ(testsupport::readFile(prj), c.prj) << "byte for byte";
        // A second layer reads from disk, which proves that the edit reached the files while the
        // ".prj" stayed as it was.
        TGIS_LayerSHP again;
        again.SetPath(shp);
        ASSERT_TRUE(again.Open());
        EXPECT_EQ(again.ShapeAt(0)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("edited"));
    }
}


// The system of a ".prj" is looked up beside the parsing of the files: a
// readable one is the layer's system, an unreadable one leaves the layer
// without one.
TEST(GisShapefilePrj, TheSystemOfThePrjIsTheLayers)
{
    // The text carries no AUTHORITY node, so the expected 6677 cannot be copied out of it and has
    // to be found from the names and parameters.
    const QByteArray jgd2011ix =
        "PROJCS[\"JGD_2011_Japan_Zone_9\",GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\","
        "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
        "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",0.0],PARAMETER[\"False_Northing\",0.0],"
        "PARAMETER[\"Central_Meridian\",139.833333333333],PARAMETER[\"Scale_Factor\",0.9999],"
        "PARAMETER[\"Latitude_Of_Origin\",36.0],UNIT[\"Meter\",1.0]]";
    const struct {
        const char* what;
        QByteArray prj;
        int epsg; // 0: no system
    } cases[] = {
        {"readable", jgd2011ix, 6677},
        {"garbage", QByteArray("not a system"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString shp = dir.filePath(QStringLiteral("p.shp"));
        ASSERT_TRUE(writeWithGdal(shp));
        ASSERT_TRUE(testsupport::writeFile(dir.filePath(QStringLiteral("p.prj")), c.prj));
        TGIS_LayerSHP l;
        l.SetPath(shp);
        ASSERT_TRUE(l.Open()) << l.LastError().toStdString();
        // Both points must load whatever the ".prj" holds, since the system is a matter apart from
        // the shapes.
        EXPECT_EQ(l.ShapeCount(), 2);
        // The fatal check on CS() comes before EPSG() is asked, so a layer without a system fails
        // the test and no null is dereferenced.
        if (c.epsg) {
            ASSERT_TRUE(l.CS());
            EXPECT_EQ(l.CS()->EPSG(), c.epsg);
        } else {
            EXPECT_FALSE(l.CS());
        }
    }
}

} // namespace
