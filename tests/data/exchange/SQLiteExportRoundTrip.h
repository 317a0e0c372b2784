/*
 * Builds small in-memory vector layers whose coordinates and field values are simple formulas of
 * the shape index, then checks that an exported layer still holds them. A Viewer owns the layers,
 * has fillLayer fill each one, and hands the exporter a name lookup. expectRoundTrip exports one
 * such layer and walks the file twice, through GDAL's C API and through the layer that openOwn
 * creates from the definition file. Its expected values partly repeat the formulas and literals of
 * fillLayer and partly come from the source layer, so a change to one function usually needs the
 * matching change in the other.
 */
#pragma once
// The generated layers of the SQLite export tests and the round-trip check
// that reads an export back with plain GDAL and with our own opener.

#include "data/exchange/SQLiteExport.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace sqliteexporttest {
// Lets a unique_ptr own the dataset handle, so an ASSERT that returns early from the check still
// closes the file.
struct DatasetCloser {
    void operator()(GDALDatasetH h) const { GDALClose(h); }
};
// OGR_L_GetNextFeature passes ownership to the caller, so each feature has to be destroyed, and
// before its dataset is closed.
struct FeatureDeleter {
    void operator()(OGRFeatureH h) const { OGR_F_Destroy(h); }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;
using FeaturePtr = std::unique_ptr<void, FeatureDeleter>;

// Indexed by shape, both when filling and when checking. The second name mixes double quotes, a
// comma, apostrophes and half-width kana, which would show faulty quoting or encoding.
inline const char16_t* const kNames[] = {u"東京都千代田区", u"髙﨑 \"本店\", 'ｶﾅ'", u"plain"};

// Fields of every kind (a "UID" field among them, which the export drops),
// three shapes of the type, the last with null values.
inline void fillLayer(TGIS_LayerVector& l, TGIS_ShapeType type, bool z)
{
    const TGIS_DimensionType dim = z ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY;
    l.SetDefaultShapeType(type);
    l.SetDefaultDimension(dim);
    l.SetCS(TGIS_CSFactory::ByEPSG(6677));
    l.SetCodePage(932);
    // Eight fields are defined from here on; without this one seven remain, the number
    // expectRoundTrip expects.
    l.AddField("UID", TGIS_FieldType::Number, 9);
    l.AddField("NAME", TGIS_FieldType::String, 40);
    l.AddField("CODE", TGIS_FieldType::Number, 9);
    l.AddField("AMOUNT", TGIS_FieldType::Number, 12, 3);
    l.AddField("RATIO", TGIS_FieldType::Float);
    l.AddField("FLAG", TGIS_FieldType::Boolean);
    l.AddField("DAY", TGIS_FieldType::Date);
    l.AddField("名称", TGIS_FieldType::String, 20);
    for (int i = 0; i < 3; ++i) {
        TGIS_Shape* s = l.CreateShape(type, dim);
        // Shapes lie 300 apart in x, so the 100-wide polygons never touch. With z, shape 2 starts
        // at (-19400, 35200, 12.5).
        const double x = -20000 + i * 300, y = 35000 + i * 100, h = z ? 10.5 + i : 0.0;
        switch (type) {
        case TGIS_ShapeType::Point:
            s->AddPoint3D({x + 0.125, y + 0.5, h});
            break;
        case TGIS_ShapeType::MultiPoint:
            s->AddPoint3D({x, y, h});
            s->AddPoint3D({x + 10, y + 20, h + 1});
            break;
        case TGIS_ShapeType::Arc:
            s->AddPart();
            s->AddPoint3D({x, y, h});
            s->AddPoint3D({x + 30, y + 40, h + 1});
            // Only the middle line gets a second part. Measured in the plane its parts are 50 (30,
            // 40) and 10 (6, 8) long, 60 together.
            if (i == 1) {
                s->AddPart();
                s->AddPoint3D({x, y + 100, h});
                s->AddPoint3D({x + 6, y + 108, h});
            }
            break;
        default:
            s->AddPart();
            // The ring is closed by repeating its first point and runs counter-clockwise, while
            // the hole below runs clockwise. Shape 0 therefore has an area of 10000 - 625 = 9375.
            for (auto [px, py] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}, {0.0, 0.0}})
                s->AddPoint3D({x + px, y + py, h});
            if (i == 0) {
                s->AddPart();
                for (auto [px, py] : {std::pair{25.0, 25.0}, {25.0, 50.0}, {50.0, 50.0}, {50.0, 25.0}, {25.0, 25.0}})
                    s->AddPoint3D({x + px, y + py, h});
            }
            break;
        }
        s->SetField("UID", 900 + i);
        s->SetField("NAME", QString::fromUtf16(kNames[i]));
        s->SetField("CODE", 100 + i);
        s->SetField("FLAG", i == 0);
        s->SetField("名称", QStringLiteral("区%1").arg(i));
        // The last shape never gets these three fields, which is how it comes to have nulls. The
        // numbers given to the others are exact in binary, so they can be compared without a wide
        // tolerance.
        if (i != 2) {
            s->SetField("AMOUNT", 1234.5 + i);
            s->SetField("RATIO", 0.25 * (i + 1));
            s->SetField("DAY", QDateTime(QDate(2024, 1 + i, 2), QTime(i * 3, 4, 5)));
        }
    }
}

// Stands in for the application's layer list. It must outlive, and stay at the same address as,
// any lookup it gave out, because the lambda captures this.
struct Viewer {
    std::vector<std::unique_ptr<TGIS_LayerVector>> layers;

    TGIS_LayerVector& add(const QString& name, TGIS_ShapeType type = TGIS_ShapeType::Polygon, bool z = false)
    {
        // Each layer is allocated separately, so the reference returned here stays valid when a
        // later add makes the vector grow.
        layers.push_back(std::make_unique<TGIS_LayerVector>());
        layers.back()->SetName(name);
        fillLayer(*layers.back(), type, z);
        return *layers.back();
    }
    TExportLayerLookup lookup()
    {
        // Names match without regard to case and the first match wins; an unknown name gives
        // nullptr, which the exporter has to handle.
        return [this](const QString& name) -> TGIS_Layer* {
            for (auto& l : layers)
                if (l->Name().compare(name, Qt::CaseInsensitive) == 0)
                    return l.get();
            return nullptr;
        };
    }
};

inline QStringList entries(const QString& folder)
{
    // Hidden entries are listed too, so a leftover temporary file cannot go unnoticed. Sorting by
    // name lets callers compare with a fixed list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

inline std::unique_ptr<TGIS_LayerVector> openOwn(const QString& definition)
{
    // Either failure, creating the layer or opening it, is recorded as a test failure with its
    // message and ends in a null result, so callers check the pointer before using it.
    QString error;
    auto l = GisCreateLayer({}, definition, &error);
    EXPECT_TRUE(l) << error.toStdString();
    if (l && !l->Open()) {
        ADD_FAILURE() << l->LastError().toStdString();
        return nullptr;
    }
    return l;
}

inline QList<TGIS_Uid> uidsOf(const TGIS_LayerVector& l)
{
    // Keeps the order in which the layer yields its shapes, so comparing with {1, 2, 3} tests
    // order as well as content.
    QList<TGIS_Uid> out;
    for (TGIS_Shape* s : l.Loop())
        out << s->Uid();
    return out;
}

// Exports a generated layer of the kind and reads it back with GDAL and with
// our own opener: the source's shapes and values, without "UID".
inline void expectRoundTrip(TGIS_ShapeType type, bool z, OGRwkbGeometryType gdalType)
{
    // Drivers must be registered before GDALOpenEx can recognise the file.
    GDALAllRegister();
    {
        SCOPED_TRACE(QStringLiteral("type %1 z %2").arg(int(type)).arg(z).toStdString());
        // Declared first and so destroyed last, after both readers below have let go of the files
        // in it.
        QTemporaryDir dir;
        Viewer v;
        const TGIS_LayerVector& src = v.add("roads", type, z);
        platform::ScopedMessageFake fake;
        ASSERT_EQ(ExportLayerToSQLite(dir.filePath("roads.sqlite"), "roads", {}, v.lookup()), 0)
            << fake.texts().join('\n').toStdString();
        EXPECT_EQ(entries(dir.path()), (QStringList{"roads.sqlite", "roads.ttkls"})) << "no temporary leftovers";

        const QByteArray file = dir.filePath("roads.sqlite").toUtf8();
        DatasetPtr ds(GDALOpenEx(file.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        ASSERT_TRUE(ds);
        OGRLayerH gl = GDALDatasetGetLayerByName(ds.get(), "roads");
        ASSERT_TRUE(gl);
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(gl);
        EXPECT_EQ(OGR_FD_GetFieldIndex(defn, "UID"), -1);
        EXPECT_EQ(OGR_FD_GetFieldCount(defn), 7);
        EXPECT_EQ(OGR_L_GetFeatureCount(gl, TRUE), 3);
        OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(gl);
        ASSERT_TRUE(srs);
        EXPECT_STREQ(OSRGetAuthorityCode(srs, nullptr), "6677");

        // Counting features may move the layer's read cursor, so reading is set back to the first
        // one.
        OGR_L_ResetReading(gl);
        int i = 0;
        while (FeaturePtr f{OGR_L_GetNextFeature(gl)}) {
            // A fourth feature would index past the end of kNames, so the check stops here
            // instead.
            ASSERT_LT(i, 3);
            // Uids start at 1 and i at 0; this relies on GDAL returning the features in uid order.
            const TGIS_Shape* s = src.GetShape(i + 1);
            auto field = [&](const char* name) { return OGR_F_GetFieldIndex(f.get(), name); };
            EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(f.get(), field("NAME"))), QString::fromUtf16(kNames[i]));
            EXPECT_EQ(QString::fromUtf8(OGR_F_GetFieldAsString(f.get(), field("名称"))), QStringLiteral("区%1").arg(i));
            EXPECT_EQ(OGR_F_GetFieldAsInteger(f.get(), field("CODE")), 100 + i);
            EXPECT_EQ(OGR_F_GetFieldAsInteger(f.get(), field("FLAG")), i == 0 ? 1 : 0);
            if (i == 2) {
                for (const char* n : {"AMOUNT", "RATIO", "DAY"})
                    EXPECT_TRUE(OGR_F_IsFieldNull(f.get(), field(n))) << n;
            } else {
                EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(f.get(), field("AMOUNT")), 1234.5 + i);
                EXPECT_DOUBLE_EQ(OGR_F_GetFieldAsDouble(f.get(), field("RATIO")), 0.25 * (i + 1));
                int y = 0, mo = 0, d = 0, h = 0, mi = 0, tz = 0;
                float sec = 0;
                ASSERT_TRUE(OGR_F_GetFieldAsDateTimeEx(f.get(), field("DAY"), &y, &mo, &d, &h, &mi, &sec, &tz));
                EXPECT_EQ(QDateTime(QDate(y, mo, d), QTime(h, mi, int(sec))), QDateTime(QDate(2024, 1 + i, 2), QTime(i * 3, 4, 5)));
            }
            OGRGeometryH g = OGR_F_GetGeometryRef(f.get());
            ASSERT_TRUE(g);
            // Flattening removes the Z flag from the type, so one gdalType serves both the 2D and
            // 3D runs; the next check covers the heights.
            EXPECT_EQ(wkbFlatten(OGR_G_GetGeometryType(g)), gdalType);
            EXPECT_EQ(bool(OGR_G_Is3D(g)), z);
            OGREnvelope3D e;
            OGR_G_GetEnvelope3D(g, &e);
            const TGIS_Extent se = s->Extent();
            EXPECT_DOUBLE_EQ(e.MinX, se.XMin);
            EXPECT_DOUBLE_EQ(e.MaxY, se.YMax);
            if (z) {
                // Starts below any real height. For the 3D line of shape 1 the result is 12.5, its
                // first part rising from 11.5 by 1.
                double maxZ = -1e300;
                for (int p = 0; p < s->GetNumParts(); ++p)
                    for (int k = 0; k < s->GetPartSize(p); ++k)
                        maxZ = std::max(maxZ, s->GetPoint3D(p, k).Z);
                EXPECT_DOUBLE_EQ(e.MaxZ, maxZ);
            }
            // A lost hole would show here: shape 0 would measure 10000 instead of 9375. The small
            // tolerance allows for the two libraries summing differently.
            if (type == TGIS_ShapeType::Polygon) {
                EXPECT_NEAR(OGR_G_Area(g), s->Area(), 1e-6);
            }
            if (type == TGIS_ShapeType::Arc) {
                EXPECT_NEAR(OGR_G_Length(g), s->Length(), 1e-6);
            }
            ++i;
        }
        // The guard inside the loop catches extra features, this one catches missing ones.
        EXPECT_EQ(i, 3);

        // Our own opener, through the definition file.
        auto own = openOwn(dir.filePath("roads.ttkls"));
        ASSERT_TRUE(own);
        EXPECT_EQ(own->ClassName(), "TGIS_LayerSqlSqlite");
        EXPECT_EQ(own->FindField("UID"), -1);
        EXPECT_EQ(own->CS()->EPSG(), 6677);
        // Has to stop the check on a mismatch, since the loop below dereferences GetShape for each
        // of these uids.
        ASSERT_EQ(uidsOf(*own), (QList<TGIS_Uid>{1, 2, 3}));
        for (TGIS_Uid uid = 1; uid <= 3; ++uid) {
            const TGIS_Shape* a = src.GetShape(uid);
            const TGIS_Shape* b = own->GetShape(uid);
            for (const char* n : {"NAME", "CODE", "AMOUNT", "RATIO", "FLAG", "DAY", "名称"})
                EXPECT_EQ(b->GetFieldAsText(QString::fromUtf8(n)), a->GetFieldAsText(QString::fromUtf8(n))) << n;
            // Tested apart from the text, which need not tell a null from an empty value. Uid 3 is
            // the shape with index 2.
            EXPECT_EQ(b->GetField("AMOUNT").isNull(), uid == 3);
            // Part and point counts are asserted before they are used as bounds for both shapes.
            // The points themselves must then match exactly, without tolerance.
            ASSERT_EQ(b->GetNumParts(), a->GetNumParts());
            for (int p = 0; p < a->GetNumParts(); ++p) {
                ASSERT_EQ(b->GetPartSize(p), a->GetPartSize(p));
                for (int k = 0; k < a->GetPartSize(p); ++k)
                    EXPECT_EQ(b->GetPoint3D(p, k), a->GetPoint3D(p, k));
            }
        }
    }
}

} // namespace sqliteexporttest
