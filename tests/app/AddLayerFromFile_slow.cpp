// Opening a SpatiaLite database as layers (making one with GDAL takes a while:
// the spatial metadata tables are filled first).
#include "app/AddLayerFromFile.h"

#include "FileFixtures.h"
#include "kernel/GisHierarchy.h"
#include "kernel/GisLayer.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AddLayerFromFileSlow, SpatialiteOpensItsTablesAndAFileOfNoneSaysSo)
{
    GisRegisterStorage();
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    TGIS_ViewerWnd viewer;
    // The two dots tell a cut at the first dot from a cut at the last: the group below has to be
    // called roads, where dropping just the final suffix would give roads.old.
    const QString db = dir.filePath(QStringLiteral("roads.old.sqlite"));
    ASSERT_TRUE(fixtures::makeVector("SQLite", db, false, nullptr, "SPATIALITE=YES"));
    const AddLayerResult r = AddLayerFromFile(viewer, nullptr, nullptr, db);
    // Fatal on a wrong count, because first() on an empty list is undefined.
    ASSERT_EQ(r.layers.size(), 1);
    EXPECT_EQ(r.layers.first()->ClassName(), QStringLiteral("TGIS_LayerOGR"));
    const TGIS_HierarchyGroup* g = viewer.Hierarchy().GroupOfLayer(r.layers.first()->Name());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Name(), QStringLiteral("roads"));

    // SQLite takes a file of zero bytes as a valid database with no tables, so the open has
    // nothing to turn into a layer and must answer with a message.
    const QString empty = dir.filePath(QStringLiteral("empty.sqlite"));
    ASSERT_TRUE(testsupport::writeFile(empty, QByteArray()));
    messages.clear();
    EXPECT_TRUE(AddLayerFromFile(viewer, nullptr, nullptr, empty).layers.isEmpty());
    EXPECT_TRUE(messages.texts().contains(QStringLiteral("SQLITE読み込み失敗")));
}

} // namespace
