// Point and text input driven through the handlers with map coordinates.
#include "tools/input/InputToolsSupport.h"

#include "data/layers/NewLayer.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "tools/input/PointTextInput.h"

#include <QDir>

namespace {

namespace m = brevant_mode;

struct PointInputFixture : InputToolFixture {
    TGIS_LayerVector* target = nullptr;
    void SetUp() override
    {
        InputToolFixture::SetUp();
        target = addLayer("pts", TGIS_ShapeType::Point);
        brevant_setting.APG_CURRENTLAYER = "pts";
        gis->SetMode(TGIS_ViewerMode::Edit);
    }
    // Sends only the press, without a move before it: these tools take the point from the press
    // itself.
    void click(TPointTextInput& tool, double x, double y)
    {
        ToolEvent ev = at(x, y);
        tool.MouseDown(ev);
    }
};

// The direction is measured from the base click (10, 10). _ROTATE1 runs counterclockwise from
// east, from 0 up to 360. _ROTATE2 is the same angle with the sign turned, brought back into
// range: south is 270, and -270 + 360 gives 90.
TEST_F(PointInputFixture, AngledPointDirectionsGiveBothRotations)
{
    struct Row {
        const char* name;
        TGIS_Point dir;
        double rotate1, rotate2;
    } rows[] = {{"east", {20, 10}, 0, 0}, {"north", {10, 20}, 90, -90}, {"west", {0, 10}, 180, -180},
                {"south", {10, 0}, 270, 90}};
    // Started once for all four rows, so each direction click must both write the point and leave
    // the tool ready for a new base point.
    AngledPointInput().Start();
    for (const Row& r : rows) {
        click(AngledPointInput(), 10, 10);
        EXPECT_TRUE(AngledPointInput().WaitingForDirection());
        click(AngledPointInput(), r.dir.X, r.dir.Y);
        EXPECT_FALSE(AngledPointInput().WaitingForDirection()) << r.name;
        // The newest shape is the last one, as each row adds one to the same layer.
        const TGIS_Shape& s = *target->ShapeAt(target->ShapeCount() - 1);
        EXPECT_EQ(s.GetPoint(0, 0), TGIS_Point(10, 10)) << r.name;
        EXPECT_DOUBLE_EQ(s.GetField("_ROTATE1").toDouble(), r.rotate1) << r.name;
        EXPECT_DOUBLE_EQ(s.GetField("_ROTATE2").toDouble(), r.rotate2) << r.name;
    }
    EXPECT_EQ(target->ShapeCount(), 4);
    const TGIS_FieldInfo& f = target->FieldInfo(target->FindField("_ROTATE2"));
    EXPECT_EQ(f.Width, 10) << "wide enough for -180 and 359.999";
    EXPECT_EQ(f.Decimals, 3);
}

TEST_F(PointInputFixture, RightClickEndsTheModeAndDropsTheBasePoint)
{
    brevant_setting.CURRENT_mode = m::CREATE_NEWELEMENT_2PTPOINT_REPEAT;
    AngledPointInput().Start();
    // Leaves a base point pending, which the right click must discard without writing a shape.
    click(AngledPointInput(), 10, 10);
    ToolEvent r = at(0, 0, Qt::RightButton);
    AngledPointInput().RightClick(r);
    EXPECT_EQ(brevant_setting.CURRENT_mode, m::SINGLE_SELECT);
    EXPECT_EQ(gis->Mode(), TGIS_ViewerMode::Select);
    EXPECT_EQ(link.last(), QStringLiteral("処理完了."));
    EXPECT_EQ(target->ShapeCount(), 0);
    // The right click switched the viewer to Select, so Edit has to be set again before the next
    // input.
    gis->SetMode(TGIS_ViewerMode::Edit);
    AngledPointInput().Start();
    // Had the old base (10, 10) survived, this click would count as its direction and write a
    // point. Waiting with no shape written shows that it was taken as a new base.
    click(AngledPointInput(), 30, 30);
    EXPECT_TRUE(AngledPointInput().WaitingForDirection()) << "a new base click";
    EXPECT_EQ(target->ShapeCount(), 0);
}

TEST_F(PointInputFixture, AFailedWriteNamesTheLayerAfterACarriageReturn)
{
    // No layer has this name, while "pts" stays in the viewer, so the shape count at the end also
    // shows that nothing falls back to another layer.
    brevant_setting.APG_CURRENTLAYER = "gone";
    PointInput().Start();
    click(PointInput(), 1, 1);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("次のレイヤの取得に失敗しました\rgone")});

    // The angled point starts over; the angled text waits for the direction again.
    messages.clear();
    AngledPointInput().Start();
    click(AngledPointInput(), 1, 1);
    click(AngledPointInput(), 2, 1);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("次のレイヤの取得に失敗しました\rgone")});
    EXPECT_FALSE(AngledPointInput().WaitingForDirection());
    // With a template text in force the tool does not ask for one, so the failure is tested
    // without the input box.
    brevant_setting.APG_INPUTTEXT = "駅";
    AngledTextInput().Start();
    click(AngledTextInput(), 1, 1);
    click(AngledTextInput(), 2, 1);
    // Two clicks were made and the second failed to write. The base point is kept, so the user can
    // click the direction again.
    EXPECT_TRUE(AngledTextInput().WaitingForDirection());
    EXPECT_EQ(target->ShapeCount(), 0);
}

TEST_F(PointInputFixture, TextsTakeTheTemplateOrTheInputBox)
{
    brevant_setting.APG_INPUTTEXT = "駅";
    TextInput().Start();
    click(TextInput(), 5, 6);
    ASSERT_EQ(target->ShapeCount(), 1);
    EXPECT_EQ(target->ShapeAt(0)->GetFieldAsText("_TEXT"), "駅");
    EXPECT_TRUE(messages.inputs().isEmpty());

    // Without a template text the tool asks through the input box.
    brevant_setting.APG_INPUTTEXT.clear();
    // Cancelling does not stop the input: the point is still written, with an empty text.
    messages.answerText(std::nullopt); // cancelled
    click(TextInput(), 7, 8);
    ASSERT_EQ(target->ShapeCount(), 2);
    EXPECT_EQ(target->ShapeAt(1)->GetFieldAsText("_TEXT"), "");
    ASSERT_EQ(messages.inputs().size(), 1);
    EXPECT_EQ(messages.inputs()[0].title, QStringLiteral("文字列の入力"));

    // Angled text: the text in force at the direction click is written.
    messages.answerText(QStringLiteral("一"));
    messages.answerText(QStringLiteral("二"));
    AngledTextInput().Start();
    click(AngledTextInput(), 0, 0);
    // Straight up from the base (0, 0), hence the 90 checked below.
    click(AngledTextInput(), 0, 10);
    ASSERT_EQ(target->ShapeCount(), 3);
    EXPECT_EQ(target->ShapeAt(2)->GetFieldAsText("_TEXT"), "二");
    EXPECT_DOUBLE_EQ(target->ShapeAt(2)->GetField("_ROTATE1").toDouble(), 90);
    EXPECT_EQ(link.last(), QStringLiteral("処理完了."));
}

TEST_F(PointInputFixture, PlainPointsCarryTheTimeAndTheTemplateValue)
{
    brevant_setting.APG_REFERENCE1 = "NO";
    brevant_setting.APG_REFERENCE2 = "12";
    // A fixed time makes the _UPDATE text predictable. With both optionals empty the rotation
    // fields are still made and stay null, while no _TEXT field is made.
    TPointWrite w{"pts", "NO", "12", {3, 4}, std::nullopt, std::nullopt,
                  QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))};
    ASSERT_TRUE(WritePointShape(*gis, w));
    const TGIS_Shape& s = *target->ShapeAt(0);
    EXPECT_EQ(s.GetFieldAsText("_UPDATE"), "2026/01/02 03:04:05");
    EXPECT_EQ(s.GetFieldAsText("NO"), "12");
    EXPECT_TRUE(s.GetField("_ROTATE1").isNull()) << "made but empty";
    EXPECT_GE(target->FindField("_ROTATE2"), 0);
    EXPECT_LT(target->FindField("_TEXT"), 0);
}

// Uses the base fixture because the target here must be a layer on disk, not the in-memory "pts".
TEST_F(InputToolFixture, PlainPointsAreSavedAtOnceAndReadBack)
{
    addLayer("base", TGIS_ShapeType::Polygon);
    auto created = CreateSQLiteLayer(dir.path(), {0, 0, 400, 400}, "saved", QString(), TGIS_DimensionType::XYZ,
                                     TGIS_ShapeType::Point, "saved");
    ASSERT_TRUE(created);
    // Read before the layer is moved into the viewer, as the pointer is empty after that.
    const QString path = created->Path();
    gis->Add(std::move(created));
    brevant_setting.APG_CURRENTLAYER = "saved";
    gis->SetMode(TGIS_ViewerMode::Edit);
    PointInput().Start();
    for (double x : {10.0, 20.0}) {
        ToolEvent ev = at(x, 30);
        PointInput().MouseDown(ev);
    }
    // A second layer object opened on the same path sees what is stored in the file rather than
    // the memory of the first. No save is called in between, so each click must have written its
    // point itself.
    TGIS_LayerSqlSqlite reread;
    reread.SetName("saved");
    reread.SetPath(path);
    ASSERT_TRUE(reread.Open()) << reread.LastError().toStdString();
    ASSERT_EQ(reread.ShapeCount(), 2);
    // The second click, x = 20; the layer is three-dimensional and the click has no height, so Z
    // is 0.
    EXPECT_EQ(reread.ShapeAt(1)->GetPoint3D(0, 0), TGIS_Point3D(20, 30, 0));
    EXPECT_FALSE(reread.ShapeAt(0)->GetFieldAsText("_UPDATE").isEmpty());
}

} // namespace
