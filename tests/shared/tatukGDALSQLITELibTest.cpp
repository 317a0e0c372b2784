// The SpatiaLite opener over GDAL files made by the test: groups, definition
// files beside the database, table names kept inside the folder, foreign
// definitions left alone, colours from the options.
#include "shared/tatukGDALSQLITELib.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/sqlite/Sqlite.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/progressFrm.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

void fillLines(TGIS_LayerVector& l, const QString& name, int shapes)
{
    l.SetName(name);
    l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10);
    for (int i = 0; i < shapes; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XY);
        s->AddPart();
        s->AddPoint({double(i), 0});
        s->AddPoint({double(i), 10});
        s->SetFieldAsText(QStringLiteral("NAME"), QStringLiteral("n%1").arg(i));
    }
}

// A SQLite database written by GDAL's SQLite driver (in process), with the
// vector_layers table a SpatiaLite file has, listing `listed`.
void makeSpatialite(const QString& file, const QStringList& tables, const QStringList& listed)
{
    // Works on a copy of the registered OGR format, so switching the driver and the write flags
    // does not change the format other code looks up.
    TGIS_StorageFormat format = *GisStorageFormatById(QStringLiteral("OGR"));
    format.Driver = QStringLiteral("SQLite");
    format.CanWrite = true;
    format.MultiLayer = true;
    // Table i gets i + 1 shapes: the first has one, the second two. They go into the same file
    // under their own layer names.
    for (int i = 0; i < tables.size(); ++i) {
        TGIS_LayerVector l;
        fillLines(l, tables[i], i + 1);
        TGIS_IssueList issues;
        // A fatal assertion leaves only this helper, not the calling test, and needs a function
        // that returns void.
        ASSERT_TRUE(GisOgrStorageFor(format)->Write({file, tables[i], 0}, l, issues))
            << GisIssueErrorText(issues).toStdString();
    }
    platform::SqliteDatabase db;
    // ReadWrite does not create a file, so this fails unless the GDAL step has already written the
    // database.
    ASSERT_TRUE(db.open(file, platform::SqliteDatabase::OpenMode::ReadWrite));
    ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE vector_layers (table_name TEXT, geometry_column TEXT)")));
    // The listed names are independent of the tables written. A test can list a name that has no
    // table, or leave a real table unlisted.
    for (const QString& t : listed) {
        auto st = db.prepare(QStringLiteral("INSERT INTO vector_layers (table_name, geometry_column) VALUES (?, 'GEOMETRY')"));
        st.bindText(1, t);
        ASSERT_EQ(st.step(), platform::SqliteStatement::StepResult::Done);
    }
}

// Looks in the given folder only, not below it, and sorts by name.
QStringList filesIn(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
}

// The viewer is declared after dir and is therefore destroyed first, while the files of its layers
// still exist. The message fake collects texts so that tests can demand silence.
class Openers : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    platform::ScopedMessageFake messages;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(Openers, SpatialiteTablesGoIntoTheGroupOfTheFileName)
{
    makeSpatialite(path("roads.old.sqlite"), {QStringLiteral("main road"), QStringLiteral("rivers")},
                   {QStringLiteral("main road"), QStringLiteral("rivers")});
    // The result is the number of layers opened.
    ASSERT_EQ(OpenSpatialiteAsLayers(viewer, path("roads.old.sqlite")), 2);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'\n').toStdString();
    // The opener must not leave a progress window behind.
    EXPECT_TRUE(frmProgress.isNull());

    ASSERT_EQ(viewer.Hierarchy().GroupCount(), 1);
    // The group name ends at the first dot: roads.old.sqlite gives roads, not roads.old.
    const TGIS_HierarchyGroup* group = viewer.Hierarchy().FindGroup(QStringLiteral("roads"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->Layers(), (QStringList{QStringLiteral("main road"), QStringLiteral("rivers")}));

    auto* rivers = dynamic_cast<TGIS_LayerOGR*>(viewer.Get(QStringLiteral("rivers")));
    ASSERT_TRUE(rivers);
    EXPECT_EQ(rivers->Caption(), QStringLiteral("rivers"));
    // The second table was written with two lines, so the last id 2 shows that the layer reads its
    // own table and not the first one.
    EXPECT_EQ(rivers->GetLastUid(), 2);
    EXPECT_EQ(rivers->Params().Area.OutlineWidth, TGIS_ParamSize::FromInt(1));
    EXPECT_TRUE(rivers->InMemoryRTree());
    // Each definition names the database without its folder, so the pair can move.
    EXPECT_EQ(readFile(path("main road.ttkls")),
              QByteArray("[TatukGIS Layer]\r\nStorage=OGR\r\nDialect=OGR\r\nLayer=main road\r\nPath=roads.old.sqlite\r\n"));

    // A second file of the same group name reuses the group.
    makeSpatialite(path("roads.new.sqlite"), {QStringLiteral("bridges")}, {QStringLiteral("bridges")});
    ASSERT_EQ(OpenSpatialiteAsLayers(viewer, path("roads.new.sqlite")), 1);
    EXPECT_EQ(viewer.Hierarchy().GroupCount(), 1);
    EXPECT_TRUE(viewer.Hierarchy().FindGroup(QStringLiteral("roads"))->HasLayer(QStringLiteral("bridges")));
}

TEST_F(Openers, NoVectorTableGivesMinusOneAndWritesNothing)
{
    // The file does hold a table, but vector_layers is empty. Only listed tables count, so the
    // result is -1 and neither a group nor a definition appears.
    makeSpatialite(path("empty.sqlite"), {QStringLiteral("lines")}, {});
    EXPECT_EQ(OpenSpatialiteAsLayers(viewer, path("empty.sqlite")), -1);
    EXPECT_TRUE(filesIn(dir.path(), QStringLiteral("*.ttkls")).isEmpty());
    EXPECT_EQ(viewer.LayerCount(), 0);
    EXPECT_EQ(viewer.Hierarchy().GroupCount(), 0);
    EXPECT_TRUE(messages.texts().isEmpty());

    // A plain SQLite file without the table, and a file that is not there.
    {
        platform::SqliteDatabase db;
        // The scope closes this connection before the opener gets the file.
        ASSERT_TRUE(db.open(path("plain.sqlite"), platform::SqliteDatabase::OpenMode::ReadWriteCreate));
        ASSERT_TRUE(db.exec(QStringLiteral("CREATE TABLE t (a)")));
    }
    EXPECT_EQ(OpenSpatialiteAsLayers(viewer, path("plain.sqlite")), -1);
    EXPECT_EQ(OpenSpatialiteAsLayers(viewer, path("missing.sqlite")), -1);
    // SQLite can create a missing file on opening; the opener must not leave one behind.
    EXPECT_FALSE(QFile::exists(path("missing.sqlite")));
}

TEST_F(Openers, TableNamesStayInsideTheFolderAndForeignDefinitionsAreKept)
{
    // The database sits one level down, so a definition written for ../evil without cleaning would
    // land in dir, where the test can see it.
    QDir(dir.path()).mkpath(QStringLiteral("db"));
    const QString db = path("db/roads.sqlite");
    makeSpatialite(db, {QStringLiteral("lines")}, {QStringLiteral("lines"), QStringLiteral("../evil"),
                                                    QStringLiteral("a/b\\c")});
    // The user's own definition of another database, under the name we would take.
    const QByteArray foreign = "\r\n[TatukGIS Layer]\r\nDialect=SQLITE\r\nLayer=lines\r\nSqlite=mine.sqlite\r\nStorage=Native\r\n";
    ASSERT_TRUE(writeFile(path("db/lines.ttkls"), foreign));

    // Three names are listed, but only lines has a table behind it. The other two still get
    // definition files, as checked below, without counting as layers.
    EXPECT_EQ(OpenSpatialiteAsLayers(viewer, db), 1); // the two odd names are no tables
    EXPECT_EQ(readFile(path("db/lines.ttkls")), foreign);
    // The name lines.ttkls is taken by a foreign definition, so ours moves to lines_1. Only the
    // file name changes; the Layer entry keeps the real table name.
    EXPECT_TRUE(readFile(path("db/lines_1.ttkls")).contains("Layer=lines\r\nPath=roads.sqlite\r\n"));
    EXPECT_EQ(filesIn(dir.path(), QStringLiteral("*.ttkls")), QStringList());
    const QStringList written = filesIn(path("db"), QStringLiteral("*.ttkls"));
    // In ../evil the leading dot and the slash become underscores and the second dot stays, giving
    // _._evil.
    EXPECT_TRUE(written.contains(QStringLiteral("_._evil.ttkls"))) << written.join(u' ').toStdString();
    // The C++ literal stands for a/b\c; both kinds of slash are replaced.
    EXPECT_TRUE(written.contains(QStringLiteral("a_b_c.ttkls"))) << written.join(u' ').toStdString();

    // Opening again replaces our own definition instead of piling up new names.
    viewer.Close();
    // The second run skips the foreign lines.ttkls again, recognises lines_1.ttkls as its own and
    // writes there, so lines_2 is never needed.
    EXPECT_EQ(OpenSpatialiteAsLayers(viewer, db), 1);
    EXPECT_FALSE(QFile::exists(path("db/lines_2.ttkls")));
}

TEST_F(Openers, ColoursFollowTheFixedColourOption)
{
    makeSpatialite(path("c.sqlite"), {QStringLiteral("a")}, {QStringLiteral("a")});
    // The opener takes its colours from the settings form, so the form must exist and be set
    // before the call.
    TfrmSettings settings;
    // Index 1 selects the fixed colour, read from the edit field as red:green:blue. Lines, markers
    // and area outlines must then share it.
    settings.radiogrpSetShapeColor->setItemIndex(1);
    settings.editSetShapeColor->setText(QStringLiteral("255:0:0"));
    ASSERT_EQ(OpenSpatialiteAsLayers(viewer, path("c.sqlite")), 1);
    const auto& fixed = static_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("a")))->Params();
    EXPECT_EQ(fixed.Line.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(fixed.Marker.Color.Value, GisColorFromRGB(255, 0, 0));
    EXPECT_EQ(fixed.Area.OutlineColor.Value, GisColorFromRGB(255, 0, 0));

    // Closing empties the viewer, so the lookup by name below finds the newly opened layer. The
    // reference fixed belongs to the old layer and is not used after this point.
    viewer.Close();
    settings.radiogrpSetShapeColor->setItemIndex(0);
    ASSERT_EQ(OpenSpatialiteAsLayers(viewer, path("c.sqlite")), 1);
    const auto& random = static_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("a")))->Params();
    // With index 0 the line colour must differ from the marker and outline colours, so one shared
    // colour for the whole layer would fail here.
    EXPECT_NE(random.Line.Color.Value, random.Marker.Color.Value);
    EXPECT_NE(random.Line.Color.Value, random.Area.OutlineColor.Value);
}



} // namespace
