/*
 * Builds small, predictable vector layers and checks whether another layer or coordinate system
 * carries the same content. A test describes the layer in a SampleSpec, has fillSample write it,
 * passes it through whatever it examines, and gives the expected and the resulting layer to
 * expectSameShapes with a CompareSpec that says how strict to be. Coordinate systems are not part
 * of that comparison; sameSystem checks them separately. The comparisons only read their arguments
 * and report through GoogleTest.
 */
#pragma once
// Sample layers and comparisons shared by the storage tests.

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>

#include <cmath>

namespace storagetest {

struct SampleSpec {
    TGIS_ShapeType type = TGIS_ShapeType::Polygon;
    // Sets the dimension of the layer and its shapes alike; the shapes then start at heights 10.5,
    // 11.5 and 12.5 instead of 0.
    bool z = false;
    int epsg = 6677;          // 0: no system
    double x0 = -20000.0;     // origin of the generated coordinates
    double y0 = 35000.0;
    // Also sets the spacing: shape i starts at x0 + 3 * scale * i, y0 + scale * i, so by default
    // shape 1 starts at -19700, 35100. Must not be 0, because the polygon heights divide by it.
    double scale = 100.0;     // size of the shapes
    bool japaneseFieldName = true;
    bool multiPart = true; // the second line gets a second part
};

// Fields of every kind, three shapes of the type (with a hole, two parts and a
// null value among them) and Japanese text.
inline void fillSample(TGIS_LayerVector& l, const SampleSpec& layout)
{
    l.SetDefaultShapeType(layout.type);
    l.SetDefaultDimension(layout.z ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY);
    if (layout.epsg > 0)
        l.SetCS(TGIS_CSFactory::ByEPSG(layout.epsg));
    l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 40);
    l.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 9);
    l.AddField(QStringLiteral("AREA"), TGIS_FieldType::Number, 12, 3);
    l.AddField(QStringLiteral("RATIO"), TGIS_FieldType::Float);
    l.AddField(QStringLiteral("FLAG"), TGIS_FieldType::Boolean);
    l.AddField(QStringLiteral("DAY"), TGIS_FieldType::Date);
    if (layout.japaneseFieldName)
        l.AddField(QStringLiteral("名称"), TGIS_FieldType::String, 20);
    // One name for each pass of the loop below; a fourth shape would need a fourth name.
    const char16_t* names[] = {u"東京都千代田区", u"ｶﾀｶﾅ・髙﨑", u"plain"};
    for (int i = 0; i < 3; ++i) {
        TGIS_Shape* s = l.CreateShape(layout.type, layout.z ? TGIS_DimensionType::XYZ : TGIS_DimensionType::XY);
        const double x = layout.x0 + i * layout.scale * 3, y = layout.y0 + i * layout.scale, d = layout.scale;
        const double z = layout.z ? 10.5 + i : 0.0;
        // Geometry goes between Lock and Unlock, fields after it. A new case must leave by break,
        // not return, to reach the Unlock.
        s->Lock();
        switch (layout.type) {
        case TGIS_ShapeType::Point:
            s->AddPoint3D({x + 0.123456, y + 0.654321, z});
            break;
        case TGIS_ShapeType::MultiPoint:
            s->AddPoint3D({x, y, z});
            s->AddPoint3D({x + d, y + d, z + 1});
            break;
        case TGIS_ShapeType::Arc:
            s->AddPart();
            s->AddPoint3D({x, y, z});
            s->AddPoint3D({x + d, y + d / 2, z + 1});
            s->AddPoint3D({x + 2 * d, y, z + 2});
            if (i == 1 && layout.multiPart) {
                s->AddPart();
                s->AddPoint3D({x, y + 2 * d, z});
                s->AddPoint3D({x + d, y + 3 * d, z});
            }
            break;
        default:
            s->AddPart();
            // The ring is closed by repeating its first corner as the fifth point. px / d is 0 on
            // the left edge and 1 on the right, so heights are z or z + 1 at whatever scale.
            for (auto [px, py] : {std::pair{0.0, 0.0}, {d, 0.0}, {d, d}, {0.0, d}, {0.0, 0.0}})
                s->AddPoint3D({x + px, y + py, z + px / d});
            if (i == 0) { // a hole
                s->AddPart();
                // These are fractions of d, running round the opposite way to the outer ring. With
                // d = 100 the hole spans 25 to 50 on both axes.
                for (auto [px, py] : {std::pair{0.25, 0.25}, {0.25, 0.5}, {0.5, 0.5}, {0.5, 0.25}, {0.25, 0.25}})
                    s->AddPoint3D({x + px * d, y + py * d, z});
            }
            break;
        }
        s->Unlock();
        s->SetField(QStringLiteral("NAME"), QString::fromUtf16(names[i]));
        s->SetField(QStringLiteral("CODE"), 100 + i);
        if (i != 2) { // the last shape leaves these null
            s->SetField(QStringLiteral("AREA"), 1234.5 + i);
            s->SetField(QStringLiteral("RATIO"), 0.25 * (i + 1));
            s->SetField(QStringLiteral("DAY"), QDateTime(QDate(2024, 1 + i, 2), QTime(0, 0)));
        }
        // Set for the last shape too, so that false stays distinct from the nulls beside it.
        s->SetField(QStringLiteral("FLAG"), i == 0);
        if (layout.japaneseFieldName)
            s->SetField(QStringLiteral("名称"), QStringLiteral("区%1").arg(i));
    }
    // Stays last, so that the layer leaves here unmarked whatever the calls above did to the flag.
    l.SetMustSave(false);
}

// The same system, also when one side came back through a format that does
// not keep EPSG codes: points convert alike.
inline ::testing::AssertionResult sameSystem(const TGIS_CSCoordinateSystemPtr& a, const TGIS_CSCoordinateSystemPtr& b)
{
    // Two missing systems count as equal. Past this line both pointers can be dereferenced.
    if (!a || !b)
        return a == b ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "one system is missing";
    // A shared positive code settles the matter. Differing codes are not yet a failure; they go on
    // to the points.
    if (a->EPSG() > 0 && a->EPSG() == b->EPSG())
        return ::testing::AssertionSuccess();
    // The first point is the default origin of SampleSpec, the second has both signs swapped, so
    // agreement around one spot alone is not enough.
    for (const TGIS_Point3D p : {TGIS_Point3D(-20000, 35000), TGIS_Point3D(10000, -40000)}) {
        const auto wa = a->ToWGS3D(p), wb = b->ToWGS3D(p);
        // A point that either side cannot convert counts as a difference. Heights are not
        // compared.
        if (!wa || !wb || std::abs(wa->X - wb->X) > 1e-9 || std::abs(wa->Y - wb->Y) > 1e-9)
            return ::testing::AssertionFailure() << a->Name().toStdString() << " vs " << b->Name().toStdString();
    }
    return ::testing::AssertionSuccess();
}

struct CompareSpec {
    double tolerance = 1e-9;
    bool z = true;
    QStringList fields; // compared as text
    // Works one way only: an empty expected text accepts "0", but an expected "0" does not accept
    // an empty text.
    bool nullReadsAsZero = false; // formats without nulls (MapInfo)
};

// Same live shapes in the same order: type, parts, points, chosen fields.
inline void expectSameShapes(const TGIS_LayerVector& expected, const TGIS_LayerVector& actual, const CompareSpec& c)
{
    // Deleted shapes are dropped first, so k in the messages counts live shapes and may differ
    // from the ShapeAt index.
    std::vector<const TGIS_Shape*> a, b;
    for (qsizetype i = 0; i < expected.ShapeCount(); ++i)
        if (!expected.ShapeAt(i)->IsDeleted())
            a.push_back(expected.ShapeAt(i));
    for (qsizetype i = 0; i < actual.ShapeCount(); ++i)
        if (!actual.ShapeAt(i)->IsDeleted())
            b.push_back(actual.ShapeAt(i));
    // A failed ASSERT leaves only this function and the calling test runs on. It is needed here
    // because b is indexed by the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        const TGIS_Shape& s = *a[k];
        const TGIS_Shape& t = *b[k];
        EXPECT_EQ(t.ShapeType(), s.ShapeType()) << "shape " << k;
        ASSERT_EQ(t.GetNumParts(), s.GetNumParts()) << "shape " << k;
        // Area and length gather the rounding of many points, hence the wider margin: a tolerance
        // of 1e-9 allows 1e-6 here.
        EXPECT_NEAR(t.Area(), s.Area(), c.tolerance * 1000) << "shape " << k;
        EXPECT_NEAR(t.Length(), s.Length(), c.tolerance * 1000) << "shape " << k;
        for (int p = 0; p < s.GetNumParts(); ++p) {
            ASSERT_EQ(t.GetPartSize(p), s.GetPartSize(p)) << "shape " << k << " part " << p;
            // Rings may come back starting elsewhere or turned: compare as point sets in order of either direction.
            const int n = s.GetPartSize(p);
            auto close = [&](const TGIS_Point3D& x, const TGIS_Point3D& y) {
                return std::abs(x.X - y.X) <= c.tolerance && std::abs(x.Y - y.Y) <= c.tolerance &&
                       (!c.z || std::abs(x.Z - y.Z) <= c.tolerance);
            };
            bool same = true;
            for (int i = 0; i < n && same; ++i)
                same = close(t.GetPoint3D(p, i), s.GetPoint3D(p, i));
            // Only polygons get a second try, read from the end: with n = 5, point 0 is held
            // against point 4. A closed ring has the same point at both ends, so turning it keeps
            // its start.
            if (!same && s.ShapeType() == TGIS_ShapeType::Polygon) {
                same = true;
                for (int i = 0; i < n && same; ++i)
                    same = close(t.GetPoint3D(p, i), s.GetPoint3D(p, n - 1 - i));
            }
            EXPECT_TRUE(same) << "shape " << k << " part " << p << " first point " << t.GetPoint3D(p, 0).X << ","
                              << t.GetPoint3D(p, 0).Y << "," << t.GetPoint3D(p, 0).Z << " expected "
                              << s.GetPoint3D(p, 0).X << "," << s.GetPoint3D(p, 0).Y << "," << s.GetPoint3D(p, 0).Z;
        }
        for (const QString& f : c.fields) {
            const QString want = s.GetFieldAsText(f);
            if (c.nullReadsAsZero && want.isEmpty() && t.GetFieldAsText(f) == u"0")
                continue;
            EXPECT_EQ(t.GetFieldAsText(f), want) << "shape " << k << " field " << f.toStdString();
        }
    }
}

} // namespace storagetest
