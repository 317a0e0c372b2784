/*
 * Runs the clip logic on a map alone and checks the pieces, the messages and the saved files. Each
 * fixture test starts from the layers made by ClipCase's SetUp, changes them or the parameters,
 * calls runLogic and then reads the messages from run and the output from the map by its name.
 * GDAL's C interface serves as a second opinion: it computes the expected areas from the same
 * polygons and reads the saved shapefiles without the kernel. Outputs are looked up again after a
 * rerun, since a rerun replaces the layer of that name.
 */
#include "tools/overlay/ClipLogic.h"

#include "ClipCase.h"
#include "OverlayLogicFixture.h"
#include "support/TestSupport.h"

#include "kernel/GisLayerFiles.h"

#include <gdal.h>
#include <ogr_api.h>

#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <string>

namespace {

using ClipTest = ClipCase<OverlayLogicFixture>;

// Reads a shapefile with plain GDAL: feature count and the text field values.
QStringList readWithGdal(const QString& path, const char* field)
{
    // The drivers must be registered before GDALOpenEx can recognise a file; calling this again
    // for the next file does no harm.
    GDALAllRegister();
    QStringList out;
    // Tells the shapefile driver how the text in the .dbf is encoded. GDAL hands strings out as
    // UTF-8, which is why they are read with fromUtf8 below.
    const char* const options[] = {"ENCODING=CP932", nullptr};
    GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, options, nullptr);
    // A marker instead of an empty list, so that a file that does not open cannot pass for one
    // without features.
    if (!ds)
        return {"<cannot open>"};
    OGRLayerH l = GDALDatasetGetLayer(ds, 0);
    OGR_L_ResetReading(l);
    while (OGRFeatureH f = OGR_L_GetNextFeature(l)) {
        // The returned text belongs to the feature, so it is copied into the QString before the
        // feature is destroyed.
        out << QString::fromUtf8(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, field)));
        OGR_F_Destroy(f);
    }
    // The layer handle belongs to the dataset and is not freed separately; nothing may use it
    // after this.
    GDALClose(ds);
    return out;
}

} // namespace

TEST_F(ClipTest, ClipsWithAttributesAndRerunReplacesTheOutput)
{
    // The second round finds the first round's output in the map and must replace it: one layer of
    // the name is left, not two.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(runLogic<TClipLogic>(params()));
        EXPECT_EQ(run.Texts(), QStringList{"処理完了"});
        ASSERT_EQ(layersNamed("parcels_clip"), 1);
    }
    TGIS_LayerVector* out = vectorLayer("parcels_clip");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), input->FieldNames());
    EXPECT_EQ(out->DefaultShapeType(), TGIS_ShapeType::Polygon);
    QStringList names;
    double area = 0;
    for (TGIS_Shape* s : out->Loop()) {
        names << s->GetFieldAsText("name");
        area += s->Area();
    }
    // The frame's two polygons are one union: the crossing box keeps 2 x 2
    // from both; the corner box only touches and gives nothing.
    EXPECT_EQ(names, (QStringList{"inside", "crossing"}));
    // The inside box keeps its full 2 x 2; the crossing box, 8..12 both ways, is cut at 10, which
    // leaves (10 - 8) x (10 - 8).
    EXPECT_NEAR(area, 4.0 + 4.0, 1e-9);
}

// The WKT polygon of a shape's parts, each part a ring.
std::string polygonWkt(const TGIS_Shape& s)
{
    // All parts go into one POLYGON, so WKT takes the first ring as the outline and any further
    // ones as holes.
    QStringList rings;
    for (int part = 0; part < s.GetNumParts(); ++part) {
        // 17 significant digits bring a double back exactly, so GDAL cuts the same coordinates as
        // the logic and the areas can be compared to 1e-9.
        QStringList xy;
        for (int i = 0; i < s.GetPartSize(part); ++i)
            xy << QStringLiteral("%1 %2").arg(s.GetPoint(part, i).X, 0, 'g', 17).arg(s.GetPoint(part, i).Y, 0, 'g', 17);
        rings << "(" + xy.join(',') + ")";
    }
    return ("POLYGON(" + rings.join(',') + ")").toStdString();
}

OGRGeometryH ogrOf(const TGIS_Shape& s)
{
    const std::string wkt = polygonWkt(s);
    // OGR_G_CreateFromWkt moves the pointer it is given past the text it has read, hence a pointer
    // of its own; wkt stays whole for the failure message. The caller owns the geometry returned
    // and has to destroy it.
    char* text = const_cast<char*>(wkt.c_str());
    OGRGeometryH g = nullptr;
    EXPECT_EQ(OGR_G_CreateFromWkt(&text, nullptr, &g), OGRERR_NONE) << wkt;
    return g;
}

// What ogr2ogr -clipsrc makes of each input polygon: GDAL's intersection with
// the union of the clip polygons, by its "no" value (areas above zero only).
std::map<int, double> clipsrcAreas(const TGIS_LayerVector& input, const std::vector<const TGIS_Shape*>& frame)
{
    OGRGeometryH clip = nullptr;
    for (const TGIS_Shape* f : frame) {
        OGRGeometryH g = ogrOf(*f);
        // The first polygon becomes the union so far and is kept, not freed. From the second on,
        // OGR_G_Union makes a new geometry and both of its operands are destroyed.
        if (!clip) {
            clip = g;
            continue;
        }
        OGRGeometryH u = OGR_G_Union(clip, g);
        OGR_G_DestroyGeometry(clip);
        OGR_G_DestroyGeometry(g);
        clip = u;
    }
    std::map<int, double> areas;
    for (TGIS_Shape* s : const_cast<TGIS_LayerVector&>(input).Loop()) {
        OGRGeometryH g = ogrOf(*s);
        OGRGeometryH cut = OGR_G_Intersection(g, clip);
        // The corner box meets the frame in the point (10,10), whose area is 0, so it gets no
        // entry, just as the logic gives it no piece.
        if (cut && OGR_G_Area(cut) > 0)
            areas[s->GetField("no").toInt()] = OGR_G_Area(cut);
        OGR_G_DestroyGeometry(cut);
        OGR_G_DestroyGeometry(g);
    }
    OGR_G_DestroyGeometry(clip);
    return areas;
}

// The counterpart of clipsrcAreas for the logic's own output. A second shape with the same "no"
// would overwrite the first, so this relies on one piece for each number.
std::map<int, double> clippedAreas(const TGIS_LayerVector& out)
{
    std::map<int, double> areas;
    for (TGIS_Shape* s : const_cast<TGIS_LayerVector&>(out).Loop())
        areas[s->GetField("no").toInt()] = s->Area();
    return areas;
}

TEST_F(ClipTest, ABowTieFrameIsNamedAndLeftOutAndTheRestEqualsOgrClipsrc)
{
    // Lies outside both frame boxes, so it gives no piece now. The left half of the bow-tie added
    // later covers 15 of its 24 square units, so a bow-tie used as a frame would show up as a
    // third piece.
    addBox(*input, 21, 1, 24, 9, {{"name", "under the bow-tie"}, {"no", 5}});
    std::vector<const TGIS_Shape*> valid;
    for (TGIS_Shape* f : frame->Loop())
        valid.push_back(f);

    // Without the bow-tie the pieces are GDAL's.
    ASSERT_TRUE(runLogic<TClipLogic>(params()));
    EXPECT_EQ(run.Texts(), QStringList{"処理完了"});
    std::map<int, double> expected = clipsrcAreas(*input, valid);
    // Two of the five input polygons have a share in the frame: number 1 with an area of 4 and
    // number 2 with 4.
    ASSERT_EQ(expected.size(), 2u);
    std::map<int, double> got = clippedAreas(*vectorLayer("parcels_clip"));
    ASSERT_EQ(got.size(), expected.size());
    // got[no] would make an entry of 0 for a missing number, which then fails against the expected
    // area.
    for (const auto& [no, area] : expected)
        EXPECT_NEAR(got[no], area, 1e-9) << no;

    // A bow-tie (its outline crosses itself at (25,5)) joins the frame layer.
    addShape(*frame, TGIS_ShapeType::Polygon, {{{20, 0}, {30, 10}, {30, 0}, {20, 10}, {20, 0}}});
    // The message names the shape by its UID, so it is taken from the layer right after the shape
    // is added.
    const TGIS_Uid bowTie = frame->GetLastUid();
    // One bad frame polygon does not stop the run: it still returns true, and the warning is
    // joined to the closing message in a single text.
    ASSERT_TRUE(runLogic<TClipLogic>(params()));
    ASSERT_EQ(run.Texts().size(), 1);
    const QString said = run.Texts().front();
    EXPECT_EQ(said, QStringLiteral("処理完了\nクリッピング枠レイヤー \"frame\" の次の図形は正しくないため使いませんでした：\n"
                                   "UID %1：自己交差があります（25, 5）")
                        .arg(bowTie));
    // The rest of the frame cut as before.
    got = clippedAreas(*vectorLayer("parcels_clip"));
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [no, area] : expected)
        EXPECT_NEAR(got[no], area, 1e-9) << no;

    // A frame of bow-ties only stops the run, in the system's words.
    TGIS_LayerVector* ties = addLayer("ties", TGIS_ShapeType::Polygon);
    addShape(*ties, TGIS_ShapeType::Polygon, {{{20, 0}, {30, 10}, {30, 0}, {20, 10}, {20, 0}}});
    TClipParams p = params();
    p.ClippingLayer = "ties";
    // With no valid polygon left there is nothing to cut with, so the run fails and the closing
    // message is missing. The UID is 1 because the bow-tie is the first shape of its own layer.
    EXPECT_FALSE(runLogic<TClipLogic>(p));
    EXPECT_EQ(run.Texts(), QStringList{QStringLiteral("クリッピング枠レイヤー \"ties\" に正しいポリゴン図形がありません - "
                                                      "クリッピング枠レイヤーを修正してください\nUID 1：自己交差があります（25, 5）")});
}

TEST(ClipHelpers, EngineMessagesLoseTheLibrarysText)
{
    // The part from the full-width colon on is dropped. The plain colon after TopologyException is
    // not the mark, it merely goes with the rest. A text without the mark, or an empty one, comes
    // back unchanged.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("図形の演算に失敗しました（UID 7）：TopologyException: side location conflict at 25 5"),
         QStringLiteral("図形の演算に失敗しました（UID 7）")},
        {QStringLiteral("切出用のポリゴンを準備できませんでした：IllegalArgumentException"),
         QStringLiteral("切出用のポリゴンを準備できませんでした")},
        {QStringLiteral("出力レイヤーを作成できませんでした"), QStringLiteral("出力レイヤーを作成できませんでした")},
        {QString(), QString()},
    };
    for (const auto& [engine, shown] : rows)
        EXPECT_EQ(ClipFailureText(engine), shown) << engine.toStdString();
}

TEST_F(ClipTest, StopsAndMessagesOfTheRun)
{
    addLayer("points", TGIS_ShapeType::Point);
    // The layer holds a shape, so the first case fails for its kind and not for being empty.
    addShape(*vectorLayer("points"), TGIS_ShapeType::Point, {{{1, 1}}});
    struct Case {
        const char* what;
        TClipParams p;
        QStringList messages;
    };
    TClipParams pointFrame = params();
    pointFrame.ClippingLayer = "points";
    // Nothing in the frame layer is selected, so the restriction leaves no polygon, and the
    // message is the same as for a layer without polygons.
    TClipParams noneSelected = params();
    noneSelected.ClippingOnlySelected = true;
    TClipParams same = params({"frame"});
    TClipParams noFrame = params();
    noFrame.ClippingLayer.clear();
    // An empty list given explicitly, not the default of parcels. An unknown layer name in the
    // next case ends in the same message.
    TClipParams noInput = params({});
    TClipParams unknownInput = params({"nothing"});
    TClipParams saveNoPath = params();
    saveNoPath.Save = true;
    TClipParams saveNoFolder = params();
    saveNoFolder.Save = true;
    saveNoFolder.MultiLayer = true;
    saveNoFolder.Path = "/nonexistent/folder";
    const std::vector<Case> cases = {
        {"frame without polygons", pointFrame, {"クリッピング枠レイヤーにポリゴン図形が見つかりません"}},
        {"no selected frame polygon", noneSelected, {"クリッピング枠レイヤーにポリゴン図形が見つかりません"}},
        {"frame as input", same, {"対象レイヤーとクリッピング枠レイヤー \"frame\" が同じです！"}},
        {"no frame layer", noFrame, {"クリッピング枠レイヤーが正しく選択されていません"}},
        {"no input", noInput, {"対象レイヤーが正しく選択されていません"}},
        {"unknown input", unknownInput, {"対象レイヤーが正しく選択されていません"}},
        {"save without a path", saveNoPath, {"保存ファイル名を指定してください."}},
        {"multi-layer save without a folder", saveNoFolder, {"出力フォルダを正しく指定してください"}},
    };
    // Each case spoils one thing in otherwise good parameters, so its message shows which check
    // stopped the run. None of them may leave an output layer behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(runLogic<TClipLogic>(c.p));
        EXPECT_EQ(run.Texts(), c.messages);
        // The run tells, the dialog shows: no box from the run itself.
        EXPECT_TRUE(fake.texts().isEmpty());
        EXPECT_FALSE(map.Get("parcels_clip"));
        EXPECT_FALSE(map.Get("frame_clip"));
    }
    // The path checks warn, as their boxes always did.
    ASSERT_EQ(run.Issues.size(), 1);
    EXPECT_EQ(run.Issues.front().Severity, TGIS_RunSeverity::Warning);
}

TEST_F(ClipTest, SelectionOnlyAndEmptyOutputIsStillAdded)
{
    // Shapes are numbered from 1 in the order they were added, so 3 is the third box of ClipCase.
    input->GetShape(3)->SetSelected(true); // "outside"
    TClipParams p = params();
    p.InputOnlySelected = true;
    // Finding nothing is not a failure: the run returns true, says which output is empty and adds
    // that layer all the same.
    ASSERT_TRUE(runLogic<TClipLogic>(p));
    EXPECT_EQ(run.Texts(),
              (QStringList{"parcels_clip - 対象の図形が見つかりませんでした（データは空です）", "処理完了"}));
    TGIS_LayerVector* out = vectorLayer("parcels_clip");
    ASSERT_TRUE(out);
    EXPECT_EQ(shapeCount(*out), 0);

    // Only the selected frame polygon: the crossing box is cut by the upper one only.
    frame->GetShape(2)->SetSelected(true);
    TClipParams q = params();
    q.ClippingOnlySelected = true;
    // The whole input takes part again, as q does not set InputOnlySelected. The crossing box
    // starts at x = 8, beyond the upper frame polygon's right edge at x = 5, so it gives nothing
    // either.
    ASSERT_TRUE(runLogic<TClipLogic>(q));
    out = vectorLayer("parcels_clip");
    ASSERT_EQ(shapeCount(*out), 0); // nothing of the input lies in 0..5 x 10..12 but edges
}

TEST_F(ClipTest, LinesAndPointsKeepTheirKind)
{
    TGIS_LayerVector* lines = addLayer("lines", TGIS_ShapeType::Arc, {{"id", TGIS_FieldType::Number}});
    // Along the frame's right edge: the extent only touches, the line is kept.
    addShape(*lines, TGIS_ShapeType::Arc, {{{10, 2}, {10, 6}}}, {{"id", 1}});
    addShape(*lines, TGIS_ShapeType::Arc, {{{-5, 5}, {15, 5}}}, {{"id", 2}});
    TGIS_LayerVector* pts = addLayer("pts", TGIS_ShapeType::Point, {{"id", TGIS_FieldType::Number}});
    addShape(*pts, TGIS_ShapeType::Point, {{{3, 3}}}, {{"id", 7}});
    // x = 13 is past the frame's right edge at 10, so this point is dropped.
    addShape(*pts, TGIS_ShapeType::Point, {{{13, 3}}}, {{"id", 8}});
    TClipParams p = params({"lines", "pts"});
    p.MultiLayer = true;
    ASSERT_TRUE(runLogic<TClipLogic>(p));
    TGIS_LayerVector* lc = vectorLayer("lines_clip");
    TGIS_LayerVector* pc = vectorLayer("pts_clip");
    ASSERT_TRUE(lc && pc);
    std::vector<double> lengths;
    for (TGIS_Shape* s : lc->Loop()) {
        EXPECT_EQ(s->ShapeType(), TGIS_ShapeType::Arc);
        lengths.push_back(s->Length());
    }
    // The first line runs along the edge from y = 2 to 6 and keeps its length of 4; the second is
    // cut from -5..15 to 0..10. A touch that gives a polygon no piece still keeps a line whole.
    EXPECT_EQ(lengths, (std::vector<double>{4.0, 10.0}));
    ASSERT_EQ(shapeCount(*pc), 1);
    EXPECT_EQ(pc->GetShape(1)->GetFieldAsText("id"), "7");
}

TEST_F(ClipTest, MultiLayerSaveReplacesCompanionsOnly)
{
    QTemporaryDir dir;
    TGIS_LayerVector* second = addLayer("roads", TGIS_ShapeType::Polygon, {{"name", TGIS_FieldType::String}});
    // Japanese text, so that the saved file also shows whether the encoding holds up when GDAL
    // reads it back.
    addBox(*second, 1, 1, 2, 2, {{"name", "道路"}});
    // An earlier output, its stale companions and an unrelated file of the same base name.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("parcels_clip.shp"), "old"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("parcels_clip.dbf"), "old"));
    // Capitals in both the name and the extension: companions are to be found whatever their case.
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("PARCELS_CLIP.SBN"), "old"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("parcels_clip.ttkstyle"), "old"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("parcels_clip.docx"), "keep"));
    ASSERT_TRUE(testsupport::writeFile(dir.filePath("clip.docx"), "keep"));

    TClipParams p = params({"parcels", "roads"});
    p.MultiLayer = true;
    p.Save = true;
    // In multi-layer mode Path is a folder, and each file is named after its input layer with
    // _clip added.
    p.Path = dir.path();
    ASSERT_TRUE(runLogic<TClipLogic>(p));
    // The old file was not a shapefile the kernel reads; "保存に失敗しました" would name it.
    for (const QString& t : run.Texts())
        EXPECT_FALSE(t.contains("保存に失敗")) << t.toStdString();

    const QStringList files = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(files.contains("parcels_clip.docx"));
    EXPECT_TRUE(files.contains("clip.docx"));
    EXPECT_FALSE(files.contains("PARCELS_CLIP.SBN"));
    EXPECT_FALSE(files.contains("parcels_clip.ttkstyle"));
    EXPECT_EQ(testsupport::readFile(dir.filePath("clip.docx")), "keep");
    EXPECT_TRUE(files.contains("roads_clip.shp"));
    EXPECT_TRUE(files.contains("roads_clip.dbf"));
    // No temporary folder is left beside the files.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // Read by GDAL rather than the kernel, so a fault shared by the kernel's writer and reader
    // could not hide.
    EXPECT_EQ(readWithGdal(dir.filePath("parcels_clip.shp"), "name"), (QStringList{"inside", "crossing"}));
    EXPECT_EQ(readWithGdal(dir.filePath("roads_clip.shp"), "name"), QStringList{"道路"});
    // The map holds the layers read back from the files.
    EXPECT_TRUE(map.Get("parcels_clip.shp"));
    EXPECT_TRUE(map.Get("roads_clip.shp"));
}

TEST_F(ClipTest, EmptyOutputIsSavedAndAFailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    input->GetShape(3)->SetSelected(true); // only "outside": nothing is left
    TClipParams p = params();
    p.InputOnlySelected = true;
    p.Save = true;
    // In single-layer mode Path is the file itself, and its name becomes the layer's name and the
    // start of the message.
    p.Path = dir.filePath("empty.shp");
    ASSERT_TRUE(runLogic<TClipLogic>(p));
    EXPECT_EQ(run.Texts(),
              (QStringList{"empty.shp - 対象の図形が見つかりませんでした（データは空です）", "処理完了"}));
    TGIS_LayerVector* saved = vectorLayer("empty.shp");
    ASSERT_TRUE(saved);
    EXPECT_EQ(shapeCount(*saved), 0);
    // The fields must survive the save even though no shape carries a value.
    EXPECT_EQ(saved->FieldNames(), input->FieldNames());

    // A path in a folder that does not exist: the message names it, the layer is still added unsaved.
    p.InputOnlySelected = false;
    p.Path = dir.filePath("missing/out.shp");
    // Unlike the multi-layer save, where a missing folder stops the run at the start, a failed
    // single save is reported and the run still returns true.
    ASSERT_TRUE(runLogic<TClipLogic>(p));
    ASSERT_FALSE(run.Texts().isEmpty());
    EXPECT_EQ(run.Texts().front(), dir.filePath("missing/out.shp") + " - 保存に失敗しました!");
    // The layer did not come from a file, so it has the name of an unsaved output.
    ASSERT_TRUE(vectorLayer("parcels_clip"));
    EXPECT_EQ(shapeCount(*vectorLayer("parcels_clip")), 2);
}
