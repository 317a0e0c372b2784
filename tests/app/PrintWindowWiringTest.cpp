// The print window in the real main window: opened from the file menu, the
// print area dragged on the main viewer through the viewer's event table, and
// the print section saved and read by SAVE_ENV_CORE and READ_ENV_CORE.
#include "app/AppTestSupport.h"
#include "app/MacroCommand.h"
#include "app/MacroHost.h"
#include "app/MainFrm.h"
#include "app/MainMenus.h"
#include "app/MainStatusBar.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/FormRegistry.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestSupport.h"
#include "views/PrintFrm.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Drives the print window as part of a real main window holding one line layer. SetUp builds the
// main window, adds the layer and only then creates the print window, which the tests reach
// through the global frmPrint. callfrom on that window says which view it works for, and the tests
// watch it change as the window is opened by menu, routine or key. The remaining tests drag a
// print area on the viewer and carry the window's fields through a settings file and back.
struct PrintWiringFixture : ::testing::Test {
    QTemporaryDir dir;
    std::optional<platform::ScopedMessageFake> fake;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        fake.emplace();
        main = std::make_unique<TfrmMain>();
        // A fixed square view, matching the 400 that the drag test passes to the driver.
        main->GIS->resize(400, 400);
        auto layer = std::make_unique<TGIS_LayerVector>();
        // The name is what the tests look for in the centroid layer list, to see that the list was
        // filled from the main viewer.
        layer->SetName(QStringLiteral("Roads"));
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Arc);
        s->AddPart();
        s->AddPoint({0, 0});
        s->AddPoint({400, 400});
        main->GIS->Add(std::move(layer));
        CreatePrintWindowAtStart(main.get());
    }
    void TearDown() override
    {
        // The print window is a child of the main window, so Qt deletes it here too. The fake
        // stays until both are gone.
        main.reset();
        fake.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    // The four edit boxes in the order xmin, ymin, xmax, ymax, as text, so the number format with
    // three decimals is compared too.
    QString boxes() const
    {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(frmPrint->editXmin->text(), frmPrint->editYmin->text(), frmPrint->editXmax->text(),
                 frmPrint->editYmax->text());
    }
};

TEST_F(PrintWiringFixture, OpenedFromTheMenuLivesOnAfterClosing)
{
    ASSERT_TRUE(frmPrint);
    EXPECT_EQ(frmPrint->parent(), main.get());
    ASSERT_TRUE(RunLauncher(QStringLiteral("MenuItemPrint")));
    EXPECT_TRUE(frmPrint->isVisible());
    EXPECT_EQ(frmPrint->callfrom, QStringLiteral("GIS"));
    EXPECT_NE(frmPrint->cmbPrintCentroidLayer->findText(QStringLiteral("Roads")), -1);
    // A QPointer turns null when its object is deleted, so the check after closing shows that the
    // window was hidden and not destroyed.
    QPointer<TfrmPrint> same = frmPrint;
    frmPrint->close();
    QApplication::processEvents();
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->isVisible());
    ASSERT_TRUE(RunLauncher(QStringLiteral("MenuItemPrint")));
    EXPECT_EQ(frmPrint, same);
    EXPECT_TRUE(frmPrint->isVisible());
    // The extra view's opening through the routine loads its own section.
    frmPrint->close();
    EXPECT_TRUE(CallFormTextRoutine(QStringLiteral("ShowPrintDialog"), QStringLiteral("GISExtra")));
    EXPECT_EQ(frmPrint->callfrom, QStringLiteral("GISExtra"));
}

TEST_F(PrintWiringFixture, AreaDraggedOnTheMainViewer)
{
    ViewerTestDriver drive(*main->GIS);
    drive.SetOnePixelPerUnit(400);
    frmPrint->callfrom = QStringLiteral("GIS");
    frmPrint->StartPrintAreaMode();
    EXPECT_EQ(main->StatusBar1->panelText(1), QStringLiteral("印刷範囲をマウスで指定 > 四隅の１点目をクリックしてください"));
    // The press sets the first corner, which the changed status text shows, and the release sets
    // the opposite one.
    drive.Press({300, 250});
    EXPECT_EQ(main->StatusBar1->panelText(1), QStringLiteral("印刷範囲を指定 > 左クリックで２点目を指定後確定します"));
    drive.Move({100, 50});
    drive.Release({100, 50});
    // The drag ran from the upper right to the lower left, yet the boxes hold sorted values: x 300
    // and 100 become 100 and 300, y 250 and 50 become 50 and 250.
    EXPECT_EQ(boxes(), QStringLiteral("100.000 50.000 300.000 250.000"));
    EXPECT_EQ(brevant_setting.PRINT_SELECT_CLICK, 0);
    EXPECT_EQ(main->StatusBar1->panelText(1), QStringLiteral("印刷範囲を指定 > 左クリックで１点目を指定してください"));
    // No new StartPrintAreaMode() comes before this press: the mode stays on after an area is
    // finished, and the next drag replaces the old one.
    drive.Press({10, 20});
    drive.Move({30, 60});
    drive.Release({30, 60});
    EXPECT_EQ(boxes(), QStringLiteral("10.000 20.000 30.000 60.000"));
}

TEST_F(PrintWiringFixture, PrintFunctionKeyShowsTheWindowForTheMainViewer)
{
    TfrmSettings settings;
    settings.cmbKeyF5->setCurrentText(QStringLiteral("印刷"));
    // Set to the other view beforehand, so that finding "GIS" afterwards shows that the key
    // changed it.
    frmPrint->callfrom = QStringLiteral("GISExtra");
    // A value that exists only in the window. Reading the settings again would replace it.
    frmPrint->editTemplateFname->setText(QStringLiteral("typed.tpl"));
    main->HandleShortcutKeys(Qt::Key_F5, Qt::NoModifier);
    EXPECT_TRUE(frmPrint->isVisible());
    EXPECT_EQ(frmPrint->callfrom, QStringLiteral("GIS"));
    EXPECT_NE(frmPrint->cmbPrintCentroidLayer->findText(QStringLiteral("Roads")), -1);
    // The key only shows the window: the settings are not read again.
    EXPECT_EQ(frmPrint->editTemplateFname->text(), QStringLiteral("typed.tpl"));
}

TEST_F(PrintWiringFixture, EnvCoreWordsCarryThePrintSection)
{
    // Both commands are run with no macro host set, so they must do their work without one.
    SetMacroHost(nullptr);
    const QString ini = dir.filePath(QStringLiteral("Other.ini"));
    ASSERT_TRUE(testsupport::writeFile(ini, ""));
    frmPrint->editTemplateFname->setText(QStringLiteral("page.tpl"));
    frmPrint->editText[4]->setText(QStringLiteral("第四"));
    frmPrint->radiogrpPrintCentroid->setItemIndex(3);
    EXPECT_EQ(ExecuteMacroCommand(QStringLiteral("SAVE_ENV_CORE@") + ini), 0);
    // The file is read directly, so the saved text is checked apart from the reading command
    // tested below. The key's full-width ４ matches index 4 of editText.
    const platform::IniFile saved(ini);
    EXPECT_EQ(saved.ReadString(QStringLiteral("印刷設定"), QStringLiteral("テンプレートファイル名"), {}), QStringLiteral("page.tpl"));
    EXPECT_EQ(saved.ReadString(QStringLiteral("印刷設定"), QStringLiteral("テキスト４"), {}), QStringLiteral("第四"));
    // Only the main view's section is written; the extra view has a section name of its own.
    EXPECT_FALSE(saved.SectionExists(QStringLiteral("印刷設定GISExtra")));

    // All three fields are reset, so the values found after READ_ENV_CORE can only have come from
    // the file.
    frmPrint->editTemplateFname->clear();
    frmPrint->editText[4]->clear();
    frmPrint->radiogrpPrintCentroid->setItemIndex(0);
    EXPECT_EQ(ExecuteMacroCommand(QStringLiteral("READ_ENV_CORE@") + ini), 0);
    EXPECT_EQ(frmPrint->editTemplateFname->text(), QStringLiteral("page.tpl"));
    EXPECT_EQ(frmPrint->editText[4]->text(), QStringLiteral("第四"));
    EXPECT_EQ(frmPrint->radiogrpPrintCentroid->itemIndex(), 3);
}

} // namespace
