// View boxes, polygon merge, hole polygons, line joins and vertex markers over
// generated layers of the main viewer; results saved to SQLite and read back
// with GDAL.
#include "tools/input/InputToolsSupport.h"

#include "kernel/GisParams.h"
#include "kernel/GisTopology.h"
#include "platform/widgets/TColorBox.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/FormRegistry.h"
#include "shared/brevantLib.h"
#include "tools/overlay/ClipFrm.h"
#include "tools/ToolForms.h"
#include "tools/edit/ProgressBoxFrm.h"
#include "tools/edit/HolePolygonFrm.h"
#include "tools/edit/VertexMarkerFrm.h"
#include "tools/edit/LineLinkFrm.h"
#include "tools/edit/PolygonMergeFrm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include <gdal.h>
#include <geos_c.h>
#include <ogr_api.h>

namespace {

using Ring = std::vector<TGIS_Point>;

// The ring is closed: it starts at the lower left corner, goes up first and repeats the start as
// its fifth point. Tests that need an open ring or another order spell out their points.
Ring square(double x, double y, double size)
{
    return {{x, y}, {x, y + size}, {x + size, y + size}, {x + size, y}, {x, y}};
}

struct PolygonToolsTest : InputToolFixture {
    // Made anew in SetUp for each test, so the UIDs counted on it start from an empty layer.
    TGIS_LayerVector* polygons = nullptr;

    // An override replaces the base method, so the base SetUp has to be called by hand, and first,
    // before addLayer is used.
    void SetUp() override
    {
        InputToolFixture::SetUp();
        polygons = addLayer("parcels", TGIS_ShapeType::Polygon);
        polygons->SetCaption("区画");
        polygons->AddField("NAME", TGIS_FieldType::String, 20);
    }

    // Each ring becomes one part of a single shape. A ring inside an earlier one counts as a hole:
    // squares of 10 and 2 give an area of 100 - 4 = 96. The UID is returned and not the pointer,
    // because several operations under test delete their source shapes.
    TGIS_Uid addPolygon(TGIS_LayerVector& layer, const std::vector<Ring>& parts, const QString& name = {})
    {
        TGIS_Shape* s = layer.CreateShape(TGIS_ShapeType::Polygon);
        for (const Ring& ring : parts) {
            s->AddPart();
            for (const TGIS_Point& p : ring)
                s->AddPoint(p);
        }
        // An empty name skips the field, so the helper also works for layers that were given no
        // NAME field.
        if (!name.isEmpty())
            s->SetField("NAME", name);
        return s->Uid();
    }
    TShapePick pick(TGIS_LayerVector& layer, TGIS_Uid uid) { return PickOfShape(layer.GetShape(uid)); }
    // Counts by walking the layer, because GetLastUid does not go down when shapes are deleted.
    // Tests use the walk for "what is left" and the last UID for "was anything new made".
    int liveShapes(const TGIS_LayerVector& layer)
    {
        int n = 0;
        // The const_cast lets a read-only reference be walked with Loop; the body only counts and
        // changes no shape.
        for (TGIS_Shape* s : const_cast<TGIS_LayerVector&>(layer).Loop()) {
            Q_UNUSED(s);
            ++n;
        }
        return n;
    }
    // Searches the whole status history and not only the last text. A test that checks the same
    // text twice has to clear link.statuses in between, as the merge refusals do.
    bool said(const QString& text) const { return link.statuses.contains(text); }

    // The layer's shapes written to a SQLite file and read back with GDAL:
    // one "area|field" text per feature.
    QStringList roundTrip(const TGIS_LayerVector& layer, const char* field)
    {
        // The shapes go to a scratch layer and that one is saved, so the layer under test stays as
        // it is in the viewer. The default shape type is set before the export.
        auto copy = std::make_unique<TGIS_LayerVector>();
        copy->SetName("copy");
        copy->SetDefaultShapeType(layer.DefaultShapeType());
        EXPECT_TRUE(layer.ExportLayer(*copy));
        // The file is named after the layer, so two round trips of one layer in the same test
        // would use the same path.
        const QString path = dir.filePath(layer.Name() + ".sqlite");
        QString error;
        EXPECT_TRUE(saveLayerAs(gis.get(), copy, path, true, &error)) << error.toStdString();
        GDALAllRegister();
        QStringList out;
        // The result is null when the file can't be opened. The marker text returned then makes
        // the caller's comparison fail with a readable reason and not with a crash.
        GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
        if (!ds)
            return {"<cannot open>"};
        OGRLayerH l = GDALDatasetGetLayer(ds, 0);
        OGR_L_ResetReading(l);
        // GDAL hands over each feature to the caller, so it is destroyed at the end of the loop
        // body. The geometry only borrows from the feature and must not be freed or used after
        // that.
        while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
            OGRGeometryH g = OGR_F_GetGeometryRef(f);
            // A feature without geometry reports -1, which no real area can equal. Holes are
            // subtracted by GDAL, so the saved text also proves that the parts were written as
            // holes.
            const double area = g ? OGR_G_Area(g) : -1;
            // The index is negative for a field the file does not have. A missing, unset or null
            // field leaves nothing after the bar.
            const int idx = OGR_F_GetFieldIndex(f, field);
            out << QString::number(area) + "|" +
                       (idx >= 0 && OGR_F_IsFieldSetAndNotNull(f, idx) ? QString::fromUtf8(OGR_F_GetFieldAsString(f, idx))
                                                                       : QString());
            OGR_F_Destroy(f);
        }
        GDALClose(ds);
        return out;
    }
};

// ---- view boxes

TEST_F(PolygonToolsTest, ViewBoxesFollowTheRateAndStyleTheLayerOnlyWhenItIsMade)
{
    // Read once before any box is made; the centre and the sides of all three boxes are checked
    // against this extent.
    const TGIS_Extent visible = gis->VisibleExtent();
    const double cx = (visible.XMin + visible.XMax) / 2, cy = (visible.YMin + visible.YMax) / 2;
    const double w = visible.XMax - visible.XMin, h = visible.YMax - visible.YMin;
    struct Row {
        const char* rate;
        double factor;
    };
    // The text "abc" can't be read as a number and counts as 100, so its box covers the whole
    // view.
    const Row rows[] = {{"100", 1.0}, {"50", 0.5}, {"abc", 1.0}};
    TViewBoxRequest request;
    request.fillColor = GisColorFromRGB(255, 0, 0);
    request.outlineColor = GisColorFromRGB(0, 0, 255);
    request.pattern = 2;
    request.lineWidth = "SIZE:2pt";
    request.transparency = "30";
    // Counts the boxes made so far and is at the same time the UID expected next: all presses go
    // into one layer, whose UIDs start at 1.
    int expected = 0;
    for (const Row& row : rows) {
        request.rate = row.rate;
        request.memo = expected == 0 ? QString("一回目") : QString();
        TGIS_LayerVector* layer = CreateViewBox(*gis, request);
        ASSERT_NE(layer, nullptr);
        ++expected;
        ASSERT_EQ(layer->GetLastUid(), expected);
        const TGIS_Shape& s = *layer->GetShape(layer->GetLastUid());
        ASSERT_EQ(s.GetPartSize(0), 5) << row.rate;
        const TGIS_Extent e = s.Extent();
        // The rate scales the sides and not the area: at 50 the box is half as wide and half as
        // high, which is a quarter of the view.
        EXPECT_DOUBLE_EQ(e.XMax - e.XMin, w * row.factor) << row.rate;
        EXPECT_DOUBLE_EQ(e.YMax - e.YMin, h * row.factor) << row.rate;
        EXPECT_DOUBLE_EQ((e.XMin + e.XMax) / 2, cx);
        EXPECT_DOUBLE_EQ((e.YMin + e.YMax) / 2, cy);
        // The ring starts at the lower left and goes up first. The fifth point repeats the first,
        // which is why the part size above is 5.
        EXPECT_EQ(s.GetPoint(0, 0), TGIS_Point(e.XMin, e.YMin));
        EXPECT_EQ(s.GetPoint(0, 1), TGIS_Point(e.XMin, e.YMax));
        EXPECT_EQ(s.GetPoint(0, 4), s.GetPoint(0, 0));
        // Only the form of the time stamp is checked, since its value depends on when the test
        // runs.
        EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                        .match(s.GetFieldAsText("_TIMESTAMP"))
                        .hasMatch());
        EXPECT_EQ(s.GetFieldAsText("_MEMO"), expected == 1 ? QString("一回目") : QString());
        // Only the first press styles the layer.
        request.fillColor = GisColorFromRGB(0, 255, 0);
        // With the green fill set above, this differs from the first request. If a later press
        // styled the layer again, the checks below would find green and 90 where they want red and
        // 30.
        request.transparency = "90";
    }
    TGIS_LayerVector* layer = nullptr;
    // The request names no layer, so the boxes are looked up under the default name.
    // FindVectorLayer gives an index, negative when there is no such layer, and fills the pointer.
    ASSERT_GE(FindVectorLayer(layer, *gis, "_ok"), 0);
    EXPECT_EQ(layer->Params().Area.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(layer->Params().Area.OutlineColor.Value, GisColorFromRGB(0, 0, 255));
    EXPECT_EQ(layer->Params().Area.Pattern, TGIS_BrushStyle::Horizontal);
    EXPECT_EQ(layer->Params().Area.OutlineWidth.AsText(), "SIZE:2pt");
    EXPECT_EQ(layer->Transparency(), 30);
    const QStringList saved = roundTrip(*layer, "_MEMO");
    ASSERT_EQ(saved.size(), 3);
    // The first box was made at rate 100, so its saved area is the full view. Both sides go
    // through QString::number and so are rounded alike.
    EXPECT_EQ(saved[0], QString::number(w * h) + "|一回目");
}

TEST_F(PolygonToolsTest, BadTransparencyLeavesAWholeLayerAndAnOldLayerGetsItsFields)
{
    TViewBoxRequest request;
    request.layerName = "progress";
    request.transparency = "濃い";
    TGIS_LayerVector* layer = CreateViewBox(*gis, request);
    ASSERT_NE(layer, nullptr);
    // Unreadable transparency text falls back to 50, and the call still goes on to add both fields
    // and the box.
    EXPECT_EQ(layer->Transparency(), 50);
    EXPECT_GE(layer->FindField("_TIMESTAMP"), 0);
    EXPECT_GE(layer->FindField("_MEMO"), 0);
    EXPECT_EQ(liveShapes(*layer), 1);

    // A layer of that name made earlier without the fields.
    TGIS_LayerVector* old = nullptr;
    // This layer starts without the two fields. CreateViewBox must return the same pointer, so it
    // reuses the layer, and must add the fields before it fills them.
    EnsureTempLayer(old, *gis, "_old");
    request.layerName = "_old";
    request.memo = "memo";
    ASSERT_EQ(CreateViewBox(*gis, request), old);
    EXPECT_EQ(old->GetShape(old->GetLastUid())->GetFieldAsText("_MEMO"), "memo");
    EXPECT_FALSE(old->GetShape(old->GetLastUid())->GetFieldAsText("_TIMESTAMP").isEmpty());
}

TEST_F(PolygonToolsTest, ARateThatLeavesNoInsideIsRefusedBeforeAnyLayerIsMade)
{
    for (const char* rate : {"0", "-50"}) {
        // The whole message list is compared below, so texts left from the rate before would make
        // the check fail.
        messages.clear();
        TViewBoxRequest request;
        request.rate = rate;
        EXPECT_EQ(CreateViewBox(*gis, request), nullptr) << rate;
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("描画率には 0 より大きい数値を指定してください")});
        TGIS_LayerVector* layer = nullptr;
        // A negative index shows that the refusal comes before the layer is created, so no empty
        // layer is left behind.
        EXPECT_LT(FindVectorLayer(layer, *gis, "_ok"), 0) << rate;
    }
}

// ---- merge

TEST_F(PolygonToolsTest, MergesGiveTheAreaOfEachMethodAndMarkTheShapes)
{
    struct Row {
        const char* what;
        Ring a, b;
        TPolMergeType type;
        double area;
        int parts;
    };
    // Touching squares give 20 x 10 = 200 in one part. For the overlapping pair the shared 5 x 5
    // is left out altogether: 100 + 100 - 2 x 25 = 150, in two parts. The distant squares span x
    // from 0 to 30, so the hull is 30 x 10 = 300 with the gap filled, and the concave method at
    // alpha 1 gives the same.
    const Row rows[] = {
        {"adjacent 調和", square(0, 0, 10), square(10, 0, 10), TPolMergeType::Harmony, 200, 1},
        {"overlapping 調和", square(0, 0, 10), square(5, 5, 10), TPolMergeType::Harmony, 150, 2},
        {"distant 凸型", square(0, 0, 10), square(20, 0, 10), TPolMergeType::Convex, 300, 1},
        {"distant 凹型 alpha 1", square(0, 0, 10), square(20, 0, 10), TPolMergeType::Concave, 300, 1},
    };
    for (const Row& row : rows) {
        // Drops the shapes of the row before, so the file written after the loop holds the last
        // row only.
        polygons->RevertShapes();
        const TGIS_Uid a = addPolygon(*polygons, {row.a}, "一");
        const TGIS_Uid b = addPolygon(*polygons, {row.b}, "二");
        // Alpha 1.5 is above the range and is clamped to 1, which is what the concave row's label
        // refers to.
        TPolMergeRequest request{pick(*polygons, a), pick(*polygons, b), row.type, "1.5"};
        const TGIS_Uid merged = MergePolygons(*gis, request);
        ASSERT_GT(merged, 0) << row.what;
        const TGIS_Shape& m = *polygons->GetShape(merged);
        EXPECT_NEAR(m.Area(), row.area, 1e-9) << row.what;
        EXPECT_EQ(m.GetNumParts(), row.parts) << row.what;
        // The merged shape takes its field values from polygon 1, not from polygon 2.
        EXPECT_EQ(m.GetFieldAsText("NAME"), "一");
        // _MERGE tells the shapes apart afterwards: 2 is the result, 1 a source. The sources are
        // marked and kept, not deleted.
        EXPECT_EQ(m.GetFieldAsText("_MERGE"), "2");
        EXPECT_EQ(polygons->GetShape(a)->GetFieldAsText("_MERGE"), "1");
        EXPECT_EQ(polygons->GetShape(b)->GetFieldAsText("_MERGE"), "1");
    }
    // These are the two sources and the result of the concave row, in the order they were made.
    EXPECT_EQ(roundTrip(*polygons, "_MERGE"), (QStringList{"100|1", "100|1", "300|2"}));
}

TEST_F(PolygonToolsTest, ARunningVertexEditEndsBeforeTheHoleSourcesGo)
{
    const TGIS_Uid a = addPolygon(*polygons, {square(0, 0, 10)});
    const TGIS_Uid b = addPolygon(*polygons, {square(2, 2, 2)});
    auto* editor = static_cast<TGIS_Editor*>(gis->Editor());
    // The editor now works on polygon 1, which the next call deletes. The edit has to end before
    // that, or the editor would be left with a shape that is gone.
    ASSERT_TRUE(editor->EditShape(polygons->GetShape(a), 0));
    ASSERT_GT(CreateHolePolygon(*gis, {pick(*polygons, a), pick(*polygons, b), true}), 0);
    EXPECT_FALSE(editor->InEdit());
    // GetShape gives null for a deleted UID; the tests use this to tell deleted sources from kept
    // ones.
    EXPECT_EQ(polygons->GetShape(a), nullptr);
}

TEST_F(PolygonToolsTest, PolygonTwoInAnotherLayerIsMarkedThere)
{
    TGIS_LayerVector* other = addLayer("other", TGIS_ShapeType::Polygon);
    other->AddField("NAME", TGIS_FieldType::String, 20);
    const TGIS_Uid a = addPolygon(*polygons, {square(0, 0, 10)});
    const TGIS_Uid b = addPolygon(*other, {square(10, 0, 10)});
    // The result goes into the layer of polygon 1. That leaves two shapes there, source and
    // result, and one in the other layer, which only gets its mark.
    ASSERT_GT(MergePolygons(*gis, {pick(*polygons, a), pick(*other, b), TPolMergeType::Harmony, "1"}), 0);
    EXPECT_EQ(other->GetShape(b)->GetFieldAsText("_MERGE"), "1");
    EXPECT_EQ(liveShapes(*other), 1);
    EXPECT_EQ(liveShapes(*polygons), 2);
}

TEST_F(PolygonToolsTest, MergeRefusalsChangeNothing)
{
    TGIS_LayerVector* lines = addLayer("lines", TGIS_ShapeType::Arc);
    TGIS_Shape* line = lines->CreateShape(TGIS_ShapeType::Arc);
    line->AddPart();
    line->AddPoint({0, 0});
    line->AddPoint({5, 5});
    const TGIS_Uid a = addPolygon(*polygons, {square(0, 0, 10)});
    // The second ring lies inside the first, so this polygon has a hole and is refused as either
    // pick.
    const TGIS_Uid holed = addPolygon(*polygons, {square(20, 0, 10), square(22, 2, 2)});
    struct Row {
        const char* what;
        TShapePick one, two;
        QString status;
    };
    // The hole is tried in both positions because both picks have to be checked. The last row
    // names an existing layer with a UID that is no number.
    const Row rows[] = {
        {"same", pick(*polygons, a), pick(*polygons, a), "ポリゴン１とポリゴン２が同じ図形です！"},
        {"empty", pick(*polygons, a), {}, "対象のポリゴンが正しく選択されていません！"},
        {"hole first", pick(*polygons, holed), pick(*polygons, a), "ホール系の図形にはまだ対応していません！"},
        {"hole second", pick(*polygons, a), pick(*polygons, holed), "ホール系の図形にはまだ対応していません！"},
        {"line", pick(*lines, line->Uid()), pick(*polygons, a), "ポリゴン図形以外には対応していません！"},
        {"bad uid", {"parcels", "x"}, pick(*polygons, a), "統合処理ができませんでした"},
    };
    for (const Row& row : rows) {
        // Two rows expect the same text, so without clearing, the second could pass on the status
        // left by the first.
        link.statuses.clear();
        EXPECT_EQ(MergePolygons(*gis, {row.one, row.two, TPolMergeType::Harmony, "1"}), -1) << row.what;
        EXPECT_TRUE(said(row.status)) << row.what << ": " << link.statuses.join(" / ").toStdString();
    }
    // The last UID is still that of the setup and the _MERGE field was never added, so the
    // refusals come before anything is written to the layer.
    EXPECT_EQ(polygons->GetLastUid(), holed);
    EXPECT_LT(polygons->FindField("_MERGE"), 0);
}

TEST(PolMergeAlphaTest, AlphaTextIsClampedAndDefaultsToOne)
{
    // Readable numbers are held between 0 and 1, so 3 becomes 1 and -2 becomes 0. Text that is no
    // number, or empty, gives 1 and not 0, although a written "0" stays 0.
    const std::pair<const char*, double> rows[] = {{"0.1", 0.1}, {"0", 0}, {"3", 1}, {"-2", 0}, {"abc", 1}, {"", 1}};
    for (const auto& [text, alpha] : rows)
        EXPECT_DOUBLE_EQ(PolMergeAlpha(text), alpha) << text;
}

// ---- hole polygons

TEST_F(PolygonToolsTest, HolePolygonsTakeEveryPartOfPolygonTwo)
{
    struct Row {
        const char* what;
        std::vector<Ring> two;
        bool deleteSources;
        int parts;
        double area;
    };
    // The outline counts as a part too: one hole makes 2 parts and 100 - 4 = 96, two holes make 3
    // parts and 100 - 4 - 4 = 92.
    const Row rows[] = {
        {"one hole, sources deleted", {square(2, 2, 2)}, true, 2, 96},
        {"two holes, sources kept", {square(2, 2, 2), square(6, 6, 2)}, false, 3, 92},
    };
    for (const Row& row : rows) {
        polygons->RevertShapes();
        const TGIS_Uid a = addPolygon(*polygons, {square(0, 0, 10)}, "外");
        const TGIS_Uid b = addPolygon(*polygons, row.two, "穴");
        const TGIS_Uid made = CreateHolePolygon(*gis, {pick(*polygons, a), pick(*polygons, b), row.deleteSources});
        ASSERT_GT(made, 0) << row.what;
        const TGIS_Shape& s = *polygons->GetShape(made);
        EXPECT_EQ(s.GetNumParts(), row.parts) << row.what;
        EXPECT_NEAR(s.Area(), row.area, 1e-9) << row.what;
        EXPECT_EQ(s.GetFieldAsText("NAME"), "外");
        // The comparison gives true exactly when the source is gone, so one line covers both the
        // deleting and the keeping row.
        EXPECT_EQ(polygons->GetShape(a) == nullptr, row.deleteSources) << row.what;
        EXPECT_EQ(polygons->GetShape(b) == nullptr, row.deleteSources) << row.what;
    }
    // Only the second row is left, and it kept its sources. Polygon 2 measures 8 on its own
    // because its two squares lie side by side and add up, 4 + 4.
    EXPECT_EQ(roundTrip(*polygons, "NAME"), (QStringList{"100|外", "8|穴", "92|外"}));
}

// Area of polygon 1 less polygon 2 by GEOS (rings as WKT polygons).
double geosDifferenceArea(const Ring& one, const Ring& two)
{
    auto wkt = [](const Ring& r) {
        QStringList xy;
        for (const TGIS_Point& p : r)
            xy << QStringLiteral("%1 %2").arg(p.X).arg(p.Y);
        return QStringLiteral("POLYGON((%1))").arg(xy.join(',')).toStdString();
    };
    // The context belongs to this call alone. The reader and the geometries are made with it and
    // have to be released before it is finished.
    GEOSContextHandle_t h = GEOS_init_r();
    GEOSWKTReader* reader = GEOSWKTReader_create_r(h);
    GEOSGeometry* a = GEOSWKTReader_read_r(h, reader, wkt(one).c_str());
    GEOSGeometry* b = GEOSWKTReader_read_r(h, reader, wkt(two).c_str());
    GEOSGeometry* d = GEOSDifference_r(h, a, b);
    double area = -1;
    if (d)
        GEOSArea_r(h, d, &area);
    // The difference is null when GEOS fails, so nulls are skipped here.
    for (GEOSGeometry* g : {a, b, d})
        if (g)
            GEOSGeom_destroy_r(h, g);
    GEOSWKTReader_destroy_r(h, reader);
    GEOS_finish_r(h);
    return area;
}

TEST_F(PolygonToolsTest, AHolePartlyOutsideItsPolygonIsSaidAndMadeOnlyWhenTheUserWantsIt)
{
    // A 100 m square and a 40 m x 30 m hole of which half lies outside it: as
    // drawn the shape measures 8800 m², but polygon 1 less polygon 2 is 9400 m².
    const Ring outer = square(0, 0, 100);
    const Ring across = {{80, 10}, {80, 40}, {120, 40}, {120, 10}, {80, 10}};
    // Confirms the figure named above with GEOS first, so that 8800 further down is known to
    // differ from the true difference.
    ASSERT_NEAR(geosDifferenceArea(outer, across), 9400, 1e-9);
    for (const platform::MsgButton answer : {platform::MsgButton::No, platform::MsgButton::Yes}) {
        polygons->RevertShapes();
        messages.clear();
        const TGIS_Uid a = addPolygon(*polygons, {outer}, "外");
        const TGIS_Uid b = addPolygon(*polygons, {across}, "穴");
        // The answer has to be waiting before the call, because the question is asked inside
        // CreateHolePolygon.
        messages.answer(answer);
        const TGIS_Uid made = CreateHolePolygon(*gis, {pick(*polygons, a), pick(*polygons, b), true});
        ASSERT_EQ(messages.texts().size(), 1);
        // Only the beginning and the end of the question are compared; what stands between them is
        // left open.
        EXPECT_TRUE(messages.texts().front().startsWith(
            QStringLiteral("ポリゴン２がポリゴン１の内側にないため、ホール図形は正しい図形になりません\r")))
            << messages.texts().front().toStdString();
        EXPECT_TRUE(messages.texts().front().endsWith(QStringLiteral("\rこのまま作成しますか？")));
        if (answer == platform::MsgButton::No) {
            EXPECT_EQ(made, -1);
            EXPECT_TRUE(said(QStringLiteral("ホール図形を作成しませんでした")));
            // Deleting the sources was asked for, yet after a No they must remain, and the last
            // UID shows that no shape was made in between.
            EXPECT_EQ(liveShapes(*polygons), 2) << "both sources stay";
            EXPECT_EQ(polygons->GetLastUid(), b);
        } else {
            // Made as drawn, as the user chose.
            ASSERT_GT(made, 0);
            EXPECT_EQ(polygons->GetShape(made)->GetNumParts(), 2);
            // The whole hole is subtracted, including the half outside: 10000 - 40 x 30 = 8800.
            EXPECT_NEAR(polygons->GetShape(made)->Area(), 8800, 1e-9);
        }
    }

    // A hole inside and an island outside are valid shapes: nothing is asked,
    // and a hole's area is GEOS's difference.
    struct Row {
        const char* what;
        Ring two;
        double area;
    };
    // The inner hole is 15 x 30, which leaves 10000 - 450 = 9550. A second ring fully outside adds
    // its area and does not cut: 10000 + 20 x 20 = 10400.
    const Row rows[] = {
        {"hole inside", {{80, 10}, {80, 40}, {95, 40}, {95, 10}, {80, 10}}, geosDifferenceArea(outer, {{80, 10}, {80, 40}, {95, 40}, {95, 10}, {80, 10}})},
        {"island outside", square(150, 0, 20), 10400},
    };
    for (const Row& row : rows) {
        // The shapes of earlier rows stay in the layer here, which does no harm because the picks
        // go by the new UIDs. Only the messages must be empty, to prove that nothing was asked.
        messages.clear();
        const TGIS_Uid a = addPolygon(*polygons, {outer}, "外");
        const TGIS_Uid b = addPolygon(*polygons, {row.two}, "穴");
        const TGIS_Uid made = CreateHolePolygon(*gis, {pick(*polygons, a), pick(*polygons, b), true});
        ASSERT_GT(made, 0) << row.what;
        EXPECT_TRUE(messages.texts().isEmpty()) << row.what;
        EXPECT_NEAR(polygons->GetShape(made)->Area(), row.area, 1e-9) << row.what;
    }
}

TEST_F(PolygonToolsTest, DismantlingGivesOneCopyPerPart)
{
    // An outline, a hole in it and an island beside it. Together they measure 100 - 4 + 25 = 121,
    // but taken apart the hole becomes a filled square of its own, with an area of 4.
    const TGIS_Uid three = addPolygon(*polygons, {square(0, 0, 10), square(2, 2, 2), square(20, 0, 5)}, "三");
    const std::vector<TGIS_Uid> pieces = DismantlePolygon(*gis, pick(*polygons, three), true);
    ASSERT_EQ(pieces.size(), 3u);
    // The pieces come back in the order of the parts, so the areas can be compared by index.
    const double areas[] = {100, 4, 25};
    for (size_t i = 0; i < pieces.size(); ++i) {
        const TGIS_Shape& s = *polygons->GetShape(pieces[i]);
        EXPECT_EQ(s.GetNumParts(), 1);
        EXPECT_NEAR(s.Area(), areas[i], 1e-9);
        EXPECT_EQ(s.GetFieldAsText("NAME"), "三");
    }
    EXPECT_EQ(polygons->GetShape(three), nullptr);

    // A polygon of one part is no error: it gives one copy, and with false the original stays
    // beside it.
    const TGIS_Uid one = addPolygon(*polygons, {square(50, 50, 1)}, "一");
    EXPECT_EQ(DismantlePolygon(*gis, pick(*polygons, one), false).size(), 1u);
    EXPECT_NE(polygons->GetShape(one), nullptr);
    // An empty pick gives an empty list and a status text, even with deletion asked for.
    EXPECT_TRUE(DismantlePolygon(*gis, {}, true).empty());
    EXPECT_TRUE(said("レイヤー名またはUIDが認識できません"));
}

TEST_F(PolygonToolsTest, HoleWindowAsksBeforeDismantlingAndNoChangesNothing)
{
    const TGIS_Uid two = addPolygon(*polygons, {square(0, 0, 10), square(20, 0, 5)}, "二");
    // Starts from the host already set and swaps only currentShape, so the rest of it keeps
    // working.
    TToolHost host = ToolHost();
    // The shape is looked up by UID at each call, so the window gets null and not a dangling
    // pointer once the dismantling has deleted it.
    host.currentShape = [this, two] { return polygons->GetShape(two); };
    SetToolHost(host);
    TfrmCreateHolePolygon form;
    form.grpPolygon1->bbtnSet->click();
    EXPECT_EQ(form.grpPolygon1->editLayerName->text(), "parcels@区画");
    EXPECT_EQ(form.grpPolygon1->editUID->text(), QString::number(two));
    // The first click is answered with No. The last UID then has to be unchanged and the
    // completion message absent, as nothing else tells the user that the work was done.
    messages.answer(platform::MsgButton::No);
    form.bbtnDismantle->click();
    EXPECT_EQ(polygons->GetLastUid(), two);
    EXPECT_FALSE(messages.texts().contains("解体完了."));
    messages.answer(platform::MsgButton::Yes);
    form.bbtnDismantle->click();
    // Two live shapes means that the original went and its two parts took its place; a kept
    // original would make three.
    EXPECT_EQ(liveShapes(*polygons), 2);
    EXPECT_TRUE(messages.texts().contains("解体完了."));
    form.bbtnClear->click();
    EXPECT_TRUE(form.grpPolygon1->editLayerName->text().isEmpty());
}

// ---- line joins

TEST(JoinLineVerticesTest, FourCasesInOrderAndTheMeetingVertexOnce)
{
    using P = TGIS_Point3D;
    // The heights rise with x from A to E, so a vertex that loses its height or lands in the wrong
    // place makes the comparison fail.
    const P A{0, 0, 1}, B{1, 0, 2}, C{2, 0, 3}, D{3, 0, 4}, E{4, 0, 5};
    struct Row {
        const char* what;
        std::vector<P> one, two, joined;
    };
    const Row rows[] = {
        {"s1=s2", {C, B, A}, {C, D, E}, {A, B, C, D, E}},
        {"s1=e2", {C, B, A}, {E, D, C}, {A, B, C, D, E}},
        {"e1=s2", {A, B, C}, {C, D, E}, {A, B, C, D, E}},
        {"e1=e2", {A, B, C}, {E, D, C}, {A, B, C, D, E}},
        {"both ends touch: s1=s2 first", {A, B, C}, {A, D, C}, {C, B, A, D, C}},
    };
    for (const Row& row : rows) {
        const auto joined = JoinLineVertices(row.one, row.two);
        ASSERT_TRUE(joined) << row.what;
        EXPECT_EQ(*joined, row.joined) << row.what;
    }
    // C is a vertex of both lines but an end of neither, so the result is empty.
    EXPECT_FALSE(JoinLineVertices({A, C, E}, {B, C, D})) << "meeting only at an inner vertex";
}

TEST_F(PolygonToolsTest, LinkedLineKeepsLineOnesValuesAndReplacesBoth)
{
    TGIS_LayerVector* lines = addLayer("roads", TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    lines->AddField("NAME", TGIS_FieldType::String, 20);
    auto add = [&](std::vector<TGIS_Point3D> pts, const QString& name) {
        TGIS_Shape* s = lines->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        for (const auto& p : pts)
            s->AddPoint3D(p);
        s->SetField("NAME", name);
        return s->Uid();
    };
    const TGIS_Uid one = add({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}}, "一号線");
    const TGIS_Uid two = add({{2, 0, 3}, {3, 0, 4}}, "二号線");
    const TGIS_Uid inner = add({{1, 5, 0}, {1, 0, 0}, {1, -5, 0}}, "交差");
    EXPECT_EQ(LinkLines(*gis, pick(*lines, one), pick(*lines, inner)), -1);
    EXPECT_TRUE(said("頂点の接点がありません"));
    EXPECT_EQ(LinkLines(*gis, pick(*lines, one), pick(*lines, one)), -1);
    EXPECT_TRUE(said("線分１と線分２が同じ図形です！"));

    const TGIS_Uid joined = LinkLines(*gis, pick(*lines, one), pick(*lines, two));
    // A new shape is made and takes the next UID, after that of the crossing line. It has 3 + 2 -
    // 1 = 4 vertices.
    ASSERT_GT(joined, inner);
    const TGIS_Shape& s = *lines->GetShape(joined);
    ASSERT_EQ(s.GetPartSize(0), 4);
    EXPECT_EQ(s.GetPoint3D(0, 3), (TGIS_Point3D{3, 0, 4}));
    EXPECT_EQ(s.GetPoint3D(0, 2).Z, 3);
    EXPECT_EQ(s.GetFieldAsText("NAME"), "一号線");
    EXPECT_EQ(lines->GetShape(one), nullptr);
    EXPECT_EQ(lines->GetShape(two), nullptr);

    // The window: both picks from the current shape, then "実行".
    const TGIS_Uid three = add({{3, 0, 4}, {3, 3, 4}}, "三号線");
    // The host's function reads this by reference, so assigning another UID between two clicks
    // acts like selecting another shape.
    TGIS_Uid current = joined;
    TToolHost host = ToolHost();
    host.currentShape = [&] { return lines->GetShape(current); };
    SetToolHost(host);
    TfrmLinkLine form;
    form.findChild<QPushButton*>("bbtnSetLine1")->click();
    current = three;
    form.findChild<QPushButton*>("bbtnSetLine2")->click();
    EXPECT_EQ(form.findChild<QLineEdit*>("editUIDLine2")->text(), QString::number(three));
    form.bbtnStartLinkLine->click();
    // The joined line of 4 vertices and the new one of 2 share (3, 0), which gives 5.
    EXPECT_EQ(lines->GetShape(lines->GetLastUid())->GetPartSize(0), 5);
    EXPECT_EQ(lines->GetShape(three), nullptr);
}

// ---- vertex markers

TEST(JuncMarkerTest, ColourFollowsTheBackgroundAndStyleTheText)
{
    EXPECT_EQ(JuncMarkerColor(GisColorFromRGB(255, 255, 255)), GisColorFromRGB(0, 0, 0));
    EXPECT_EQ(JuncMarkerColor(GisColorFromRGB(0, 0, 0)), GisColorFromRGB(255, 255, 255));
    // On mid-grey the opposite colour would be nearly the same grey, 127 against 128, and hard to
    // see; the marker is blue instead.
    EXPECT_EQ(JuncMarkerColor(GisColorFromRGB(128, 128, 128)), GisColorFromRGB(0, 0, 255));
    EXPECT_EQ(JuncMarkerStyle("●"), TGIS_MarkerStyle::Circle);
    EXPECT_EQ(JuncMarkerStyle("×"), TGIS_MarkerStyle::DiagCross);
    EXPECT_EQ(JuncMarkerStyle("■"), TGIS_MarkerStyle::Box);
}

TEST_F(PolygonToolsTest, MarkersCoverEveryPartAndStackUntilCleared)
{
    TGIS_Shape* tri = polygons->CreateShape(TGIS_ShapeType::Polygon);
    tri->AddPart();
    // This ring repeats its first point at the end, while the second part below is left open. Both
    // must give three markers, so the closing point is not marked twice.
    for (TGIS_Point p : {TGIS_Point(10, 10), TGIS_Point(50, 10), TGIS_Point(30, 40), TGIS_Point(10, 10)})
        tri->AddPoint(p);
    tri->AddPart();
    for (TGIS_Point p : {TGIS_Point(100, 100), TGIS_Point(120, 100), TGIS_Point(110, 120)})
        tri->AddPoint(p);
    TGIS_LayerVector* points = addLayer("points", TGIS_ShapeType::Point);
    points->CreateShape(TGIS_ShapeType::Point)->AddPoint({5, 5});
    TGIS_LayerVector* hidden = addLayer("hidden", TGIS_ShapeType::Polygon);
    addPolygon(*hidden, {square(60, 60, 5)});
    // An inactive layer gets no markers. Neither does the point layer, or the count below would be
    // higher than 6.
    hidden->SetActive(false);

    gis->SetColor(GisColorFromRGB(128, 128, 128));
    // The size text is unreadable, so the markers fall back to the size 100.
    EXPECT_EQ(AddVertexMarkers(*gis, "●", "abc"), 6);
    TGIS_LayerVector* junc = nullptr;
    ASSERT_GE(FindVectorLayer(junc, *gis, brevant_setting.SYSTEM_GENERAL_JUNC), 0);
    ASSERT_EQ(junc->GetLastUid(), 6);
    // The first vertex of each part is drawn at twice the size, which shows where a ring starts:
    // 200 at the first and the fourth marker.
    const int sizes[] = {200, 100, 100, 200, 100, 100};
    for (int i = 0; i < 6; ++i) {
        const TGIS_Shape& m = *junc->GetShape(i + 1);
        EXPECT_EQ(m.ParamsOrNull()->Marker.Size.AsInt(), sizes[i]) << i;
        EXPECT_EQ(m.ParamsOrNull()->Marker.Color.Value, GisColorFromRGB(0, 0, 255));
        EXPECT_EQ(m.ParamsOrNull()->Marker.Style, TGIS_MarkerStyle::Circle);
    }
    gis->SetColor(GisColorFromRGB(255, 255, 255));
    // Again 6 and not more: the markers of the first run are not marked themselves. The new ones
    // are added to the old, in the colour for the white background.
    EXPECT_EQ(AddVertexMarkers(*gis, "×", "7"), 6);
    EXPECT_EQ(junc->GetShape(12)->ParamsOrNull()->Marker.Color.Value, GisColorFromRGB(0, 0, 0));
    // Marker 12 is the last vertex of the second part, so it has the plain size and not the
    // doubled one.
    EXPECT_EQ(junc->GetShape(12)->ParamsOrNull()->Marker.Size.AsInt(), 7);
    EXPECT_EQ(liveShapes(*junc), 12);
    TfrmJunc form;
    form.bbtnClearJuncMarker->click();
    // Clearing empties the layer but leaves it in the viewer, so the pointer can still be used.
    EXPECT_EQ(liveShapes(*junc), 0);
}

// ---- windows

TEST_F(PolygonToolsTest, WindowSettingsComeBackAtTheNextOpening)
{
    {
        // The block ends the first window before the second one opens, so the values can only come
        // back through the stored settings.
        TfrmPolMerge form;
        EXPECT_EQ(form.editAlpha->text(), "0.1") << "no settings file yet: the section's default";
        form.radiogrpType->setItemIndex(2);
        form.editAlpha->setText("0.3");
    }
    {
        TfrmPolMerge form;
        EXPECT_EQ(form.radiogrpType->itemIndex(), 2);
        EXPECT_EQ(form.editAlpha->text(), "0.3");
    }
    // The view-box section is written only into an existing file; that file
    // exists now, so the rate comes back as well.
    {
        // Has to come after the merge windows above, as they are what creates the settings file.
        // The colour indexes are those shown while no view-box settings are stored.
        TfrmCreateViewBox form;
        EXPECT_EQ(form.editRangeRate->text(), "90") << "the settings' default rate";
        EXPECT_EQ(form.colorboxIn->itemIndex(), 3);
        EXPECT_EQ(form.colorboxOut->itemIndex(), 5);
        form.editRangeRate->setText("75");
    }
    TfrmCreateViewBox again;
    EXPECT_EQ(again.editRangeRate->text(), "75");
}

TEST_F(PolygonToolsTest, WindowsAreRegisteredAndFillTheirPicks)
{
    RegisterToolForms();
    for (const char* name : {"frmCreateViewBox", "frmPolMerge", "frmLinkLine", "frmJunc"}) {
        // The form gets no parent, so the unique_ptr owns and deletes it.
        std::unique_ptr<QWidget> w(CreateRegisteredForm(name, nullptr));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->objectName(), name);
    }
    // These are only looked up in the registry and not run, so no window opens here.
    for (const char* routine : {"ShowCreateViewBoxForm", "ShowPolMergeForm", "ShowCreateHolePolygonForm", "ShowMovaForm"})
        EXPECT_TRUE(IsFormRoutineRegistered(routine)) << routine;

    const TGIS_Uid a = addPolygon(*polygons, {square(0, 0, 10)}, "一");
    const TGIS_Uid b = addPolygon(*polygons, {square(10, 0, 10)}, "二");
    TGIS_Uid current = a;
    TToolHost host = ToolHost();
    host.currentShape = [this, &current] { return polygons->GetShape(current); };
    SetToolHost(host);
    TfrmPolMerge form;
    form.grpPolygon1->bbtnSet->click();
    current = b;
    form.grpPolygon2->bbtnSet->click();
    EXPECT_EQ(form.grpPolygon2->editUID->text(), QString::number(b));
    // The pick fields can't be typed into; they are filled from the current shape by the button.
    EXPECT_TRUE(form.grpPolygon2->editUID->isReadOnly());
    form.bbtnStart->click();
    EXPECT_EQ(polygons->GetShape(polygons->GetLastUid())->GetFieldAsText("_MERGE"), "2");
    // No shape has this UID, so the host returns null. The click then empties the pick instead of
    // leaving the old one standing.
    current = 999;
    form.grpPolygon1->bbtnSet->click();
    EXPECT_TRUE(form.grpPolygon1->editLayerName->text().isEmpty());

    // The argument 1 opens the window and 0 closes it. After closing, CreateViewBoxWindow gives
    // null, so the pointer has to be fetched again and must not be kept.
    ShowCreateViewBoxForm(1);
    ASSERT_NE(CreateViewBoxWindow(), nullptr);
    CreateViewBoxWindow()->editLayerName->setText("_seen");
    CreateViewBoxWindow()->bbtnStart->click();
    EXPECT_EQ(CountShapesInLayer(*gis, "_seen"), 1);
    ShowCreateViewBoxForm(0);
    EXPECT_EQ(CreateViewBoxWindow(), nullptr);
}

} // namespace
