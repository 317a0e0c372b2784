/*
 * Calls the layer-creation functions directly, without a dialog. CreateSQLiteLayer writes a
 * .sqlite database, a .ttkls definition and a style file beside it, and returns the layer, or null
 * with a reason for the caller to show. The other functions tested choose the colour and look of a
 * new layer, check a typed name and add a field by the name of its type. Tests of creation hold a
 * ScopedMessageFake and expect it to stay empty, since showing messages is the caller's task.
 * Folder listings and file contents are compared to prove that a refused call changes nothing on
 * disk.
 */
#include "data/layers/NewLayer.h"
#include "kernel/GisStyleFile.h"

#include "kernel/GisCoordinateSystem.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "platform/TextCodec.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

// Hidden entries and subfolders are included and the result is sorted by name, so comparing it
// with a literal list exposes a leftover of whatever kind.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

const TGIS_Extent kExtent{-1000, -2000, 1000, 2000};

} // namespace

// A 3D line layer: the file pair, the definition's sixth line, the style, and
// a layer that saves and opens again from its definition.
TEST(NewLayer, CreatesThePairAndTheLayerOpensAgain)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;
    const QString wkt = TGIS_CSFactory::ByEPSG(6677)->WKT();
    TNewLayerStyle style;
    // The flag makes the colour text count; without it the function picks a colour of its own.
    style.SetShapeColor = 1;
    style.ShapeColorText = "255:0:0";
    auto layer = CreateSQLiteLayer(dir.path(), kExtent, "river", wkt, TGIS_DimensionType::XYZ, TGIS_ShapeType::Arc,
                                   "川", style);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(' ').toStdString();
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"river.sqlite", "river.ttkls", "river.ttkls.ttkstyle"}));
    // The style file holds the caption and the look the layer opens with again.
    TGIS_ParamsList written;
    QString caption;
    QString styleError;
    ASSERT_TRUE(GisReadStyleFile(dir.filePath("river.ttkls.ttkstyle"), written, &styleError, nullptr, &caption));
    EXPECT_EQ(caption, "川");
    EXPECT_EQ(written.Current().Line.Color.Value, GisColorFromRGB(255, 0, 0));
    // The definition is Shift-JIS text with CRLF line ends, so it is decoded before being split.
    const QStringList lines = platform::decodeCp932(testsupport::readFile(dir.filePath("river.ttkls"))).split("\r\n");
    // Seven pieces need six line ends, so this also proves that the "Sqlite=" line at index 5 is
    // itself ended.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[4], "Layer=river");
    EXPECT_EQ(lines[5], "Sqlite=river.sqlite");
    // The layer is known by its definition file, not by the database that holds the shapes.
    EXPECT_EQ(layer->Path(), dir.filePath("river.ttkls"));
    EXPECT_EQ(layer->Caption(), "川");
    EXPECT_EQ(layer->CodePage(), 932);
    EXPECT_EQ(layer->CS()->EPSG(), 6677);
    EXPECT_EQ(layer->Params().Line.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(layer->Params().GetAsText("Line.Width"), "SIZE:2pt");

    layer->AddField("NAME", TGIS_FieldType::String, 20);
    TGIS_Shape* s = layer->CreateShape();
    // Points go into a part, so one is opened first. The Z values matter: the last check reads one
    // of them back from the file.
    s->AddPart();
    s->AddPoint3D({1, 2, 3});
    s->AddPoint3D({4, 5, 6});
    // Japanese text proves that attribute values survive the trip through the database.
    s->SetField("NAME", QStringLiteral("本流"));
    // Nothing reaches the second layer except through the file, so the edits must be saved before
    // it is opened. The first layer is still alive then, and both use the same database.
    ASSERT_TRUE(layer->SaveAll()) << layer->LastError().toStdString();

    QString error;
    // Opening by the definition file must lead to the SQLite layer class, with the shape type and
    // dimension restored.
    auto again = GisCreateLayer({}, dir.filePath("river.ttkls"), &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(again->ClassName(), "TGIS_LayerSqlSqlite");
    ASSERT_TRUE(again->Open()) << again->LastError().toStdString();
    EXPECT_EQ(again->DefaultShapeType(), TGIS_ShapeType::Arc);
    EXPECT_EQ(again->DefaultDimension(), TGIS_DimensionType::XYZ);
    ASSERT_TRUE(again->GetShape(1));
    EXPECT_EQ(again->GetShape(1)->GetFieldAsText("NAME"), "本流");
    // Part 0, point 1 is the second point added, (4, 5, 6), so Z is 6.
    EXPECT_EQ(again->GetShape(1)->GetPoint3D(0, 1).Z, 6.0);
}

TEST(NewLayer, StyleByShapeType)
{
    // The style touches parameters alone, so plain in-memory layers are enough.
    TGIS_LayerVector points, polygons;
    const TGIS_Color c = GisColorFromRGB(10, 20, 30);
    ApplyNewLayerStyle(points, TGIS_ShapeType::Point, c, TGIS_BrushStyle::Cross);
    EXPECT_EQ(points.Params().Labels.Field(), "_TEXT");
    // Label and marker both take their angle from the same field of the shape, so they turn
    // together.
    EXPECT_EQ(points.Params().GetAsText("Labels.Rotate"), "FIELD:_ROTATE2:1 deg");
    EXPECT_EQ(points.Params().GetAsText("Marker.SymbolRotate"), "FIELD:_ROTATE2:1 deg");
    EXPECT_EQ(points.Params().GetAsText("Marker.Size"), "SIZE:5pt");
    // The brush passed in is Cross, yet the marker stays a circle: the brush is for areas, as the
    // polygon layer shows below.
    EXPECT_EQ(points.Params().Marker.Style, TGIS_MarkerStyle::Circle);
    EXPECT_EQ(points.Params().Marker.Color.Value, c);
    EXPECT_EQ(points.Params().Labels.Color.Value, c);

    ApplyNewLayerStyle(polygons, TGIS_ShapeType::Polygon, c, TGIS_BrushStyle::Cross);
    EXPECT_EQ(polygons.Params().Area.Color.Value, c);
    EXPECT_EQ(polygons.Params().Area.OutlineColor.Value, c);
    EXPECT_EQ(polygons.Params().Area.Pattern, TGIS_BrushStyle::Cross);
    EXPECT_EQ(polygons.Params().GetAsText("Area.OutlineWidth"), "SIZE:2pt");

    // Without a colour text the result may differ from call to call, so the range is checked over
    // 50 draws.
    for (int i = 0; i < 50; ++i) {
        const TGIS_Color r = NewLayerColor({});
        // The top byte is the alpha value, so the colour is fully opaque.
        EXPECT_EQ(r >> 24, 0xFFu);
        for (int comp : {GisColorRed(r), GisColorGreen(r), GisColorBlue(r)}) {
            // The bounds 1 to 254 rule out pure black and pure white.
            EXPECT_GE(comp, 1);
            EXPECT_LE(comp, 254);
        }
    }
    // A colour given as text is taken as it stands, so a component of 0 is allowed here.
    EXPECT_EQ(NewLayerColor({1, "0:128:255"}), GisColorFromRGB(0, 128, 255));
}

// Names that would be paths, existing files and failed builds: a reason for
// the caller to show, no box of its own, no layer, and nothing left behind or
// overwritten.
TEST(NewLayer, RefusesWithoutLeavingFiles)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    platform::ScopedMessageFake fake;
    // Returns the reason for a refusal, or an empty string if a layer was made after all, so that
    // the caller's check fails. It also insists that a reason was given.
    const auto refused = [&](const QString& folder, const QString& name, const QString& wkt = {}) {
        QString why;
        const bool made = CreateSQLiteLayer(folder, kExtent, name, wkt, TGIS_DimensionType::XY,
                                            TGIS_ShapeType::Point, {}, {}, {}, &why) != nullptr;
        EXPECT_FALSE(why.isEmpty());
        return made ? QString() : why;
    };
    // The names cover parent paths, both kinds of separator, leading dots, a control character, an
    // empty name and a character that Shift-JIS cannot hold.
    for (const char16_t* name : {u"../escape", u"a/b", u"a\\b", u"..", u".hidden", u"x\ny", u"", u"😀"}) {
        const QString n = QString::fromUtf16(name);
        // Puts the name into the failure output, as the loop runs the same checks for all of them.
        SCOPED_TRACE(n.toStdString());
        EXPECT_FALSE(refused(out, n).isEmpty());
    }
    EXPECT_TRUE(filesIn(out).isEmpty());
    // A file made from "../escape" would land here, one level above the target folder.
    EXPECT_EQ(filesIn(dir.path()), QStringList{"out"});

    // An existing pair is never touched.
    ASSERT_TRUE(CreateSQLiteLayer(out, kExtent, "road", {}, TGIS_DimensionType::XY, TGIS_ShapeType::Polygon, {}));
    // The bytes are kept for comparison, because a listing would not reveal a database that was
    // truncated or rebuilt under the same name.
    const QByteArray before = testsupport::readFile(out + "/road.sqlite");
    EXPECT_TRUE(refused(out, "road").startsWith("同じ名前のファイルが既にあります"));
    EXPECT_EQ(testsupport::readFile(out + "/road.sqlite"), before);
    // Half a pair is enough to refuse: there is no lone.sqlite, but creating "lone" would
    // overwrite this definition.
    ASSERT_TRUE(testsupport::writeFile(out + "/lone.ttkls", "mine"));
    EXPECT_FALSE(refused(out, "lone").isEmpty());
    EXPECT_EQ(testsupport::readFile(out + "/lone.ttkls"), "mine");

    // The kernel refuses to build (a name its own tables use): both files go.
    const QString why = refused(out, "geometry_columns");
    EXPECT_TRUE(why.startsWith("レイヤーを作成できませんでした")) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out + "/geometry_columns.ttkls"));
    EXPECT_FALSE(QFileInfo::exists(out + "/geometry_columns.sqlite"));

    // A missing folder and a system that does not read.
    EXPECT_FALSE(refused(dir.filePath("none"), "x").isEmpty());
    EXPECT_EQ(refused(out, "y", "NOT WKT"), QStringLiteral("座標系を読み取れません:\rNOT WKT"));
    // The complete listing shows that the later refusals, "geometry_columns" and "y", left no file
    // of theirs, not even a style file.
    EXPECT_EQ(filesIn(out), (QStringList{"lone.ttkls", "road.sqlite", "road.ttkls", "road.ttkls.ttkstyle"}));
    EXPECT_TRUE(fake.messages().isEmpty()) << fake.texts().join(' ').toStdString();
}

TEST(NewLayer, EmptyFolderAsksForTheInputFolder)
{
    QTemporaryDir dir;
    platform::ScopedMessageFake fake;
    QString why;
    // The callback is asked because the folder is empty, and its empty answer means that the user
    // gave up. Unlike a refusal, this leaves the reason empty, so a caller can tell the two apart.
    EXPECT_FALSE(CreateSQLiteLayer({}, kExtent, "a", {}, TGIS_DimensionType::XY, TGIS_ShapeType::Point, {}, {},
                                   [] { return QString(); }, &why));
    EXPECT_TRUE(why.isEmpty()) << "declined: no layer, nothing to say";
    EXPECT_TRUE(fake.messages().isEmpty());
    EXPECT_TRUE(CreateSQLiteLayer({}, kExtent, "a", {}, TGIS_DimensionType::XY, TGIS_ShapeType::Point, {}, {},
                                  [&] { return dir.path(); }));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a.sqlite")));
}

TEST(NewLayer, AddFieldByTypeName)
{
    // The rows stand in the order of FieldTypeNames, because the loop compares them by position.
    struct Case {
        const char16_t* type;
        TGIS_FieldType kind;
        int width, decimals;
    } cases[] = {
        {u"整数", TGIS_FieldType::Number, 10, 0},      {u"浮動小数点", TGIS_FieldType::Float, 10, 4},
        {u"文字列", TGIS_FieldType::String, 255, 0},   {u"オン／オフ", TGIS_FieldType::Boolean, 1, 0},
        {u"日付", TGIS_FieldType::Date, 255, 0},
    };
    EXPECT_EQ(FieldTypeNames().size(), 5);
    TGIS_LayerVector layer;
    int n = 0;
    for (const Case& c : cases) {
        const QString type = QString::fromUtf16(c.type);
        EXPECT_EQ(FieldTypeNames()[n], type);
        // Advances n only after it has served as the index above, giving the names F0 to F4.
        const QString name = QStringLiteral("F%1").arg(n++);
        // The size text "99" does not show up in the resulting widths: a text field still gets 255
        // and an integer 10.
        ASSERT_EQ(AddFieldByTypeName(layer, name, type, "99"), TAddFieldResult::Added);
        const TGIS_FieldInfo& f = layer.FieldInfo(layer.FindField(name));
        EXPECT_EQ(f.FieldType, c.kind);
        EXPECT_EQ(f.Width, c.width);
        EXPECT_EQ(f.Decimals, c.decimals);
    }
    // "f0" meets the existing "F0", as case is ignored. The request is for text, so the Number
    // type checked next proves that the old field was left alone.
    EXPECT_EQ(AddFieldByTypeName(layer, "f0", "文字列"), TAddFieldResult::Exists);
    EXPECT_EQ(layer.FieldInfo(0).FieldType, TGIS_FieldType::Number) << "unchanged";
    EXPECT_EQ(AddFieldByTypeName(layer, "G", "real"), TAddFieldResult::UnknownType);
    // The type is known and the name is not among the added fields, but the layer does not accept
    // it; that has a result of its own, apart from Exists.
    EXPECT_EQ(AddFieldByTypeName(layer, "GIS_UID", "整数"), TAddFieldResult::Refused);
    // Five fields from the table; the three failed calls added none.
    EXPECT_EQ(layer.FieldCount(), 5);
}

TEST(NewLayer, DialogNameChecks)
{
    // Stands in for the program's layer list, which ignores case as well.
    auto exists = [](const QString& n) { return n.compare("road", Qt::CaseInsensitive) == 0; };
    struct Case {
        const char16_t* name;
        const char16_t* warning;
    } cases[] = {
        {u"", u"レイヤー名を入力してください"},
        {u"ROAD", u"そのレイヤー名は既に存在しています"},
        {u"2road", u"レイヤー名の先頭文字に数字を使わないでください"},
        {u"道路", u"レイヤー名に全角文字を入れないでください\r必要時はキャプションに入れてください"},
        {u"road2", u""},
        {u"ｶﾜ", u""}, // half-width katakana are one byte in Shift-JIS
    };
    // An empty warning means that the name is accepted.
    for (const Case& c : cases)
        EXPECT_EQ(CheckNewLayerName(QString::fromUtf16(c.name), exists), QString::fromUtf16(c.warning));
}
