// Files dropped on the sub window open through the program's real layer opener.
#include "app/AppTestSupport.h"
#include "app/FileFixtures.h"
#include "app/MainFrm.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "views/SubFrm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Each test calls DropFiles or OpenFile on the sub window directly, with no drag events, and
// judges the outcome by the sub viewer's layer count or zoom and the captured message texts. The
// fixture works in a temporary program folder and builds the settings window, the main window and
// then the sub window. brevant_setting and frmSub are globals shared with other code, so TearDown
// removes the sub window first and resets the settings last.
struct SubDrop : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmSettings> settings;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        settings = std::make_unique<TfrmSettings>();
        main = std::make_unique<TfrmMain>();
        ShowSubForm(1);
        ASSERT_TRUE(frmSub);
        frmSub->GISSub->resize(300, 300);
    }
    void TearDown() override
    {
        ShowSubForm(0);
        // Deferred deletions normally wait for a running event loop, and these tests run none, so
        // the pending ones are carried out here while the main window still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        main.reset();
        settings.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

} // namespace

TEST_F(SubDrop, AShapefileWithItsCompanionsOpensOnceAndAProjectIsOnlyChecked)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("roads.shp"), true));
    const QString project = path("p.ttkgp");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(project).open(QIODevice::WriteOnly);
    brevant_setting.CURR_PROJECTFILEPATH = QStringLiteral("/keep/main.ttkgp");
    // Neither the .dbf before the .shp nor the .shx after it may add a layer of its own, hence the
    // count of 1. later.shp is never created, yet the drop still reports success.
    EXPECT_TRUE(frmSub->DropFiles({path("roads.dbf"), path("roads.shp"), path("roads.shx"), project, path("later.shp")}));
    EXPECT_EQ(frmSub->GISSub->LayerCount(), 1);
    EXPECT_EQ(GetSubFormLayerFileName(), QStringLiteral("roads.shp"));
    // The project is not opened and the main window's project stays.
    EXPECT_EQ(brevant_setting.CURR_PROJECTFILEPATH, QStringLiteral("/keep/main.ttkgp"));
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(SubDrop, TheFirstFileThatFailsStopsTheRestWithItsMessage)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("ok.shp"), true));
    QFile bad(path("broken.shp"));
    bad.open(QIODevice::WriteOnly);
    bad.write("not a shapefile");
    bad.close();
    // The broken file comes first, so a count of 0 shows that the valid ok.shp behind it was not
    // opened.
    EXPECT_FALSE(frmSub->DropFiles({path("broken.shp"), path("ok.shp")}));
    EXPECT_EQ(frmSub->GISSub->LayerCount(), 0);
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_TRUE(messages.texts().last().contains(path("broken.shp") + QStringLiteral("の読み込み時にエラーが発生")))
        << messages.texts().last().toStdString();
}

TEST_F(SubDrop, TheSwappedWheelOptionZoomsTheSubViewerOutOnAForwardTurn)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("a.shp"), true));
    ASSERT_TRUE(frmSub->OpenFile(path("a.shp")));
    settings->radiogrpWheelZoom->setItemIndex(1);
    const double zoom = frmSub->GISSub->Zoom();
    const QPointF at(150, 150);
    // An angle delta of 120 is one notch of a common wheel, turned forward, at the centre of the
    // 300 by 300 viewer. sendEvent delivers it before returning, so the new zoom can be read at
    // once.
    QWheelEvent forward(at, frmSub->GISSub->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QApplication::sendEvent(frmSub->GISSub, &forward);
    EXPECT_LT(frmSub->GISSub->Zoom(), zoom);
}
