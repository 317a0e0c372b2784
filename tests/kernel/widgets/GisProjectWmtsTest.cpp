// Projects keep WMTS layers: a layer added from the server browser (an inline
// definition) and one opened from a ".wmts" file open again as WMTS layers of
// the same service layer, and draw its tiles.
#include "kernel/GisLayerWMTS.h"
#include "kernel/GisRenderJob.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"
#include "support/WmtsTestService.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sends two WMTS layers through a project file and checks that they still name their service layer
// and draw its tiles. A local web server answers the requests, and a temporary folder takes the
// tile cache. One layer has its definition written into its path, the other points to a file with
// the same definition but another layer name. The first viewer is gone before the second one reads
// the project.
TEST(GisProjectWmts, InlineAndFileDefinitionsOpenAgainAsWmtsLayers)
{
    QTemporaryDir dir;
    GisSetWmtsTileCacheFolder(dir.filePath(QStringLiteral("tiles")));
    // The handler has to exist before the server that uses it, but the server's address is known
    // only after that. The shared string joins the two: it is filled in below, once the server
    // listens.
    auto base = std::make_shared<QString>();
    webtest::LocalWebServer service(webtest::WmtsHandler(base));
    ASSERT_TRUE(service.listening());
    *base = service.url(QString());
    TGIS_WmtsDefinition d;
    d.Url = service.url(QStringLiteral("/caps.xml"));
    d.Layer = QStringLiteral("roads");
    d.TileMatrixSet = QStringLiteral("webmercator");
    d.ImageFormat = QStringLiteral("image/png");
    const QString file = dir.filePath(QStringLiteral("photo.wmts"));
    // One definition serves twice. It names "photo" while its lines are written to the file, and
    // goes back to "roads" before the inline path is made from it.
    d.Layer = QStringLiteral("photo");
    QString text;
    for (const QString& line : GisWmtsDefinitionLines(d))
        text += line + QStringLiteral("\r\n");
    ASSERT_TRUE(testsupport::writeFile(file, platform::encodeCp932(text)));
    d.Layer = QStringLiteral("roads");

    const QString project = dir.filePath(QStringLiteral("p.ttkproject"));
    {
        TGIS_ViewerWnd viewer;
        for (const auto& [name, path] : {std::pair{QStringLiteral("道路"), GisWmtsInlineDefinition(d)},
                                         std::pair{QStringLiteral("photo"), file}}) {
            auto l = std::make_unique<TGIS_LayerWMTS>();
            l->SetName(name);
            l->SetPath(path);
            ASSERT_TRUE(l->Open()) << l->LastError().toStdString();
            viewer.Add(std::move(l));
        }
        QString error;
        ASSERT_TRUE(GisSaveProjectAs(viewer, project, true, &error)) << error.toStdString();
    }
    TGIS_ViewerWnd again;
    QString error;
    ASSERT_TRUE(GisOpenProject(again, project, &error)) << error.toStdString();
    for (const auto& [name, id] : {std::pair{"道路", "roads"}, std::pair{"photo", "photo"}}) {
        // The cast gives null for a missing layer as well as for one of another class, so the
        // assertion covers both.
        auto* l = dynamic_cast<TGIS_LayerWMTS*>(again.Get(QString::fromUtf8(name)));
        ASSERT_TRUE(l) << name;
        EXPECT_EQ(l->LayerId(), QString::fromLatin1(id));
        // The layer may come back from the project closed or open; both are accepted.
        if (!l->IsOpen())
            ASSERT_TRUE(l->Open()) << l->LastError().toStdString();
        const auto e = webtest::MercatorTile(2, 0, 3);
        const QImage img = again.RenderToImage(QSize(256, 256), 96.0, TGIS_Extent(e[0], e[1], e[2], e[3]));
        // The middle of a 256 x 256 picture lies far from the tile's edges, so neighbouring tiles
        // cannot mix into the colour.
        EXPECT_EQ(img.pixelColor(128, 128), webtest::TileColor(2, 0, 3)) << name;
    }
    // Takes the cache setting off the temporary folder, which dir deletes when the test returns.
    GisSetWmtsTileCacheFolder(QString());
}

} // namespace
