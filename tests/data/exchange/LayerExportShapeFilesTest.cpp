// The shapefile export writes a whole layer straight from it and a filtered one
// from a copy: both must give the same files, in code page 932 whatever the
// layer's own code page, with Japanese field names and without "UID", and
// byte for byte what GDAL makes of the same table in code page 932.
#include "data/exchange/LayerExportWriters.h"

#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"
#include "support/Patience.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace layerexport;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TExportRun runFor(TGIS_LayerVector& layer, const QString& folder, const QString& query)
{
    TExportRun r;
    r.Target = folder;
    r.Query = query;
    r.Find = [&layer](const QString&) -> TGIS_Layer* { return &layer; };
    r.Layers.append({layer.Name(), true});
    return r;
}

} // namespace

TEST(LayerExportShapeFiles, WholeAndFilteredLayersGiveTheSameCodePage932Files)
{
    GisRegisterStorage();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int codePage : {932, 65001, 0}) {
        SCOPED_TRACE(codePage);
        TGIS_LayerVector layer;
        layer.SetName(QStringLiteral("建物"));
        layer.SetCodePage(codePage);
        layer.SetDefaultShapeType(TGIS_ShapeType::Polygon);
        // A name over the ten bytes of a dBASE field name, cut inside its code page 932 form.
        layer.AddField(QStringLiteral("建物の名称です"), TGIS_FieldType::String, 30);
        layer.AddField(QStringLiteral("階数"), TGIS_FieldType::Number, 5);
        layer.AddField(QStringLiteral("面積"), TGIS_FieldType::Number, 12, 2);
        layer.AddField(QStringLiteral("UID"), TGIS_FieldType::Number, 10);
        const QStringList names{QStringLiteral("市役所"), QStringLiteral("①番館～"), QString(),
                                QStringLiteral("ｶﾀｶﾅ館")};
        for (int i = 0; i < names.size(); ++i) {
            TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Polygon);
            s->AddPart();
            for (const TGIS_Point& p : {TGIS_Point(i, 0), TGIS_Point(i, 1), TGIS_Point(i + 1, 1), TGIS_Point(i, 0)})
                s->AddPoint(p);
            if (!names[i].isEmpty())
                s->SetField(QStringLiteral("建物の名称です"), names[i]);
            s->SetField(QStringLiteral("階数"), i + 1);
            s->SetField(QStringLiteral("面積"), 12.5 * i);
            s->SetField(QStringLiteral("UID"), i + 1);
        }
        const QString tag = QString::number(codePage);
        const QString whole = dir.filePath(QStringLiteral("whole") + tag);
        const QString filtered = dir.filePath(QStringLiteral("filtered") + tag);
        QDir().mkpath(whole);
        QDir().mkpath(filtered);
        const TExportOutcome a = ExportLayersToGisFormat(QStringLiteral("SHP"), runFor(layer, whole, QString()));
        const TExportOutcome b =
            ExportLayersToGisFormat(QStringLiteral("SHP"), runFor(layer, filtered, QStringLiteral("階数 > 0")));
        ASSERT_TRUE(a.Ok && b.Ok) << a.Problems.join('\n').toStdString() << b.Problems.join('\n').toStdString();
        ASSERT_EQ(a.Written, 1);
        ASSERT_EQ(b.Written, 1);
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"}) {
            SCOPED_TRACE(ext);
            const QByteArray mine = bytesOf(whole + QStringLiteral("/建物") + QLatin1String(ext));
            ASSERT_FALSE(mine.isEmpty());
            EXPECT_EQ(mine, bytesOf(filtered + QStringLiteral("/建物") + QLatin1String(ext)));
        }
        EXPECT_EQ(bytesOf(whole + QStringLiteral("/建物.cpg")), QByteArray("CP932"));
        const QByteArray dbf = bytesOf(whole + QStringLiteral("/建物.dbf"));
        for (const QString& n : names)
            if (!n.isEmpty())
                EXPECT_TRUE(dbf.contains(platform::encodeCp932(n))) << n.toStdString();
        EXPECT_TRUE(dbf.contains(platform::encodeCp932(QStringLiteral("建物の名"))));
        EXPECT_TRUE(dbf.contains(platform::encodeCp932(QStringLiteral("階数"))));
        EXPECT_FALSE(dbf.contains("UID"));
        EXPECT_FALSE(dbf.contains(QStringLiteral("市役所").toUtf8()));
        // GDAL recoding the same table itself gives the same bytes.
        const QString again = dir.filePath(QStringLiteral("gdal") + tag);
        QProcess ogr;
        ogr.start(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"),
                                              QStringLiteral("-lco"), QStringLiteral("ENCODING=CP932"), again,
                                              whole + QStringLiteral("/建物.shp")});
        ASSERT_TRUE(ogr.waitForFinished(testsupport::kPatienceMs));
        ASSERT_EQ(ogr.exitCode(), 0) << ogr.readAllStandardError().toStdString();
        // ogr2ogr says the code page in the ".cpg" alone and leaves the table's
        // language byte 0; ours also sets it (0x13 for code page 932).
        QByteArray gdalDbf = bytesOf(again + QStringLiteral("/建物.dbf"));
        ASSERT_GT(gdalDbf.size(), 29);
        EXPECT_EQ(dbf[29], char(0x13));
        if (gdalDbf[29] == 0)
            gdalDbf[29] = char(0x13);
        EXPECT_EQ(gdalDbf, dbf);
        EXPECT_EQ(bytesOf(again + QStringLiteral("/建物.cpg")), QByteArray("CP932"));
    }
}
