// Layer configuration files loaded into and saved from layers, with the warnings.
#include "shared/Unit_config.h"

#include "kernel/GisHierarchy.h"
#include "kernel/GisParams.h"
#include "kernel/GisShape.h"
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Saves a layer's settings to a file, changes them in memory and loads them back, then provokes
// one failed save and one failed load. Saving finds the layer by its name in the viewer, while
// loading takes the layer itself. Each test has its own temporary folder, viewer and message
// recorder.
class LayerConfig : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    platform::ScopedMessageFake messages;
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(LayerConfig, LayerConfigurationLoadAndSave)
{
    auto owned = std::make_unique<TGIS_LayerVector>();
    owned->SetName(QStringLiteral("a"));
    TGIS_LayerVector* layer = static_cast<TGIS_LayerVector*>(viewer.Add(std::move(owned)));
    layer->Params().Line.Color = GisColorFromRGB(1, 2, 3);
    ASSERT_TRUE(SaveLayerConfig(path("a.ttkstyle"), viewer, QStringLiteral("a")));
    EXPECT_TRUE(messages.texts().isEmpty());

    // Overwritten so that the colour checked after loading can only have come from the file.
    layer->Params().Line.Color = GisColorFromRGB(9, 9, 9);
    ASSERT_TRUE(LoadLayerConfig(*layer, path("a.ttkstyle")));
    EXPECT_EQ(layer->Params().Line.Color.Value, GisColorFromRGB(1, 2, 3));
    EXPECT_EQ(layer->ConfigName(), path("a.ttkstyle"));
    EXPECT_TRUE(layer->UseConfig());

    // A name the viewer does not hold fails without leaving a file behind.
    EXPECT_FALSE(SaveLayerConfig(path("b.ttkstyle"), viewer, QStringLiteral("nosuch")));
    EXPECT_FALSE(QFile::exists(path("b.ttkstyle")));
    EXPECT_FALSE(LoadLayerConfig(*layer, path("nosuch.ttkstyle")));
    // One text per failure in call order, the save first and then the load.
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("書き込みできませんでした"),
                                             QStringLiteral("読み込みできませんでした")}));
}

} // namespace
