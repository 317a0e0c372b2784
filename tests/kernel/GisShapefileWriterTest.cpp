// Shapefiles in code page 932 are written by our own record writer into the
// empty set GDAL makes: the files must be byte for byte what GDAL writes of
// the same layer (checked by letting GDAL's ogr2ogr, in this process, write our
// files again), and what
// the writer does not know goes through GDAL with nothing lost.
#include "kernel/GisShapefileWriter.h"

#include "kernel/GisLayerOGR.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cpl_error.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <functional>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void addPart(TGIS_Shape& s, std::initializer_list<TGIS_Point3D> points)
{
    s.AddPart();
    for (const TGIS_Point3D& p : points)
        s.AddPoint3D(p);
}

void addFields(TGIS_LayerVector& layer)
{
    layer.AddField(QStringLiteral("名称"), TGIS_FieldType::String, 12);
    layer.AddField(QStringLiteral("階数"), TGIS_FieldType::Number, 5);
    layer.AddField(QStringLiteral("番号"), TGIS_FieldType::Number, 12);
    layer.AddField(QStringLiteral("面積"), TGIS_FieldType::Number, 12, 3);
    layer.AddField(QStringLiteral("比率"), TGIS_FieldType::Float, 0);
    layer.AddField(QStringLiteral("済"), TGIS_FieldType::Boolean, 1);
    layer.AddField(QStringLiteral("調査日"), TGIS_FieldType::Date, 8);
}

// Every kind of value, and nulls of every kind on the second shape.
void setValues(TGIS_Shape& s, int i)
{
    if (i == 1)
        return;
    s.SetField(QStringLiteral("名称"), i % 3 == 0 ? QStringLiteral("市役所①") : QStringLiteral("ｶﾀｶﾅ"));
    s.SetField(QStringLiteral("階数"), i - 3);
    s.SetField(QStringLiteral("番号"), qlonglong(9000000000LL) + i);
    s.SetField(QStringLiteral("面積"), i * 12.3456 - 40.0);
    s.SetField(QStringLiteral("比率"), i / 7.0);
    s.SetField(QStringLiteral("済"), i % 2 == 0);
    s.SetField(QStringLiteral("調査日"), QDateTime(QDate(2024, 1 + i % 12, 1 + i), QTime(0, 0)));
}

// Writes the layer as a shapefile and lets GDAL write the result again.
struct Written {
    QString ours;
    QString gdal;
};

Written writeTwice(const TGIS_LayerVector& layer, const QString& folder, const QString& name)
{
    Written w;
    w.ours = folder + QStringLiteral("/ours");
    w.gdal = folder + QStringLiteral("/gdal");
    QDir().mkpath(w.ours);
    TGIS_IssueList issues;
    EXPECT_TRUE(GisWriteLayer(layer, w.ours + u'/' + name + QStringLiteral(".shp"), issues, 932, {}))
        << GisIssueErrorText(issues).toStdString();
    // ogr2ogr -f "ESRI Shapefile" -lco ENCODING=CP932 gdal ours/name.shp
    GDALDatasetH source = GDALOpenEx(QFile::encodeName(w.ours + u'/' + name + QStringLiteral(".shp")).constData(),
                                     GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    EXPECT_TRUE(source) << CPLGetLastErrorMsg();
    if (!source)
        return w;
    char* args[] = {const_cast<char*>("-f"), const_cast<char*>("ESRI Shapefile"), const_cast<char*>("-lco"),
                    const_cast<char*>("ENCODING=CP932"), nullptr};
    GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(args, nullptr);
    int usageError = 0;
    GDALDatasetH written =
        GDALVectorTranslate(QFile::encodeName(w.gdal).constData(), nullptr, 1, &source, options, &usageError);
    EXPECT_TRUE(written && !usageError) << CPLGetLastErrorMsg();
    if (written)
        GDALClose(written);
    GDALVectorTranslateOptionsFree(options);
    GDALClose(source);
    return w;
}

// A file of GDAL's set as ours must be: ogr2ogr says the code page in the
// ".cpg" alone and leaves the table's language byte 0, where ours also sets
// it (0x13 for code page 932), so that readers without the ".cpg" know it.
QByteArray gdalBytes(const QString& base, const char* ext)
{
    QByteArray bytes = bytesOf(base + QLatin1String(ext));
    if (QByteArrayView(ext) == ".dbf" && bytes.size() > 29 && bytes[29] == 0)
        bytes[29] = char(0x13);
    return bytes;
}

void expectSameFiles(const Written& w, const QString& name)
{
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
        SCOPED_TRACE(ext);
        const QByteArray mine = bytesOf(w.ours + u'/' + name + QLatin1String(ext));
        ASSERT_FALSE(mine.isEmpty());
        EXPECT_EQ(mine.toHex().toStdString(), gdalBytes(w.gdal + u'/' + name, ext).toHex().toStdString());
    }
    EXPECT_EQ(bytesOf(w.ours + u'/' + name + QStringLiteral(".dbf")).mid(29, 1), QByteArray("\x13"));
    EXPECT_EQ(bytesOf(w.ours + u'/' + name + QStringLiteral(".cpg")), QByteArray("CP932"));
}

} // namespace

TEST(GisShapefileWriter, RecordsAreWhatGdalWritesForEveryShapeKind)
{
    GisRegisterStorage();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        TGIS_ShapeType type;
        TGIS_DimensionType dim;
    };
    const Case cases[] = {
        {"point", TGIS_ShapeType::Point, TGIS_DimensionType::XY},
        {"pointz", TGIS_ShapeType::Point, TGIS_DimensionType::XYZ},
        {"line", TGIS_ShapeType::Arc, TGIS_DimensionType::XY},
        {"linez", TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ},
        {"polygon", TGIS_ShapeType::Polygon, TGIS_DimensionType::XY},
        {"polygonz", TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIS_LayerVector layer;
        layer.SetName(QString::fromLatin1(c.name));
        layer.SetDefaultShapeType(c.type);
        layer.SetDefaultDimension(c.dim);
        addFields(layer);
        for (int i = 0; i < 7; ++i) {
            TGIS_Shape* s = layer.CreateShape(c.type, c.dim);
            const double x = 1000.5 + i * 10, y = -2000.25 + i * 3, z = i * 1.5;
            if (i == 4) {
                // no geometry at all: a null record
            } else if (c.type == TGIS_ShapeType::Point) {
                addPart(*s, {{x, y, z}});
            } else if (c.type == TGIS_ShapeType::Arc) {
                addPart(*s, {{x, y, z}, {x + 1, y + 2, z + 1}, {x + 3, y - 1, z}});
                if (i % 2 == 1)
                    addPart(*s, {{x + 5, y, z}, {x + 6, y + 1, z + 2}});
            } else if (i == 0) {
                // Counter-clockwise outer ring, not closed: turned and closed.
                addPart(*s, {{x, y, z}, {x + 4, y, z}, {x + 4, y + 4, z + 1}, {x, y + 4, z}});
            } else if (i == 2) {
                // Two outer rings with the hole of the first last: holes follow their ring.
                addPart(*s, {{x, y, z}, {x, y + 10, z}, {x + 10, y + 10, z}, {x + 10, y, z}, {x, y, z}});
                addPart(*s, {{x + 20, y, z}, {x + 20, y + 5, z}, {x + 25, y + 5, z}, {x + 20, y, z}});
                addPart(*s, {{x + 2, y + 2, z}, {x + 2, y + 4, z}, {x + 4, y + 4, z}, {x + 4, y + 2, z}, {x + 2, y + 2, z}});
            } else if (i == 5) {
                // A ring in a hole in a ring: an island, outer again.
                addPart(*s, {{x, y, z}, {x + 30, y, z}, {x + 30, y + 30, z}, {x, y + 30, z}});
                addPart(*s, {{x + 5, y + 5, z}, {x + 25, y + 5, z}, {x + 25, y + 25, z}, {x + 5, y + 25, z}});
                addPart(*s, {{x + 10, y + 10, z}, {x + 20, y + 10, z}, {x + 20, y + 20, z}, {x + 10, y + 20, z}});
            } else {
                addPart(*s, {{x, y, z}, {x, y + 3, z + 2}, {x + 3, y + 3, z}, {x, y, z}});
            }
            setValues(*s, i);
        }
        layer.ShapeAt(6)->Delete();
        const QString folder = dir.filePath(QString::fromLatin1(c.name));
        const Written w = writeTwice(layer, folder, QString::fromLatin1(c.name));
        expectSameFiles(w, QString::fromLatin1(c.name));

        // The same set with no shapes, filled by the record writer directly.
        TGIS_LayerVector empty;
        empty.SetName(layer.Name());
        empty.SetDefaultShapeType(c.type);
        empty.SetDefaultDimension(c.dim);
        addFields(empty);
        const QString direct = folder + QStringLiteral("/direct");
        QDir().mkpath(direct);
        const QString shp = direct + u'/' + layer.Name() + QStringLiteral(".shp");
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(empty, shp, issues, 932, {}));
        std::vector<GisShapefileOutField> fields;
        for (const TGIS_FieldInfo& f : layer.Fields())
            fields.push_back({f});
        bool lossy = false;
        QString error;
        ASSERT_EQ(GisWriteShapefileRecords(shp, layer, fields, lossy, &error), GisShapefileWrite::Done)
            << error.toStdString();
        EXPECT_FALSE(lossy);
        for (const char* ext : {".shp", ".shx", ".dbf"})
            EXPECT_EQ(bytesOf(direct + u'/' + layer.Name() + QLatin1String(ext)),
                      gdalBytes(w.gdal + u'/' + layer.Name(), ext))
                << ext;
    }
}

TEST(GisShapefileWriter, WhatTheWriterDoesNotKnowGoesThroughGdalIntact)
{
    GisRegisterStorage();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        std::function<void(TGIS_LayerVector&)> fill;
    };
    const Case cases[] = {
        // GDAL widens a field for a longer text.
        {"longtext",
         [](TGIS_LayerVector& l) {
             TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
             addPart(*s, {{1, 2, 0}});
             s->SetField(QStringLiteral("名称"), QStringLiteral("とても長い名前の建物です"));
         }},
        // A number wider than its field.
        {"widenumber",
         [](TGIS_LayerVector& l) {
             TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
             addPart(*s, {{1, 2, 0}});
             s->SetField(QStringLiteral("階数"), 1234567);
         }},
        // Points and multipoints together become a multipoint file.
        {"multipoint",
         [](TGIS_LayerVector& l) {
             TGIS_Shape* a = l.CreateShape(TGIS_ShapeType::Point);
             addPart(*a, {{1, 2, 0}});
             TGIS_Shape* b = l.CreateShape(TGIS_ShapeType::MultiPoint);
             addPart(*b, {{3, 4, 0}, {5, 6, 0}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGIS_LayerVector layer;
        layer.SetName(QString::fromLatin1(c.name));
        layer.SetDefaultShapeType(TGIS_ShapeType::Point);
        addFields(layer);
        c.fill(layer);
        const QString shp = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".shp"));
        TGIS_IssueList issues;
        ASSERT_TRUE(GisWriteLayer(layer, shp, issues, 932, {})) << GisIssueErrorText(issues).toStdString();
        EXPECT_FALSE(QFileInfo::exists(shp + QStringLiteral(".records")));
        TGIS_LayerSHP back;
        back.SetPath(shp);
        ASSERT_TRUE(back.Open()) << back.LastError().toStdString();
        ASSERT_EQ(back.ShapeCount(), layer.ShapeCount());
        const TGIS_Shape* first = layer.ShapeAt(0);
        const TGIS_Shape* read = back.ShapeAt(0);
        for (const char* f : {"名称", "階数"})
            EXPECT_EQ(read->GetFieldAsText(QString::fromUtf8(f)), first->GetFieldAsText(QString::fromUtf8(f))) << f;
        EXPECT_EQ(back.ShapeAt(back.ShapeCount() - 1)->GetNumPoints(),
                  layer.ShapeAt(layer.ShapeCount() - 1)->GetNumPoints());
    }
}
