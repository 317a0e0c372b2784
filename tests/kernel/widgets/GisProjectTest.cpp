// Project files written and read back through the viewer, and through its
// map alone, with data files made here: a shapefile and a layer of a native
// SQLite store.
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisMap.h"
#include "kernel/GisParams.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A 10 by 10 square with its lower left corner at (x, y). The four corners are given once each,
// without repeating the first. Both callers add the NAME field to the layer before calling this.
void addSquare(TGIS_LayerVector& l, double x, double y)
{
    TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Polygon);
    s->AddPart();
    for (const TGIS_Point& p : {TGIS_Point(x, y), TGIS_Point(x + 10, y), TGIS_Point(x + 10, y + 10), TGIS_Point(x, y + 10)})
        s->AddPoint(p);
    s->SetField(QStringLiteral("NAME"), QStringLiteral("区画"));
}

// Writes data/roads.shp and data/store.sqlite (layer "rivers") under the folder.
void writeData(const QString& folder)
{
    // mkpath also makes the folder itself, so callers may name one that does not exist yet.
    QDir(folder).mkpath(QStringLiteral("data"));
    GisRegisterStorage();
    TGIS_LayerVector roads;
    roads.SetName(QStringLiteral("roads"));
    roads.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    roads.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    roads.SetCSByEPSG(6677);
    // This square covers 0 to 10 and the one in the store 50 to 60 on both axes, so an extent of
    // -5 to 65 shows both layers with a margin of 5.
    addSquare(roads, 0, 0);
    TGIS_IssueList issues;
    // A failed assertion leaves only this helper; callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // so that they stop too instead of working on missing data.
    ASSERT_TRUE(GisWriteLayer(roads, folder + QStringLiteral("/data/roads.shp"), issues)) << GisIssueErrorText(issues).toStdString();

    TGIS_LayerSqlSqlite rivers;
    rivers.SetName(QStringLiteral("rivers"));
    rivers.SetPath(folder + QStringLiteral("/data/store.sqlite"));
    // The path names just the SQLite file; LAYER says which layer inside it is meant. Whoever
    // opens the store later has to set the same parameter.
    rivers.SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("rivers"));
    rivers.SetDefaultShapeType(TGIS_ShapeType::Polygon);
    rivers.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    addSquare(rivers, 50, 50);
    ASSERT_TRUE(rivers.SaveAll()) << rivers.LastError().toStdString();
}

// Opened without the Text flag, so line ends arrive unchanged and two files can be compared byte
// for byte. A file that cannot be opened gives an empty array.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Latin-1 turns each byte into one character, so ASCII keys and paths can be searched whatever the
// encoding of the rest. Japanese text would not be found this way.
QString readText(const QString& path)
{
    return QString::fromLatin1(readBytes(path));
}

} // namespace

TEST(GisProject, RoundTripSurvivesMovingTheFolder)
{
    QTemporaryDir tmp;
    const QString first = tmp.filePath(QStringLiteral("first"));
    ASSERT_NO_FATAL_FAILURE(writeData(first));
    GisInstallProjectOpener();
    {
        // The inner block destroys this viewer, and with it the layers it owns, before the folder
        // is renamed; on Windows a file still held open would block the rename.
        TGIS_ViewerWnd viewer;
        viewer.resize(300, 300);
        ASSERT_TRUE(viewer.Open(first + QStringLiteral("/data/roads.shp")));
        auto store = GisCreateLayer(QStringLiteral("rivers"), first + QStringLiteral("/data/store.sqlite"));
        ASSERT_TRUE(store);
        // LAYER has to be set between creating the layer and opening it, since the path alone does
        // not tell which layer of the store to read.
        static_cast<TGIS_LayerVectorStored*>(store.get())->SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("rivers"));
        ASSERT_TRUE(store->Open()) << store->LastError().toStdString();
        store->SetCaption(QStringLiteral("河川"));
        // Current() is the first section here, as no other has been added; it is read back as
        // Items(0). Add() then makes the second one, Items(1).
        store->ParamsList().Current().Area.Color = GisColorFromRGB(0, 0, 255);
        store->ParamsList().Add().Caption = QStringLiteral("二番目");
        store->SetActive(false);
        viewer.Add(std::move(store));
        viewer.SetCS(TGIS_CSFactory::ByEPSG(6677));
        // Each entry reads caption=path=layers. "水系=水\川=rivers" gives the group 川 under 水, with
        // the caption 水系 and the layer rivers, as the checks at the end of the test confirm.
        viewer.Hierarchy().ParseHierarchy({QStringLiteral("水系=水\\川=rivers"), QStringLiteral("道=roads=roads")}, false);
        viewer.Hierarchy().FindGroup(QStringLiteral("roads"))->SetActive(false);
        viewer.SetVisibleExtent(TGIS_Extent(-5, -5, 65, 65));
        ASSERT_TRUE(GisSaveProjectAs(viewer, first + QStringLiteral("/map.ttkgp"), true, nullptr));
        EXPECT_EQ(viewer.ProjectFile(), first + QStringLiteral("/map.ttkgp"));
    }
    // These checks look at the file itself: a full path in it would still name the old folder and
    // fail after the move. The store needs two entries, the file's path and the sublayer inside
    // it.
    const QString text = readText(first + QStringLiteral("/map.ttkgp"));
    EXPECT_TRUE(text.contains(QStringLiteral("Path=data/roads.shp"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Path=data/store.sqlite")));
    EXPECT_TRUE(text.contains(QStringLiteral("Sublayer Name=rivers")));

    const QString moved = tmp.filePath(QStringLiteral("moved"));
    // After this nothing exists under the old name, so layers can only open if their paths are
    // taken from where the project file now lies.
    ASSERT_TRUE(QDir().rename(first, moved));
    TGIS_ViewerWnd viewer;
    viewer.resize(300, 300);
    QString error;
    ASSERT_TRUE(viewer.Open(moved + QStringLiteral("/map.ttkgp"), &error)) << error.toStdString();
    ASSERT_EQ(viewer.LayerCount(), 2);
    // The casts are unchecked; the count above guards the indexes, and the class names below
    // confirm the types. The layers must come back in the order they were added.
    auto* roads = static_cast<TGIS_LayerVector*>(viewer.Layer(0));
    auto* rivers = static_cast<TGIS_LayerVector*>(viewer.Layer(1));
    EXPECT_EQ(roads->Name(), "roads");
    EXPECT_EQ(roads->ClassName(), "TGIS_LayerSHP");
    EXPECT_EQ(rivers->ClassName(), "TGIS_LayerSqlSqlite");
    EXPECT_EQ(rivers->Caption(), QStringLiteral("河川"));
    EXPECT_FALSE(rivers->Active());
    EXPECT_EQ(rivers->ParamsList().Count(), 2);
    EXPECT_EQ(rivers->ParamsList().Items(0).Area.Color.Value, GisColorFromRGB(0, 0, 255));
    EXPECT_EQ(rivers->ParamsList().Items(1).Caption, QStringLiteral("二番目"));
    EXPECT_EQ(rivers->GetShape(1)->GetFieldAsText("NAME"), QStringLiteral("区画"));
    // In memory the path is a full one again, built on the new folder.
    EXPECT_TRUE(roads->Path().startsWith(moved));
    ASSERT_TRUE(viewer.CS());
    EXPECT_EQ(viewer.CS()->EPSG(), 6677);
    const TGIS_Extent e = viewer.VisibleExtent();
    // The window may show more than the extent asked for, so the edges are only checked to lie at
    // or beyond it. The centre must still agree: (-5 + 65) / 2 = 30.
    EXPECT_LE(e.XMin, -5 + 1e-6);
    EXPECT_GE(e.XMax, 65 - 1e-6);
    EXPECT_NEAR((e.XMin + e.XMax) / 2, 30, 1e-6);
    TGIS_HierarchyManager& h = viewer.Hierarchy();
    ASSERT_NE(h.FindGroup(QStringLiteral("川")), nullptr);
    EXPECT_EQ(h.FindGroup(QStringLiteral("川"))->Path(), QStringLiteral("水\\川"));
    EXPECT_EQ(h.FindGroup(QStringLiteral("川"))->Caption(), QStringLiteral("水系"));
    EXPECT_TRUE(h.FindGroup(QStringLiteral("川"))->HasLayer("rivers"));
    EXPECT_FALSE(h.FindGroup(QStringLiteral("roads"))->Active());
}

TEST(GisProject, MissingLayerIsNamedAndTheRestOpens)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    GisInstallProjectOpener();
    const QString project = tmp.filePath(QStringLiteral("p.ttkproject"));
    {
        TGIS_ViewerWnd viewer;
        ASSERT_TRUE(viewer.Open(tmp.filePath(QStringLiteral("data/roads.shp"))));
        ASSERT_TRUE(GisSaveProjectAs(viewer, project, true, nullptr));
    }
    QFile::copy(tmp.filePath(QStringLiteral("data/roads.shp")), tmp.filePath(QStringLiteral("keep.shp")));
    // The project was saved while the shapefile existed, and its viewer is gone by now, so only
    // the reference to the file is left.
    QFile::remove(tmp.filePath(QStringLiteral("data/roads.shp")));
    TGIS_ViewerWnd viewer;
    QString error;
    // roads was the project's only layer, so this viewer is still empty when the next file is
    // tried.
    EXPECT_FALSE(viewer.Open(project, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("roads"))) << error.toStdString();
    // Not a project of ours: refused, nothing changes.
    QFile junk(tmp.filePath(QStringLiteral("junk.ttkgp")));
    // The file has a project's extension but no [TTKProject] section, so the refusal must come
    // from its content. It is closed before Open so that the text is on disk.
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("[Other]\r\nx=1\r\n");
    junk.close();
    EXPECT_FALSE(viewer.Open(junk.fileName(), &error));
    EXPECT_TRUE(viewer.IsEmpty());
}

TEST(GisProject, KeepsBackgroundRotationSelectionAndDefinitionKeys)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    GisInstallProjectOpener();
    const QString project = tmp.filePath(QStringLiteral("view.ttkproject"));
    const TGIS_Color background = GisColorFromRGB(10, 20, 30);
    // Kept outside the block because the viewer they are taken from no longer exists when the
    // reopened one is compared with them.
    TGIS_Point centre;
    double zoom = 0;
    {
        TGIS_ViewerWnd viewer;
        viewer.resize(300, 200);
        auto store = GisCreateLayer(QStringLiteral("rivers"), tmp.filePath(QStringLiteral("data/store.sqlite")));
        ASSERT_TRUE(store);
        auto* st = static_cast<TGIS_LayerVectorStored*>(store.get());
        st->SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("rivers"));
        // The value holds ";", "=" and spaces, which could be taken for separators when written as
        // text; it must come back character for character.
        st->SetSQLParameter(QStringLiteral("ENGINEOPTIONS"), QStringLiteral("cache=on; mode = 2"));
        ASSERT_TRUE(store->Open()) << store->LastError().toStdString();
        viewer.Add(std::move(store));
        viewer.SetColor(background);
        viewer.SetVisibleExtent(TGIS_Extent(40, 40, 70, 70));
        viewer.SetRotationAngle(0.5);
        GisSelectionStyle sel;
        sel.Color = GisColorFromRGB(0, 200, 0);
        sel.Width = 3.5;
        sel.Transparency = 40;
        sel.OutlineOnly = true;
        viewer.SetSelectionStyle(sel);
        // Read after both the extent and the rotation are set, so these are the values of the
        // rotated view that gets saved.
        centre = viewer.Center();
        zoom = viewer.Zoom();
        QString error;
        ASSERT_TRUE(viewer.SaveProjectAs(project, true, &error)) << error.toStdString();
        // The viewer remembers the project under its absolute path.
        EXPECT_EQ(viewer.ProjectFile(), QFileInfo(project).absoluteFilePath());
    }
    const QString text = readText(project);
    EXPECT_FALSE(text.contains(QStringLiteral("SQL.Sqlite"), Qt::CaseInsensitive)) << "the file stands on Path only";
    // The store's path may stand in the file once only, on its Path key. A second copy among the
    // connection parameters would be one more place to keep right when the folder moves.
    EXPECT_EQ(text.count(QStringLiteral("store.sqlite")), 1) << text.toStdString();

    TGIS_ViewerWnd viewer;
    // The same size as the window that saved, so that the zoom can be compared directly.
    viewer.resize(300, 200);
    QString error;
    ASSERT_TRUE(viewer.Open(project, &error)) << error.toStdString();
    EXPECT_EQ(viewer.Color(), background);
    EXPECT_DOUBLE_EQ(viewer.RotationAngle(), 0.5);
    EXPECT_NEAR(viewer.Center().X, centre.X, 1e-6);
    EXPECT_NEAR(viewer.Center().Y, centre.Y, 1e-6);
    // The tolerance is a millionth of the zoom itself, as its size depends on the extent and the
    // window.
    EXPECT_NEAR(viewer.Zoom(), zoom, zoom * 1e-6) << "the rotated view comes back as it was, not zoomed out";
    const GisSelectionStyle sel = viewer.SelectionStyle();
    EXPECT_EQ(sel.Color, GisColorFromRGB(0, 200, 0));
    EXPECT_DOUBLE_EQ(sel.Width, 3.5);
    EXPECT_EQ(sel.Transparency, 40);
    EXPECT_TRUE(sel.OutlineOnly);
    auto* st = dynamic_cast<TGIS_LayerVectorStored*>(viewer.Get(QStringLiteral("rivers")));
    ASSERT_TRUE(st);
    EXPECT_EQ(st->SQLParameter(QStringLiteral("ENGINEOPTIONS")), QStringLiteral("cache=on; mode = 2"));
    EXPECT_EQ(st->SQLParameter(QStringLiteral("LAYER")), QStringLiteral("rivers"));
}

// Counts that a damaged file states far beyond its sections once made the reader
// loop for minutes (and, for style sections, grow without bound).
TEST(GisProject, CountsBeyondTheFileAreBoundedBySections)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    GisInstallProjectOpener();
    // On Windows this gives the path backslashes, so the third case also reads a full path in
    // native form.
    const QString roads = QDir::toNativeSeparators(tmp.filePath(QStringLiteral("data/roads.shp")));
    // The last member is the number of layers that must be open afterwards: none where no [Layer1]
    // section exists, but one in the "sections" case, whose layer is real and must open in spite
    // of the absurd number of style sections.
    const struct {
        const char* name;
        QString text;
        int layers;
    } cases[] = {
        {"layers", QStringLiteral("[TTKProject]\r\nLayers=2000000000\r\n"), 0},
        {"groups", QStringLiteral("[TTKProject]\r\nLayers=0\r\nGroups=2000000000\r\n"), 0},
        {"sections", QStringLiteral("[TTKProject]\r\nLayers=1\r\n[Layer1]\r\nName=a\r\nPath=%1\r\nSections=2000000000\r\n").arg(roads), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(tmp.filePath(QStringLiteral("broken.ttkproject")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text.toUtf8());
        // Closed first so that the reader finds the whole text on disk.
        f.close();
        TGIS_ViewerWnd viewer;
        QString error;
        // The result is left unchecked on purpose of the count below: what matters here is that
        // the call returns and which layers it leaves.
        viewer.Open(f.fileName(), &error);
        EXPECT_EQ(viewer.LayerCount(), c.layers);
    }
}

// The viewer's functions add its look to what the map reads and writes: a
// project the viewer wrote, read into a bare map and written from it with the
// view part it read, is the same file byte for byte, and so is the one the
// viewer writes again after opening that.
TEST(GisProject, TheViewerAndItsMapAloneWriteTheSameFile)
{
    QTemporaryDir tmp;
    ASSERT_NO_FATAL_FAILURE(writeData(tmp.path()));
    GisInstallProjectOpener();
    // All three projects lie in the same folder, so the relative path data/roads.shp is the same
    // text in each. Written to different folders, the files could not be equal.
    const QString byViewer = tmp.filePath(QStringLiteral("viewer.ttkgp"));
    const QString byMap = tmp.filePath(QStringLiteral("map.ttkgp"));
    const QString again = tmp.filePath(QStringLiteral("again.ttkgp"));
    {
        TGIS_ViewerWnd viewer;
        viewer.resize(300, 200);
        ASSERT_TRUE(viewer.Open(tmp.filePath(QStringLiteral("data/roads.shp"))));
        auto store = GisCreateLayer(QStringLiteral("rivers"), tmp.filePath(QStringLiteral("data/store.sqlite")));
        ASSERT_TRUE(store);
        static_cast<TGIS_LayerVectorStored*>(store.get())->SetSQLParameter(QStringLiteral("LAYER"), QStringLiteral("rivers"));
        ASSERT_TRUE(store->Open()) << store->LastError().toStdString();
        store->SetCaption(QStringLiteral("河川"));
        store->ParamsList().Add().Caption = QStringLiteral("二番目");
        viewer.Add(std::move(store));
        viewer.SetCS(TGIS_CSFactory::ByEPSG(6677));
        // One group takes both layers, so the comparison also covers a group's list of layers.
        viewer.Hierarchy().ParseHierarchy({QStringLiteral("水系=水\\川=rivers;roads")}, false);
        viewer.SetColor(GisColorFromRGB(10, 20, 30));
        viewer.SetVisibleExtent(TGIS_Extent(-5, -5, 65, 65));
        // 0.3 has no exact binary form, so equal files also show that the number written is stable
        // over repeated reading and writing, which an easy value such as 0.5 would not.
        viewer.SetRotationAngle(0.3);
        GisSelectionStyle sel;
        sel.Width = 4.25;
        sel.OutlineOnly = true;
        viewer.SetSelectionStyle(sel);
        QString error;
        ASSERT_TRUE(GisSaveProjectAs(viewer, byViewer, true, &error)) << error.toStdString();
    }
    TGIS_Map map;
    TGIS_ProjectView view;
    QString error;
    // view receives the part of the file that a map without a window has no place for, and has to
    // be handed on to GisWriteProject; with an empty one the look set above would be lost from the
    // second file.
    ASSERT_TRUE(GisReadProject(map, byViewer, &view, &error)) << error.toStdString();
    ASSERT_TRUE(GisWriteProject(map, byMap, view, true, &error)) << error.toStdString();
    EXPECT_EQ(readBytes(byMap), readBytes(byViewer));

    TGIS_ViewerWnd viewer;
    // The size matches the first viewer's, so the stored view is fitted to a window of the same
    // shape and is written back unchanged.
    viewer.resize(300, 200);
    ASSERT_TRUE(viewer.Open(byMap, &error)) << error.toStdString();
    ASSERT_TRUE(GisSaveProjectAs(viewer, again, true, &error)) << error.toStdString();
    // Compared with the very first file, not with the map's, so it closes the whole chain: viewer
    // to map to viewer.
    EXPECT_EQ(readBytes(again), readBytes(byViewer));
}
