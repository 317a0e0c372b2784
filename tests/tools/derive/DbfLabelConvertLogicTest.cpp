// The DBF label converter on a small shapefile with a CP932 alias file, with
// no viewer and no widget header.
#include "kernel/GisFeedback.h"
#include "platform/TextCodec.h"
#include "tools/derive/DbfLabelConvertLogic.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

namespace {

// A point shapefile with the fields A and B (and its .shx and .dbf), written by OGR.
void writeShapefile(const QString& path, int fields)
{
    // The drivers have to be registered before one can be looked up by name.
    GDALAllRegister();
    GDALDriverH drv = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = GDALCreate(drv, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "x", nullptr, wkbPoint, nullptr);
    // With a count of 1 only field A is made, which lets a test give a file more aliases than it
    // has fields.
    for (int i = 0; i < fields; ++i) {
        OGRFieldDefnH f = OGR_Fld_Create(i == 0 ? "A" : "B", OFTString);
        OGR_L_CreateField(layer, f, 1);
        OGR_Fld_Destroy(f);
    }
    OGRFeatureH feat = OGR_F_Create(OGR_L_GetLayerDefn(layer));
    OGR_F_SetFieldString(feat, 0, "v");
    OGRGeometryH g = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(g, 0, 1, 2);
    OGR_F_SetGeometry(feat, g);
    OGR_L_CreateFeature(layer, feat);
    // Setting the geometry on the feature made a copy, so this one still belongs to the caller and
    // is freed here.
    OGR_G_DestroyGeometry(g);
    OGR_F_Destroy(feat);
    // Closing writes out what is still buffered, so the files are complete only after this call.
    GDALClose(ds);
}

// Reads the names from the raw header bytes, so no library converts their encoding on the way and
// the CP932 text itself is tested.
QStringList dbfFieldNames(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    QStringList names;
    // Field descriptors are 32 bytes each, start at byte 32 and end at a carriage return. The name
    // takes the first 11 bytes and stops at the first zero byte.
    for (int at = 32; at + 32 <= bytes.size() && bytes[at] != '\r'; at += 32)
        names << platform::decodeCp932(bytes.mid(at, 11).split('\0').front());
    return names;
}

TEST(FieldAliases, HeaderBlankAndEmptyValuesAreSkipped)
{
    // Two names remain from four entries: B has only a blank as its value and D has no equals
    // sign. For C the value ends at the second equals sign, so "=m" is dropped. The header is
    // recognised in lower case too.
    EXPECT_EQ(ParseFieldAliases("[tatukgis fields]\r\nA=名前\r\n\r\nB= \r\nC=高さ=m\nD\n"),
              (QStringList{QStringLiteral("名前"), QStringLiteral("高さ")}));
    EXPECT_TRUE(ParseFieldAliases("[TATUKGIS FIELDS]\r\n").isEmpty());
}

TEST(LabelConverter, RenamesCopiesByCp932AliasesAndSkipsMismatchedFiles)
{
    QTemporaryDir in, out;
    writeShapefile(QDir(in.path()).filePath("roads.shp"), 2);
    writeShapefile(QDir(in.path()).filePath("rivers.shp"), 1);
    writeShapefile(QDir(in.path()).filePath("empty.shp"), 1);
    // The file object is closed when the lambda returns, so the converter finds the text fully
    // written.
    auto writeFld = [&](const char* name, const QString& text) {
        QFile f(QDir(in.path()).filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(platform::encodeCp932(text));
    };
    writeFld("roads.shp.fld", QStringLiteral("[TATUKGIS FIELDS]\r\nA=道路名\r\nB=幅員\r\n"));
    writeFld("rivers.shp.fld", QStringLiteral("[TATUKGIS FIELDS]\r\nA=河川\r\nB=余分\r\n")); // 2 aliases, 1 field
    writeFld("empty.shp.fld", QStringLiteral("[TATUKGIS FIELDS]\r\n"));
    TGIS_Feedback quiet;
    // The mismatched rivers file comes before roads in the list, so the one conversion also shows
    // that a skipped file does not stop the run.
    const TDbfLabelResult run =
        ConvertShpDbfLabels(out.path(), in.path(), {"empty.shp.fld", "rivers.shp.fld", "roads.shp.fld"}, quiet);
    const QStringList warnings = run.Texts();
    EXPECT_EQ(run.Converted, 1);
    // Only rivers is reported. The alias file with nothing but a header is passed over without a
    // warning.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("rivers.shp.fld"));
    const QDir o(out.path());
    EXPECT_EQ(dbfFieldNames(o.filePath("roads.dbf")), (QStringList{QStringLiteral("道路名"), QStringLiteral("幅員")}));
    EXPECT_TRUE(QFile::exists(o.filePath("roads.shp")));
    EXPECT_TRUE(QFile::exists(o.filePath("roads.shx")));
    // No backup of the renamed table may stay in the output folder.
    EXPECT_FALSE(QFile::exists(o.filePath("roads.bak")));
    EXPECT_FALSE(QFile::exists(o.filePath("rivers.dbf")));
    EXPECT_FALSE(QFile::exists(o.filePath("empty.dbf")));
    // The source is untouched.
    EXPECT_EQ(dbfFieldNames(QDir(in.path()).filePath("roads.dbf")), (QStringList{"A", "B"}));
}

} // namespace
