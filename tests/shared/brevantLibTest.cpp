// Layer lookups, lists and the system layers over a real viewer, with the cases the
// tools rely on: case rules of each lookup, system layers left out, exact system names.
#include "shared/brevantLib.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerLAS.h"
#include "kernel/GisLayerOSM.h"
#include "kernel/GisLayerSurface.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "shared/brevant_header.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The settings are a global object, so they are put back to their defaults before and after each
// test; otherwise a changed system layer name could reach the next one.
struct LibFixture : ::testing::Test {
    TGIS_ViewerWnd viewer;

    void SetUp() override { brevant_setting = Tbrevant_setting{}; }
    void TearDown() override { brevant_setting = Tbrevant_setting{}; }

    // Ownership moves to the viewer, and the returned pointer only borrows the layer. Layers take
    // their index in the order they are added, from 0, which the index checks in the tests rely
    // on.
    TGIS_LayerVector* addVector(const QString& name, const QString& caption = QString())
    {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        if (!caption.isEmpty())
            l->SetCaption(caption);
        return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
    }
};

// A vector layer of a class outside the fifteen editable ones.
class OtherVector : public TGIS_LayerVector {
public:
    // Only the reported class name differs; the C++ type is still a vector layer. Tests using it
    // show whether a function goes by the class name or by the type.
    QString ClassName() const override { return QStringLiteral("TGIS_LayerGeoJSON"); }
};

TEST_F(LibFixture, LookupsKeepTheirCaseRules)
{
    // Two layers share one name on purpose: the captions tell which of them a lookup has picked.
    TGIS_LayerVector* first = addVector("Roads", "道路1");
    addVector("Roads", "道路2");
    auto other = std::make_unique<OtherVector>();
    other->SetName("Json");
    viewer.Add(std::move(other));

    TGIS_LayerVector* found = nullptr;
    // This lookup ignores case and takes the first match, while the caption lookup below wants the
    // exact case and gives the caption of the later layer.
    EXPECT_EQ(FindVectorLayer(found, viewer, "ROADS"), 0);
    EXPECT_EQ(found, first);
    EXPECT_EQ(IndexOfLayer("roads", viewer), 0);
    EXPECT_TRUE(GetLayerCaption(viewer, "ROADS").isEmpty());
    EXPECT_EQ(GetLayerCaption(viewer, "Roads"), QStringLiteral("道路2"));

    // The pointer still holds Roads from the lookup before. Clearing it lets the null check hold
    // whether a failed search resets the pointer or leaves it alone.
    found = nullptr;
    EXPECT_EQ(FindVectorLayer(found, viewer, "Json"), -1);
    EXPECT_EQ(found, nullptr);
    // The plain index lookup does not filter by class, so it finds the layer that the vector
    // lookup has just refused.
    EXPECT_EQ(IndexOfLayer("json", viewer), 2);

    viewer.Hierarchy().CreateGroup("Base")->AddLayer("Roads");
    // The index of a group needs the exact case, whereas finding the group and asking for its
    // layers do not. Code that mixes these calls can find a group and still get -1 for its index.
    EXPECT_EQ(IndexOfGroup("Base", viewer), 0);
    EXPECT_EQ(IndexOfGroup("BASE", viewer), -1);
    EXPECT_NE(FindGroup(viewer, "BASE"), nullptr);
    EXPECT_TRUE(GroupHasLayer(viewer, "roads", "base"));
    EXPECT_FALSE(GroupHasLayer(viewer, "roads", "nogroup"));
}

TEST(BrevantLibVectorUse, EditableAndReadableClasses)
{
    struct Case {
        const char* className;
        bool edit;
        bool read;
    };
    // Every class that can be edited can also be read, but not the reverse. The last row shows
    // that class names are compared with their case.
    const Case cases[] = {
        {"TGIS_LayerVector", true, true},      {"TGIS_LayerSHP", true, true},
        {"TGIS_LayerSqlSqlite", true, true},   {"TGIS_LayerDXF", true, true},
        {"TGIS_LayerMIF", true, true},         {"TGIS_LayerJSON", false, true},
        {"TGIS_LayerLandXML", false, true},    {"TGIS_LayerPLY", false, true},
        {"TGIS_LayerAssimp", false, true},     {"TGIS_LayerVoronoi", false, true},
        {"TGIS_LayerDelaunay", false, true},   {"TGIS_LayerLAS", false, false},
        {"TGIS_LayerTIFF", false, false},      {"TGIS_LayerGeoJSON", false, false},
        {"tgis_layershp", false, false},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.className);
        // The short form must agree with the general one asked for editing, so both are checked
        // against the same column.
        EXPECT_EQ(IsEditableVectorLayerClassName(name), c.edit) << c.className;
        EXPECT_EQ(IsVectorLayerClassName(name, TVectorLayerUse::Edit), c.edit) << c.className;
        EXPECT_EQ(IsVectorLayerClassName(name, TVectorLayerUse::Read), c.read) << c.className;
    }
}

TEST_F(LibFixture, ReadingListsOfferReadOnlyLayersAndNoListOffersPointClouds)
{
    addVector("roads");
    // The three layers get the indexes 0, 1 and 2 and stand for the three outcomes: editable,
    // readable only, and offered by neither list.
    auto tin = std::make_unique<TGIS_LayerDelaunay>();
    tin->SetName("tin");
    TGIS_Layer* tinLayer = viewer.Add(std::move(tin));
    auto cloud = std::make_unique<TGIS_LayerLAS>();
    cloud->SetName("cloud");
    TGIS_Layer* cloudLayer = viewer.Add(std::move(cloud));

    // The same layer is refused or handed back depending on the use asked for. The point cloud
    // gives null even for reading, and a null layer gives null back.
    EXPECT_EQ(VectorLayerFor(tinLayer, TVectorLayerUse::Edit), nullptr);
    EXPECT_EQ(VectorLayerFor(tinLayer, TVectorLayerUse::Read), tinLayer);
    EXPECT_EQ(VectorLayerFor(cloudLayer, TVectorLayerUse::Read), nullptr);
    EXPECT_EQ(VectorLayerFor(nullptr, TVectorLayerUse::Read), nullptr);

    QComboBox edit, read;
    // Without a use argument the combo is filled for editing, so only roads appears; asking for
    // reading adds the tin.
    FillComboWithVectorLayers(edit, viewer, QString());
    FillComboWithVectorLayers(read, viewer, QString(), TVectorLayerUse::Read);
    ASSERT_EQ(edit.count(), 1);
    EXPECT_EQ(edit.itemText(0), QStringLiteral("roads"));
    ASSERT_EQ(read.count(), 2);
    EXPECT_EQ(read.itemText(1), QStringLiteral("tin"));

    QStringList names;
    ListLayerDisplayNames(names, true, viewer, TVectorLayerUse::Read);
    EXPECT_EQ(names, (QStringList{"roads", "tin"}));
    names.clear();
    EXPECT_EQ(ListVectorLayerNames(names, viewer), 1);

    TGIS_LayerVector* found = nullptr;
    // The default use is editing here too, so the tin is not found until reading is asked for. The
    // 1 is its index in the viewer, not its place among the matches.
    EXPECT_EQ(FindVectorLayer(found, viewer, "TIN"), -1);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(FindVectorLayer(found, viewer, "TIN", TVectorLayerUse::Read), 1);
    EXPECT_EQ(found, tinLayer);
    EXPECT_EQ(FindVectorLayer(found, viewer, "cloud", TVectorLayerUse::Read), -1);
    // Index 2 is the point cloud, a layer that exists but does not count as a vector layer.
    EXPECT_EQ(CheckUserVectorLayer(viewer, 2), -1);
}

TEST_F(LibFixture, SystemLayersAreLeftOutOfCountsAndLists)
{
    TGIS_LayerVector* sys = nullptr;
    // True means the layer was created by this call, false that it was there already; the pointer
    // is set in both cases.
    EXPECT_TRUE(EnsureSystemLayer(sys, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS));
    TGIS_LayerVector* again = nullptr;
    EXPECT_FALSE(EnsureSystemLayer(again, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS));
    EXPECT_EQ(again, sys);
    EXPECT_TRUE(sys->HideFromLegend());
    EXPECT_EQ(sys->Transparency(), 60);
    EXPECT_EQ(sys->CodePage(), 932);

    EXPECT_EQ(CountUserLayers(viewer), 0);
    EXPECT_EQ(FirstUserVectorLayer(viewer), -1);
    QComboBox combo;
    FillComboWithVectorLayers(combo, viewer, QString());
    EXPECT_EQ(combo.count(), 0);
    QStringList all;
    // This list does contain the system layer, unlike the combo and the user counts above, so its
    // length must not be taken for the number of user layers.
    EXPECT_EQ(ListVectorLayerNames(all, viewer), 1);

    addVector("r1", "Roads");
    addVector("same");
    QStringList names;
    // The flag chooses between caption(name) and name@caption. A layer added without a caption
    // shows its bare name in both forms.
    ListLayerDisplayNames(names, true, viewer);
    EXPECT_EQ(names, (QStringList{"Roads(r1)", "same"}));
    names.clear();
    ListLayerDisplayNames(names, false, viewer);
    EXPECT_EQ(names, (QStringList{"r1@Roads", "same"}));
    EXPECT_EQ(CountUserVectorLayers(viewer), 2);
    // The system layer still holds index 0 in the viewer. It is skipped, but the result is a
    // viewer index and therefore 1.
    EXPECT_EQ(FirstUserVectorLayer(viewer), 1);
}

TEST_F(LibFixture, AUserLayerNamedLikeASystemLayerInOtherCaseIsNeverEmptied)
{
    // The name differs from the system one by case alone, which a lookup ignoring case would treat
    // as the same layer.
    TGIS_LayerVector* user = addVector(brevant_setting.SYSTEM_GENERAL_BUFFERS.toUpper());
    TGIS_Shape* s = user->CreateShape(TGIS_ShapeType::Point);
    s->AddPart();
    s->AddPoint(TGIS_Point(1, 1));
    EXPECT_FALSE(IsSystemLayerName(user->Name()));

    TGIS_LayerVector* sys = nullptr;
    // The system layer must be created beside the user's. If the user's layer were adopted
    // instead, the clearing that follows would delete its shapes.
    EXPECT_TRUE(EnsureSystemLayer(sys, viewer, brevant_setting.SYSTEM_GENERAL_BUFFERS));
    EXPECT_NE(sys, user);
    ClearSystemLayers(viewer);  // without a main window: nothing to revert there
    EXPECT_EQ(CountShapesInLayer(viewer, user->Name()), 1);
}

TEST_F(LibFixture, ShapeCountsCoverEveryVectorLayerByName)
{
    addVector("empty");
    auto other = std::make_unique<OtherVector>();
    other->SetName("Json");
    for (int i = 0; i < 2; ++i) {
        TGIS_Shape* s = other->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(i, i));
    }
    viewer.Add(std::move(other));

    // An existing layer without shapes gives 0 and an unknown name gives -1. The class filter of
    // the editing lists does not apply, and the name is matched in either case.
    const struct {
        const char* name;
        int count;
    } cases[] = {{"empty", 0}, {"Json", 2}, {"JSON", 2}, {"missing", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CountShapesInLayer(viewer, c.name), c.count) << c.name;
}

TEST_F(LibFixture, ShapeTypesAndNumberedValues)
{
    TGIS_LayerVector* l = addVector("codes");
    l->SetDefaultShapeType(TGIS_ShapeType::Arc);
    // While the layer has no shapes its default type is the answer; once points are added they
    // outweigh the default Arc.
    EXPECT_EQ(GetLayerShapeType(*l), TGIS_ShapeType::Arc);
    l->AddField("CODE", TGIS_FieldType::String, 10);
    for (const char* v : {"A1", "A7", "B9"}) {
        TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(0, 0));
        s->SetField("CODE", QString::fromLatin1(v));
    }
    EXPECT_EQ(GetLayerShapeType(*l), TGIS_ShapeType::Point);
    QString next;
    // Only values starting with the prefix count: A1 and A7 have 7 as the highest number, so A8
    // follows, and B9 is ignored. A prefix nobody uses starts at 1.
    GetNextNumberedValue(*l, "CODE", "A", next, 2);
    EXPECT_EQ(next, QStringLiteral("A8"));
    GetNextNumberedValue(*l, "CODE", "C", next, 2);
    EXPECT_EQ(next, QStringLiteral("C1"));

    TGIS_LayerVector* n = addVector("numbers");
    n->AddField("NO", TGIS_FieldType::String, 10);
    for (const char* v : {"3", "10", "X"}) {
        TGIS_Shape* s = n->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(0, 0));
        s->SetField("NO", QString::fromLatin1(v));
    }
    // The values are compared as numbers: 10 is above 3, though it sorts before it as text, so 11
    // follows. X holds no number and does not disturb the result.
    GetNextNumberedValue(*n, "NO", QString(), next, 1);
    EXPECT_EQ(next, QStringLiteral("11"));
    EXPECT_EQ(ShapeTypeCode(TGIS_ShapeType::Polygon), 5);
    EXPECT_EQ(ShapeTypeCode(TGIS_ShapeType::Unknown), 0);
}

TEST_F(LibFixture, ReadOnlyTestsDoNotFailOnFilesNotWrittenYet)
{
    QTemporaryDir dir;
    TGIS_LayerVector* l = addVector("file");
    EXPECT_FALSE(IsLayerFileReadOnly(*l));                 // no path
    l->SetPath(dir.filePath("not-yet-saved.shp"));
    EXPECT_FALSE(IsLayerFileReadOnly(*l));                 // a path of a file to come
    const QString path = dir.filePath("locked.shp");
    ASSERT_TRUE(testsupport::writeFile(path, "x"));
    l->SetPath(path);
    EXPECT_FALSE(IsLayerReadOnly(*l));
    if (::geteuid() != 0) {  // root may write anything
        // The layer is not reopened between the two checks, so the answer must come from the
        // present state of the file and not from one kept earlier.
        QFile::setPermissions(path, QFile::ReadOwner);
        EXPECT_TRUE(IsLayerReadOnly(*l));
    }
}

TEST(BrevantLibReadOnly, AStoredLayersReadOnlyFilesAreSeenByTheirBitsAlsoForRoot)
{
    // Root may write any file; a user who made the sheet read-only still means it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.gpkg"));
    TGIS_LayerVector source;
    source.SetName(QStringLiteral("sheet"));
    source.SetDefaultShapeType(TGIS_ShapeType::Point);
    source.CreateShape(TGIS_ShapeType::Point)->AddPoint(TGIS_Point(1, 2));
    TGIS_IssueList issues;
    // A real GeoPackage has to exist first, because the layer opened below reads its sheet from
    // it.
    ASSERT_TRUE(GisWriteLayer(source, path, issues)) << GisIssueErrorText(issues).toStdString();
    // A GeoPackage layer's path is its definition, not a file: the layer names its files.
    auto layer = GisCreateLayer(QStringLiteral("道路"),
                                QStringLiteral("[TatukGIS Layer]\\nStorage=Gpkg\\nDialect=SQLITE\\nLayer=sheet\\nSqlite=%1\\n.ttkls")
                                    .arg(path));
    ASSERT_TRUE(layer && layer->Open()) << (layer ? layer->LastError().toStdString() : "");
    EXPECT_FALSE(IsLayerFileReadOnly(*layer));
    // An empty reason means the layer may be written; otherwise the text is meant for the user,
    // and below it must name the layer and say that it is read-only.
    EXPECT_EQ(LayerNotWritableReason(*layer), QString());
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    EXPECT_TRUE(IsLayerFileReadOnly(*layer)) << "editing it is refused when it starts";
    const QString why = LayerNotWritableReason(*layer);
    EXPECT_TRUE(why.contains(QStringLiteral("道路")) && why.contains(QStringLiteral("読み取り専用"))) << why.toStdString();
}

TEST(BrevantLibTables, ColoursHatchesAndAngles)
{
    // The text holds decimal red, green and blue. 128 is hexadecimal 80 and the alpha is filled in
    // as FF, giving FF0080FF; a part that is not a number gives no colour at all.
    EXPECT_EQ(RGBTextToColor("0:128:255"), std::optional<TGIS_Color>(0xFF0080FFu));
    EXPECT_FALSE(RGBTextToColor("0:x:255"));
    // The colours are random, so the limits are checked on many draws instead of one.
    for (int i = 0; i < 200; ++i) {
        const TGIS_Color c = RandomColor();
        for (int ch : {GisColorRed(c), GisColorGreen(c), GisColorBlue(c)}) {
            ASSERT_GE(ch, 1);
            ASSERT_LE(ch, 254);
        }
        // Never almost white (roads in 254,234,251 on the white map cannot be seen).
        ASSERT_LE(299 * GisColorRed(c) + 587 * GisColorGreen(c) + 114 * GisColorBlue(c), 200 * 1000);
    }
    EXPECT_NE(RandomColor(), RandomColor());

    EXPECT_EQ(HatchNameToPattern("斜めクロス"), TGIS_BrushStyle::DiagCross);
    EXPECT_EQ(HatchNameToPattern("べた塗り"), TGIS_BrushStyle::Solid);
    EXPECT_EQ(HatchNameToPattern(""), TGIS_BrushStyle::Clear);
    // Angles up to 180 change their sign and larger ones become 360 minus the angle, so 270 gives
    // 90. Values outside 0 to 360 give -1.
    struct {
        double in, out;
    } angles[] = {{90, -90}, {180, -180}, {270, 90}, {360, 0}, {0, 0}, {-10, -1}, {400, -1}};
    for (const auto& a : angles)
        EXPECT_DOUBLE_EQ(AngleToRotation(a.in), a.out) << a.in;

    TGIS_LayerVector layer;
    layer.Params().Area.Color = 0xFF112233u;
    // Only the outline gets a colour here. With no fill colour given the old fill colour stays and
    // the pattern becomes Clear, even though Solid was passed.
    EXPECT_EQ(SetLayerAreaStyle(layer, "1:2:3", "", TGIS_BrushStyle::Solid), 0);
    EXPECT_EQ(layer.Params().Area.Color.Value, 0xFF112233u);
    EXPECT_EQ(layer.Params().Area.OutlineColor.Value, GisColorFromRGB(1, 2, 3));
    EXPECT_EQ(layer.Params().Area.Pattern, TGIS_BrushStyle::Clear);
    EXPECT_EQ(SetLayerColor(layer, "bad"), -1);
}

} // namespace

// The fixture can be used outside the unnamed namespace because its names stay visible in the rest
// of the same source file.
TEST_F(LibFixture, DeselectAllReachesEveryEditableVectorLayerAndTheSubLayersOfAnExtract)
{
    const auto selectAll = [](TGIS_LayerVector& l) {
        for (TGIS_Shape* s : l.Loop())
            s->SetSelected(true);
    };
    const auto anySelected = [](const TGIS_LayerVector& l) {
        // The loop is started on a non-const layer, hence the cast; the lambda itself only reads
        // the selection.
        for (TGIS_Shape* s : const_cast<TGIS_LayerVector&>(l).Loop())
            if (s->IsSelected())
                return true;
        return false;
    };
    const auto addPoint = [](TGIS_LayerVector& l) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(139, 35));
    };

    TGIS_LayerVector* user = addVector("user");
    addPoint(*user);
    selectAll(*user);

    auto other = std::make_unique<OtherVector>();
    other->SetName("Json");
    // The unique pointer is empty after the move, so the pointer returned by the viewer is kept to
    // reach the layer later.
    auto* json = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(other)));
    addPoint(*json);
    selectAll(*json);

    QTemporaryDir dir;
    const QString osm = dir.filePath(QStringLiteral("map.osm"));
    ASSERT_TRUE(testsupport::writeFile(
        osm, R"(<?xml version="1.0"?><osm version="0.6"><node id="1" lat="35" lon="139" version="1">)"
             R"(<tag k="name" v="a"/></node></osm>)"));
    auto extract = std::make_unique<TGIS_LayerOSM>();
    extract->SetName("map");
    extract->SetPath(osm);
    ASSERT_TRUE(extract->Open()) << extract->LastError().toStdString();
    TGIS_Layer* map = viewer.Add(std::move(extract));
    int selectedParts = 0;
    for (TGIS_Layer* part : map->SubLayers()) {
        // Sub-layers come as base pointers, and those that are not vector layers are passed over.
        if (auto* v = dynamic_cast<TGIS_LayerVector*>(part)) {
            selectAll(*v);
            selectedParts += anySelected(*v);
        }
    }
    // Without this the check after deselecting would also pass if no sub-layer had ever held a
    // selected shape.
    ASSERT_GT(selectedParts, 0);

    DeselectAllVectorLayers(viewer);
    EXPECT_FALSE(anySelected(*user));
    // The test added only the extract to the viewer, so its parts have to be reached through it.
    for (TGIS_Layer* part : map->SubLayers()) {
        if (auto* v = dynamic_cast<TGIS_LayerVector*>(part))
            EXPECT_FALSE(anySelected(*v)) << v->Name().toStdString();
    }
    // A class outside the editable ones is no layer of the program's tools.
    EXPECT_TRUE(anySelected(*json));
}
