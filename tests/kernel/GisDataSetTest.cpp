/*
 * Exercises a data set that presents a vector layer as a table of records with a current row.
 * Opening it takes the layer and optionally an extent and a query, which narrow the records;
 * First, Next and Locate move the current row. Changes made after Edit stay in the data set until
 * Post writes them to the shape, or Cancel drops them. The fixture's layer is shared by the data
 * sets of a test, so an edit through one, or directly on the layer, is there for the others.
 */
#include "kernel/GisDataSet.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

class DataSetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
        l.AddField(QStringLiteral("CODE"), TGIS_FieldType::Number, 10);
        l.AddField(QStringLiteral("DAY"), TGIS_FieldType::Date);
        for (int i = 1; i <= 4; ++i) {
            // Right triangles with legs of 2, so each has an area of 2.0, spaced 10 apart: shape 1
            // spans x 10 to 12, shape 2 spans 20 to 22. The loop starts at 1 so that i matches the
            // uid the tests look up.
            TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Polygon);
            for (const TGIS_Point& p : {TGIS_Point(i * 10, 0), TGIS_Point(i * 10 + 2, 0), TGIS_Point(i * 10 + 2, 2)})
                s->AddPoint(p);
            s->SetField(QStringLiteral("NAME"), QStringLiteral("n%1").arg(i));
            // Shape 3 gets no CODE, and no shape gets a DAY, which gives the tests their nulls.
            if (i != 3)
                s->SetField(QStringLiteral("CODE"), i * 100);
        }
        // Building the layer counts as a change; cleared here so that MustSave later shows only
        // what Post did.
        l.SetMustSave(false);
    }
    TGIS_LayerVector l;
};

} // namespace

TEST_F(DataSetFixture, FieldsRecordsAndNulls)
{
    TGIS_DataSet ds;
    ASSERT_TRUE(ds.Open(&l));
    EXPECT_EQ(ds.FieldNames(),
              (QStringList{QStringLiteral("GIS_UID"), QStringLiteral("GIS_SELECTED"), QStringLiteral("GIS_HIDDEN"),
                           QStringLiteral("NAME"), QStringLiteral("CODE"), QStringLiteral("DAY"),
                           QStringLiteral("GIS_AREA"), QStringLiteral("GIS_LENGTH")}));
    // Found by a lower-case name: the lookup ignores case.
    EXPECT_EQ(ds.Field(ds.FindField(QStringLiteral("name"))).FieldType, TGIS_DataSetFieldType::WideString);
    EXPECT_EQ(ds.Field(ds.FindField(QStringLiteral("CODE"))).FieldType, TGIS_DataSetFieldType::Integer);
    EXPECT_EQ(ds.Field(ds.FindField(QStringLiteral("DAY"))).FieldType, TGIS_DataSetFieldType::DateTime);
    EXPECT_TRUE(ds.Field(ds.FindField(QStringLiteral("GIS_UID"))).ReadOnly);
    EXPECT_EQ(ds.RecordCount(), 4);

    QStringList names;
    for (ds.First(); !ds.Eof(); ds.Next())
        names << ds.ValueAsText(QStringLiteral("NAME"));
    EXPECT_EQ(names, (QStringList{QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("n4")}));

    ASSERT_TRUE(ds.Locate(QStringLiteral("GIS_UID"), 3));
    EXPECT_TRUE(ds.IsNull(QStringLiteral("CODE")));
    EXPECT_TRUE(ds.IsNull(QStringLiteral("DAY")));
    EXPECT_DOUBLE_EQ(ds.Value(QStringLiteral("GIS_AREA")).toDouble(), 2.0);
    EXPECT_FALSE(ds.Locate(QStringLiteral("NAME"), QStringLiteral("zzz")));
    EXPECT_EQ(ds.CurrentUid(), 3) << "a failed locate stays put";

    TGIS_DataSet filtered;
    ASSERT_TRUE(filtered.Open(&l, GisWholeWorld(), QStringLiteral("GIS_UID=2")));
    EXPECT_EQ(filtered.RecordCount(), 1);
    EXPECT_EQ(filtered.ValueAsText(QStringLiteral("CODE")), QStringLiteral("200"));
    TGIS_DataSet inBox;
    ASSERT_TRUE(inBox.Open(&l, TGIS_Extent(19, -1, 31, 1)));
    // The box covers x 19 to 31, so it takes in shape 2 (20 to 22) whole and shape 3 (30 to 32) in
    // part; shapes 1 and 4 lie outside.
    EXPECT_EQ(inBox.RecordCount(), 2);

    TGIS_DataSet bad;
    // The comparison has no right-hand side, so Open must fail, leave the data set inactive and
    // give an error text.
    EXPECT_FALSE(bad.Open(&l, GisWholeWorld(), QStringLiteral("GIS_UID=")));
    EXPECT_FALSE(bad.Active());
    EXPECT_FALSE(bad.Error().isEmpty());
}

TEST_F(DataSetFixture, EditAndPost)
{
    TGIS_DataSet ds;
    ASSERT_TRUE(ds.Open(&l, GisWholeWorld(), QStringLiteral("GIS_UID=2")));
    ASSERT_TRUE(ds.Edit());
    EXPECT_TRUE(ds.SetValueAsText(QStringLiteral("CODE"), QStringLiteral("7")));
    EXPECT_TRUE(ds.SetValue(QStringLiteral("NAME"), QVariant()));
    EXPECT_TRUE(ds.SetValueAsText(QStringLiteral("DAY"), QStringLiteral("2024/05/06")));
    EXPECT_TRUE(ds.SetValue(QStringLiteral("GIS_SELECTED"), true));
    // A text that is no number is refused and must not disturb the 7 already pending, which is
    // read back below.
    EXPECT_FALSE(ds.SetValueAsText(QStringLiteral("CODE"), QStringLiteral("seven")));
    EXPECT_FALSE(ds.Error().isEmpty());
    // GIS_UID is read-only and NOPE does not exist; both refusals leave the edit open, as the
    // later Post shows.
    EXPECT_FALSE(ds.SetValue(QStringLiteral("GIS_UID"), 5));
    EXPECT_FALSE(ds.SetValue(QStringLiteral("NOPE"), 5));
    // Pending until posted.
    EXPECT_EQ(ds.ValueAsText(QStringLiteral("CODE")), QStringLiteral("7"));
    EXPECT_EQ(l.GetShape(2)->GetFieldAsText(QStringLiteral("CODE")), QStringLiteral("200"));
    EXPECT_FALSE(l.MustSave());
    ASSERT_TRUE(ds.Post());
    const TGIS_Shape* s = l.GetShape(2);
    EXPECT_EQ(s->GetField(QStringLiteral("CODE")).toLongLong(), 7);
    EXPECT_TRUE(s->GetField(QStringLiteral("NAME")).isNull());
    EXPECT_EQ(s->GetField(QStringLiteral("DAY")).toDateTime().date(), QDate(2024, 5, 6));
    EXPECT_TRUE(s->IsSelected());
    EXPECT_TRUE(l.MustSave());

    // Cancel drops pending values.
    ds.Edit();
    ds.SetValue(QStringLiteral("CODE"), 9);
    ds.Cancel();
    EXPECT_EQ(l.GetShape(2)->GetField(QStringLiteral("CODE")).toLongLong(), 7);

    // A shape deleted after opening can no longer be posted.
    ds.Edit();
    ds.SetValue(QStringLiteral("CODE"), 9);
    // Deleted on the layer behind the data set's back, so Post has to find the shape missing
    // rather than write to it.
    l.DeleteShape(2);
    EXPECT_FALSE(ds.Post());
    EXPECT_FALSE(ds.Error().isEmpty());

    l.SetReadOnly(true);
    TGIS_DataSet ro;
    // A read-only layer can still be opened and read; only Edit is refused.
    ASSERT_TRUE(ro.Open(&l));
    EXPECT_FALSE(ro.Edit());
}
