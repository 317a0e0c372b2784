// The matching-copy window from the utility menu of the real main window: it
// lists the legend layer's fields, and without a legend layer it goes again.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "app/MainMenus.h"

#include "data/stores/MatchingFieldCopy.h"
#include "kernel/GisLayerVector.h"
#include "kernel/widgets/GisControlLegend.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Triggers the same menu action twice on one main window: first with no layer, which must warn,
// then with a layer chosen in the legend, whose fields must fill the list. The global settings are
// reset before and after, since they outlive the test.
TEST(MatchingFieldCopyMenu, ListsTheLegendLayerFieldsOrWarns)
{
    QTemporaryDir dir;
    UseTestProgramFolder(dir.path());
    brevant_setting = Tbrevant_setting{};
    platform::ScopedMessageFake messages;
    auto main = std::make_unique<TfrmMain>();
    QAction* item = main->findChild<QAction*>("menuItemMatchingFieldCopy");
    ASSERT_NE(item, nullptr);

    item->trigger();
    EXPECT_EQ(messages.texts(), QStringList{"対象のレイヤーを選択してください"});
    // Runs any deferred deletion now. The refused window may then be gone or merely hidden, and
    // both are accepted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QWidget* refused = LaunchedForm("frmMatchingFieldCopy");
    EXPECT_TRUE(!refused || !refused->isVisible());

    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName("parcels");
    layer->AddField("_CODE", TGIS_FieldType::String, 10);
    layer->AddField("名称", TGIS_FieldType::String, 10);
    auto* l = main->GIS->Add(std::move(layer));
    // The legend has to take in the new layer before it can be made the current one.
    main->GIS_ControlLegendLayer->Update();
    main->GIS_ControlLegendLayer->SetGIS_Layer(l);
    // Drops the first warning, so the last check covers only the second trigger.
    messages.clear();
    item->trigger();
    auto* form = qobject_cast<TfrmMatchingFieldCopy*>(LaunchedForm("frmMatchingFieldCopy"));
    ASSERT_NE(form, nullptr);
    // Must hold before item(1) is read, because item() gives null past the end.
    ASSERT_EQ(form->listCurrentLayerField->count(), 2);
    EXPECT_EQ(form->listCurrentLayerField->item(1)->text(), "名称");
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("|").toStdString();
    main.reset();
    brevant_setting = Tbrevant_setting{};
}
