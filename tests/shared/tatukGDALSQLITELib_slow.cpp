// The SpatiaLite opener over a real SpatiaLite database made by GDAL's ogr2ogr
// (SpatiaLite metadata, vector_layers view, spatial index), skipped when the
// tool is not installed.
#include "shared/tatukGDALSQLITELib.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisLayerOGR.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the whole path from a database made by an external tool to layers in a viewer, so it covers
// the real SpatiaLite metadata rather than a hand-made imitation.
TEST(SpatialiteFile, EveryVectorTableOpensAsALayerOfTheGroup)
{
    const QString ogr2ogr = QStandardPaths::findExecutable(QStringLiteral("ogr2ogr"));
    if (ogr2ogr.isEmpty())
        GTEST_SKIP() << "ogr2ogr is not installed";
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.geojson"));
    ASSERT_TRUE(testsupport::writeFile(
        input, "{\"type\":\"FeatureCollection\",\"features\":["
               "{\"type\":\"Feature\",\"properties\":{\"NAME\":\"a\"},\"geometry\":{\"type\":\"LineString\","
               "\"coordinates\":[[0,0],[1,1]]}},"
               "{\"type\":\"Feature\",\"properties\":{\"NAME\":\"b\"},\"geometry\":{\"type\":\"LineString\","
               "\"coordinates\":[[1,1],[2,0]]}}]}"));
    // The second dot matters: the group below must be called "roads", so its name is cut at the
    // first dot and not at the extension.
    const QString db = dir.filePath(QStringLiteral("roads.old.sqlite"));
    QProcess p;
    // Skipping the EPSG table keeps creating the database quick, and the space in the table name
    // checks that the name survives SQL, the viewer lookup and the file name.
    p.start(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("SQLite"), QStringLiteral("-dsco"),
                      QStringLiteral("SPATIALITE=YES"), QStringLiteral("-dsco"), QStringLiteral("INIT_WITH_EPSG=NO"),
                      QStringLiteral("-nln"), QStringLiteral("main road"), db, input});
    ASSERT_TRUE(p.waitForFinished(testsupport::kPatienceMs));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    platform::ScopedMessageFake messages;
    TGIS_ViewerWnd viewer;
    // The result is the number of layers opened; on a mismatch the captured messages are printed.
    ASSERT_EQ(OpenSpatialiteAsLayers(viewer, db), 1) << messages.texts().join(u'\n').toStdString();
    auto* layer = dynamic_cast<TGIS_LayerOGR*>(viewer.Get(QStringLiteral("main road")));
    ASSERT_TRUE(layer);
    // Two features were written, so the highest uid must be 2.
    EXPECT_EQ(layer->GetLastUid(), 2);
    const TGIS_HierarchyGroup* group = viewer.Hierarchy().FindGroup(QStringLiteral("roads"));
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->HasLayer(QStringLiteral("main road")));
    // The settings file sits beside the database and names it without a folder, ending in CRLF.
    EXPECT_TRUE(testsupport::readFile(dir.filePath(QStringLiteral("main road.ttkls")))
                    .endsWith("Path=roads.old.sqlite\r\n"));
}

} // namespace
