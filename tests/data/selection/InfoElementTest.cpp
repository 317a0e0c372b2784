/*
 * Checks the window that shows the parts and vertices of the current shape. FillCoordinateTree
 * turns a shape into captions and VertexCaptionPoint reads a point back out of one; in the window,
 * double-clicking a vertex marks its place on two system layers. The current shape comes from the
 * global brevant_setting, while the viewer and the ini path come from hooks. The hooks refer to
 * locals of a test, so each test that sets them clears them again before it ends.
 */
#include "data/selection/InfoElement.h"

#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "shared/brevant_header.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// The viewer takes ownership, so the returned pointer is valid as long as the viewer lives.
TGIS_LayerVector* addPolygonLayer(TGIS_ViewerWnd& viewer, TGIS_DimensionType dim)
{
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName("area");
    l->SetCaption("区域");
    l->SetDefaultDimension(dim);
    TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Polygon, dim);
    s->AddPart();
    // The first corner is repeated to close the ring, so four corners give five vertices. The
    // corners have different Z values, so a caption with the wrong Z would be noticed.
    for (TGIS_Point3D p : {TGIS_Point3D{0, 0, 1}, {10, 0, 2}, {10, 10, 3}, {0, 10, 4}, {0, 0, 1}})
        s->AddPoint3D(p);
    s->AddPart();
    for (TGIS_Point3D p : {TGIS_Point3D{2, 2, 0}, {4, 2, 0}, {4, 4, 0}, {2, 2, 0}})
        s->AddPoint3D(p);
    return static_cast<TGIS_LayerVector*>(viewer.Add(std::move(l)));
}

} // namespace

TEST(InfoElement, TreeOfPartsAndVertexCaptions)
{
    TGIS_ViewerWnd viewer;
    const TGIS_LayerVector* layer = addPolygonLayer(viewer, TGIS_DimensionType::XYZ);
    const TGIS_Shape& shape = *layer->GetShape(1);
    const auto flat = FillCoordinateTree(shape, false);
    ASSERT_EQ(flat.size(), 2);
    EXPECT_EQ(flat[0].caption, "part 1");
    EXPECT_EQ(flat[0].vertices.size(), 5);
    EXPECT_EQ(flat[1].caption, "part 2");
    EXPECT_EQ(flat[1].vertices.size(), 4);
    // Parts are numbered from 1 but vertices from 0, so index 1 is the second corner.
    EXPECT_EQ(flat[0].vertices[1], "[1] 10.00000000,0.00000000");
    EXPECT_EQ(FillCoordinateTree(shape, true)[0].vertices[2], "[2] 10.00000000,10.00000000,3.00000000");

    EXPECT_EQ(VertexCaptionPoint("[3] 1.50000000,-2.25000000"), (TGIS_Point{1.5, -2.25}));
    // A third number is accepted and dropped, so captions with and without Z yield the same kind
    // of point.
    EXPECT_EQ(VertexCaptionPoint("[3] 1.5,2.5,3.5"), (TGIS_Point{1.5, 2.5}));
    // A part caption gives no point, and neither do coordinates that are not numbers.
    EXPECT_FALSE(VertexCaptionPoint("part 1"));
    EXPECT_FALSE(VertexCaptionPoint("[1] x,y"));
}

TEST(InfoElement, WindowShowsTheCurrentShapeAndMarksVertices)
{
    // The settings are global, so they are reset first; a current shape left by another test would
    // suppress the message expected below.
    brevant_setting = Tbrevant_setting{};
    platform::ScopedMessageFake fake;
    TGIS_ViewerWnd viewer;
    addPolygonLayer(viewer, TGIS_DimensionType::XY);
    SetInfoElementHooks([&] { return &viewer; }, {});
    TfrmInfoElement form;
    form.RefreshElementInfo();
    EXPECT_EQ(fake.texts(), QStringList{kInfoNoShapeMessage});
    fake.clear();

    // The layer is looked up by its name; the window then shows its caption.
    brevant_setting.CURRENT_ELEMENT_LAYERNAME = "area";
    brevant_setting.CURRENT_ELEMENT_UID = 1;
    form.RefreshElementInfo();
    EXPECT_EQ(form.editLayerCaption->text(), "区域");
    EXPECT_EQ(form.editUID->text(), "1");
    ASSERT_EQ(form.tvCoord->topLevelItemCount(), 2);
    EXPECT_EQ(form.tvCoord->topLevelItem(1)->childCount(), 4);

    // A top-level item is a part, not a vertex, so there is no coordinate to mark and the window
    // says so.
    form.tvCoord->setCurrentItem(form.tvCoord->topLevelItem(0));
    form.tvCoordDblClick();
    EXPECT_EQ(fake.texts(), QStringList{kInfoNoCoordinateMessage});
    // Child 2 is vertex [2] of the first part, at (10, 10).
    form.tvCoord->setCurrentItem(form.tvCoord->topLevelItem(0)->child(2));
    form.tvCoordDblClick();
    auto* lines = dynamic_cast<TGIS_LayerVector*>(viewer.Get(brevant_setting.SYSTEM_GENERAL_BUFFERS));
    auto* points = dynamic_cast<TGIS_LayerVector*>(viewer.Get(brevant_setting.SYSTEM_GENERAL_POINTS));
    // The casts give null if a layer was not created, so both are checked before use.
    ASSERT_TRUE(lines && points);
    ASSERT_EQ(points->ShapeCount(), 1);
    EXPECT_EQ(points->ShapeAt(0)->GetPoint(0, 0), (TGIS_Point{10, 10}));
    EXPECT_EQ(lines->ShapeAt(0)->GetPoint(0, 0), (TGIS_Point{0, 0}));
    form.C1Click();
    // The two layers remain in the viewer and are merely emptied, so the pointers can still be
    // used.
    EXPECT_EQ(points->ShapeCount(), 0);
    EXPECT_EQ(lines->ShapeCount(), 0);
    SetInfoElementHooks({}, {});
    brevant_setting = Tbrevant_setting{};
}

TEST(InfoElement, PlaceIsKeptUnderTheSectionsPositionKeysAndEarlierFilesAreRead)
{
    // Shown without a current shape, the window says so; only its place matters here.
    platform::ScopedMessageFake fake;
    TGIS_ViewerWnd viewer;
    QTemporaryDir dir;
    const QString ini = dir.filePath("user.ini");
    const QString section = QStringLiteral("図形情報を表示");
    {
        // A file of an earlier version.
        platform::IniFile file(ini);
        file.WriteInteger(section, QStringLiteral("Left"), 120);
        file.WriteInteger(section, QStringLiteral("Top"), 90);
        // Written out before the window opens, because the window reads the file by its path and
        // not through this object.
        ASSERT_TRUE(file.save());
    }
    SetInfoElementHooks([&] { return &viewer; }, [&] { return ini; });
    // Opens the window, notes its place and closes it. The deferred deletion is delivered by hand
    // so that the next call builds a new window, which has to read its place from the file again.
    auto showAndClose = [] {
        ShowInfoElementForm(1);
        QCoreApplication::processEvents();
        const QPoint at = frmInfoElement()->frameGeometry().topLeft();
        ShowInfoElementForm(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return at;
    };
    EXPECT_EQ(showAndClose(), QPoint(120, 90));
    {
        const platform::IniFile file(ini);
        // The default of -1 would expose a key that was not written when the window closed.
        EXPECT_EQ(file.ReadInteger(section, QStringLiteral("フォーム左位置"), -1), 120);
        EXPECT_EQ(file.ReadInteger(section, QStringLiteral("フォーム上位置"), -1), 90);
    }
    {
        // Once the section has its own keys, they are the place.
        platform::IniFile file(ini);
        file.WriteInteger(section, QStringLiteral("フォーム左位置"), 150);
        // Made to disagree with the new key: a left edge of 10 would mean that the earlier key
        // still wins. The top stays at the 90 stored by the first close.
        file.WriteInteger(section, QStringLiteral("Left"), 10);
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(showAndClose(), QPoint(150, 90));
    SetInfoElementHooks({}, {});
}
