/*
 * Drives the node check's dialog by calling its button handlers on a one-line network: fill a
 * layer box, run, refill, clear, then run with a bad cube size.
 */
#include "tools/checks/NodeCheckFrm.h"

#include "tools/checks/CheckNodeFixture.h"
#include "tools/overlay/OverlayToolFixture.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

using CheckNodeTest = CheckNodeFixture<OverlayToolFixture>;

} // namespace

TEST_F(CheckNodeTest, DialogRefillsAndClears)
{
    addNetwork("pipes", {{{{0, 0}, {10, 0}}}});
    TfrmCheckNode form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ノード検査ツール"));
    // The argument picks the layer box to refill, 1 here and 2 below.
    form.bbtnUpdateLayerClick(1);
    EXPECT_EQ(form.cmbNetworklayer1->count(), 1);
    form.cmbNetworklayer1->setCurrentIndex(0);
    form.bbtnStartClick();
    ASSERT_TRUE(vectorLayer("_NodeError"));
    form.bbtnUpdateLayerClick(2);
    EXPECT_EQ(form.cmbNetworklayer2->count(), 1); // the error layer is left out
    form.bbtnClearErrorNodeClick();
    EXPECT_FALSE(vectorLayer("_NodeError"));
    EXPECT_TRUE(fake.messages().isEmpty());

    // The run's refusals come as boxes of the dialog.
    form.editCubeSize->setText("0");
    form.bbtnStartClick();
    EXPECT_EQ(fake.texts(), QStringList{"キューブサイズを正しく指定してください"});
    // The clear above removed the layer, so this shows that a refused run makes none.
    EXPECT_FALSE(vectorLayer("_NodeError"));
}
