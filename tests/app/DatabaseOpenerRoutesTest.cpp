// The database openers reached through AddLayerFromFile: a file geodatabase
// folder, a native SQLite store with the options' colour, the definition files
// they leave reopened one by one, and an Access file that is no store.
#include "app/AddLayerFromFile.h"

#include "app/AppTestSupport.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerDefinition.h"
#include "kernel/GisLayerSqlSqlite.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Opens databases through AddLayerFromFile and checks the layers that come out: a geodatabase made
// by ogr2ogr, a SQLite store written by the program's own layer class, and an Access file that
// yields none. SetUp runs the base fixture first, because it then changes that fixture's settings
// form to a fixed shape colour, which the SQLite test looks for on the opened layer. The
// geodatabase test also reopens a definition file that the first opening left beside the folder.
struct OpenerRoutes : LayerFileFixture {
    void SetUp() override
    {
        LayerFileFixture::SetUp();
        settings->radiogrpSetShapeColor->setItemIndex(1);
        settings->editSetShapeColor->setText(QStringLiteral("10:20:30"));
    }
};

} // namespace

TEST_F(OpenerRoutes, FileGeodatabaseFolderAndItsDefinitionsReopen)
{
    const QString csv = dir.filePath("a.csv");
    ASSERT_TRUE(testsupport::writeFile(csv, "id,WKT\n1,\"POINT (1 2)\"\n2,\"POINT (3 4)\"\n"));
    const QString gdb = dir.filePath("town.gdb");
    // Order matters: the first run creates the geodatabase with "top" at its root, and the second
    // needs it to exist, as -update adds "deep" inside the feature dataset "set".
    for (const QStringList& extra : {QStringList{"-nln", "top"}, QStringList{"-update", "-nln", "deep", "-lco", "FEATURE_DATASET=set"}}) {
        QProcess p;
        p.start("ogr2ogr", QStringList{"-f", "OpenFileGDB", gdb, csv, "-nlt", "POINT", "-a_srs", "EPSG:6677", "-oo",
                                       "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO"} +
                               extra);
        ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, gdb);
    ASSERT_EQ(r.layers.size(), 2) << messages.texts().join("|").toStdString();

    // A fresh viewer, so the layer found comes from the definition file alone. The file name joins
    // dataset and layer: "set" and "deep" give set_deep.ttkls.
    TGIS_ViewerWnd again;
    const AddLayerResult d = AddLayerFromFile(again, nullptr, nullptr, dir.filePath("set_deep.ttkls"));
    ASSERT_EQ(d.layers.size(), 1) << d.error.toStdString();
    auto* deep = dynamic_cast<TGIS_LayerVector*>(d.layers.first());
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->ClassName(), "TGIS_LayerFGDB");
    // One point for each of the two CSV rows.
    EXPECT_EQ(deep->ShapeCount(), 2);
}

TEST_F(OpenerRoutes, NativeStoreOpensWithTheOptionsColourAndAccessFixtureOpensNothing)
{
    const QString store = dir.filePath("city.sqlite");
    {
        const QString def = dir.filePath("tmp.ttkls");
        // The Sqlite entry is a relative name and the definition lies in the same folder, so the
        // layer writes its shapes to the path in store.
        ASSERT_TRUE(TGIS_LayerDefinition::FromText(
                        "[TatukGIS Layer]\r\nDialect=SQLITE\r\nLayer=roads\r\nSqlite=city.sqlite\r\nStorage=Native\r\n")
                        .Save(def));
        TGIS_LayerSqlSqlite l;
        l.SetPath(def);
        l.SetName("roads");
        l.SetDefaultShapeType(TGIS_ShapeType::Arc);
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint(TGIS_Point(0, 0));
        s->AddPoint(TGIS_Point(5, 5));
        ASSERT_TRUE(l.SaveAll()) << l.LastError().toStdString();
        // Removed so that the opening below starts from the SQLite file and not from this
        // definition; the block's end also destroys the writing layer before then.
        QFile::remove(def);
    }
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, store);
    ASSERT_EQ(r.layers.size(), 1) << messages.texts().join("|").toStdString();
    auto* roads = dynamic_cast<TGIS_LayerVector*>(r.layers.first());
    ASSERT_NE(roads, nullptr);
    // The options' text "10:20:30" is read as red 10, green 20, blue 30.
    EXPECT_EQ(roads->Params().Line.Color, GisColorFromRGB(10, 20, 30));
    ASSERT_NE(viewer.Hierarchy().GroupOfLayer("roads"), nullptr);
    // The group takes the store's file name without its ending: city.sqlite gives "city".
    EXPECT_EQ(viewer.Hierarchy().GroupOfLayer("roads")->Name(), "city");

    messages.clear();
    // The first viewer already holds "roads", so only a new one can show that nothing was added.
    TGIS_ViewerWnd other;
    const AddLayerResult m =
        AddLayerFromFile(other, nullptr, nullptr, testsupport::fixturePath("access/nwind.mdb"));
    EXPECT_TRUE(m.layers.isEmpty());
    EXPECT_TRUE(other.Items().isEmpty());
}
