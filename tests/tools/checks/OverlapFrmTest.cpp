/*
 * Drives the overlap dialog by its macro functions and then by its own buttons, with one input box
 * that partly overlaps one overlay box. Both ways write to the same output layer, so its shape
 * count carries over from step to step. The fixture's fake collects the messages and is cleared
 * between the button runs, which lets each check compare the whole list with the texts of one run.
 */
#include "tools/checks/OverlapFrm.h"

#include "tools/checks/OverlapFixture.h"
#include "tools/overlay/OverlayToolFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

namespace {

struct OverlapTest : OverlapFixture<OverlayToolFixture> {
    void TearDown() override
    {
        // Also reached when an ASSERT leaves the test with the dialog open; the dialog has to go
        // before the fixture takes its map down.
        ShowOverlapForm(0);
        OverlapFixture<OverlayToolFixture>::TearDown();
    }
};

} // namespace

TEST_F(OverlapTest, DialogAndMacroWords)
{
    addBox(*overlay, 0, 0, 10, 10);
    addBox(*input, 5, 5, 15, 15, {{"name", "x"}});
    SetOverlapValue(TOverlapBox::InputLayer, "input"); // no dialog: nothing
    ShowOverlapForm(1);
    TfrmOverlap* f = OverlapWindow();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->cmbInputLayer->count(), 2);
    EXPECT_EQ(f->editOutLayer->text(), "_overlap");
    SetOverlapValue(TOverlapBox::InputLayer, "input");
    SetOverlapValue(TOverlapBox::OverlayLayer, "overlay");
    SetOverlapValue(TOverlapBox::OutLayer, "_mine");
    StartOverlap();
    EXPECT_EQ(shapeCount(*vectorLayer("_mine")), 1);
    EXPECT_TRUE(fake.messages().isEmpty());

    f->editOutLayer->clear();
    f->btnRun->click();
    EXPECT_EQ(fake.texts(), QStringList{"出力レイヤーを指定してください"});
    fake.clear();
    f->editOutLayer->setText("_mine");
    f->btnRun->click();
    EXPECT_EQ(fake.texts(), QStringList{"処理完了"});
    // The macro run's copy is kept and the button adds its own, 1 + 1 = 2.
    EXPECT_EQ(shapeCount(*vectorLayer("_mine")), 2);

    // A query the run cannot use: its message, and no "処理完了".
    fake.clear();
    QString error;
    EXPECT_FALSE(input->PreparedQuery("name = = 1", &error));
    f->editQuery->setText("name = = 1");
    f->btnRun->click();
    EXPECT_EQ(fake.texts(), QStringList{error});
    f->editQuery->clear();
    f->btnCancel->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(OverlapWindow(), nullptr);
}
