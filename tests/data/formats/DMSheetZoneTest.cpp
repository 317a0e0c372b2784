// The plane-rectangular zone a DM sheet names becomes the coordinate system of
// its layers, so that what is saved from them says where it lies.
#include "DMTestWriter.h"
#include "ExportTestSupport.h"

#include "data/formats/DMParser.h"
#include "data/formats/DMReader.h"
#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerVector.h"
#include "platform/TextCodec.h"
#include "shared/core/jis2sjis.h"

#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

using namespace dm;
using dmtest::Element;
using dmtest::Header;

namespace {

// The sheet header with columns of its lines overwritten: (line from 1, first column, bytes).
struct Patch {
    int line;
    int column;
    QByteArray bytes;
};

// Returns the five default header lines with the patches applied, followed by one element of two
// points, so a row's patches are all that sets its sheet apart. Patches are written in list order,
// and a line number must lie between 1 and 5.
QByteArray sheetWith(const std::vector<Patch>& patches)
{
    QList<QByteArray> lines = dmtest::headerLines(Header{}).split('\n');
    for (const Patch& p : patches) {
        QByteArray& l = lines[p.line - 1];
        // The split at LF leaves a CR at the end of each line. It is taken off so that put() sees
        // only the columns, and goes back on after the patch.
        l.chop(1); // CR
        // The last column follows from the byte count, so nothing is padded: " 2" at column 29
        // covers columns 29 and 30 only.
        dmtest::put(l, p.column, p.column + int(p.bytes.size()) - 1, p.bytes, false);
        l += '\r';
    }
    Element line;
    line.points = {{1000, 2000, 0}, {3000, 4000, 0}};
    // The header text ends in LF, so the last piece of the split is empty and the join ends in LF
    // again; the element therefore starts on its own line.
    return lines.join('\n') + dmtest::elementLines(line);
}

// Reads the saved file back through GDAL itself and returns the code of its system as text. The
// result is empty when there is no system or no code can be found for it.
QString gdalAuthorityCode(const QString& shp)
{
    GDALDatasetH ds = GDALOpenEx(shp.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (!ds)
        return QStringLiteral("(not opened)");
    QString code;
    if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(GDALDatasetGetLayer(ds, 0))) {
        // The reference belongs to the layer, while identifying it writes a code into the object,
        // so that is done on a clone which has to be destroyed here.
        OGRSpatialReferenceH copy = OSRClone(srs);
        if (!OSRGetAuthorityCode(copy, nullptr))
            OSRAutoIdentifyEPSG(copy);
        // The returned text belongs to the clone, so it is copied into the QString before the
        // clone goes.
        if (const char* c = OSRGetAuthorityCode(copy, nullptr))
            code = QString::fromLatin1(c);
        OSRDestroySpatialReference(copy);
    }
    GDALClose(ds);
    return code;
}

// The expected codes count up from zone 1 within each datum: JGD2011 starts at 6669, so zone 2 is
// 6670 and zone 11 is 6679; JGD2000 starts at 2443, so zone 9 is 2451; Tokyo starts at 30161, so
// zone 9 is 30169. A row with epsg 0 expects no system.
TEST(DMSheetZone, LayersCarryTheSystemOfTheZoneTheSheetNames)
{
    const QByteArray jisName = ToJisCodes(QStringLiteral("大分県")).toLatin1();
    const QByteArray jisNote = ToJisCodes(QStringLiteral("日本測地系２０００")).toLatin1();
    struct Row {
        const char* name;
        std::vector<Patch> patches;
        int epsg;
    } rows[] = {
        {"zone field of header line 2", {{2, 29, " 2"}}, 6670},
        {"sheet code 02JF711", {{1, 3, "02JF711 "}}, 6670},
        {"the field before the sheet code", {{1, 3, "09LD352 "}, {2, 29, "11"}}, 6679},
        {"JGD2000 named in line 4", {{1, 3, "09LD352 "}, {4, 11, "JGD2000"}}, 2451},
        {"Tokyo datum named in the sheet note",
         {{1, 3, "09LD352 "}, {1, 36, platform::encodeCp932(QStringLiteral("旧日本測地系"))}}, 30169},
        {"JGD2000 in a 7-bit sheet note", {{2, 29, "19"}, {1, 11, jisName}, {1, 36, jisNote}}, 2461},
        {"JGD2011 named", {{2, 29, " 1"}, {5, 1, platform::encodeCp932(QStringLiteral("日本測地系2011"))}}, 6669},
        {"no zone anywhere", {}, 0},
        {"zone 20 is none", {{2, 29, "20"}, {1, 3, "20AB123 "}}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        exporttest::DMSink sink;
        // The file name holds 02JF711 in every row, also in those that expect 0, so a zone taken
        // from the name instead of the contents would fail here.
        const DMImportResult read = ImportDMBytes(sink, QStringLiteral("/data/02JF711.dm"), sheetWith(r.patches), {});
        ASSERT_EQ(read.problem, DMFileProblem::None);
        EXPECT_EQ(read.epsg, r.epsg);
        ASSERT_EQ(sink.layers.size(), 1u);
        const auto cs = sink.layers[0]->CS();
        // A layer without a system and one whose code is 0 count as the same.
        EXPECT_EQ(cs ? cs->EPSG() : 0, r.epsg);
        // Said once, for the log.
        EXPECT_TRUE(read.coordinateSystemNote.contains(r.epsg ? QStringLiteral("EPSG:%1").arg(r.epsg)
                                                              : QStringLiteral("座標系なし")))
            << read.coordinateSystemNote.toStdString();
    }
}

TEST(DMSheetZone, ShapefileSavedFromASheetLayerIsInItsZoneForGdal)
{
    exporttest::DMSink sink;
    ImportDMBytes(sink, QStringLiteral("/data/02JF711.dm"), sheetWith({{1, 3, "02JF711 "}}), {});
    ASSERT_EQ(sink.layers.size(), 1u);
    TGIS_LayerVector& layer = *sink.layers[0];
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("02JF711_Line.shp"));
    TGIS_LayerSHP shp;
    shp.SetName(QStringLiteral("02JF711_Line"));
    shp.SetPath(path);
    shp.SetCodePage(932);
    // The target layer gets the system by hand before the export; the zone comes from the sheet
    // code alone, 02 giving 6670.
    shp.SetCS(layer.CS());
    ASSERT_TRUE(layer.ExportLayer(shp, layer.Extent()));
    ASSERT_TRUE(shp.SaveAll()) << shp.LastError().toStdString();
    EXPECT_EQ(gdalAuthorityCode(path), QStringLiteral("6670"));
}

} // namespace
