// The bulk colour tool's window on generated layers of the main viewer: its
// tree of layers and sections, a bad transparency and the test file.
#include "tools/input/InputToolsSupport.h"
#include "tools/analysis/ColorPropertyLayers.h"

#include "kernel/GisParams.h"
#include "platform/TextCodec.h"
#include "shared/FormRegistry.h"
#include "tools/analysis/ColorPropertyFrm.h"
#include "tools/ToolForms.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// Drives the registered colour window the way a user does: checks in its tree, the options switch,
// the start button and the button that writes the test file. The base fixture adds the three
// layers first, and the forms are registered after that, because the test gets its window by name
// from the registry. Warnings arrive in the fixture's message list, and the written file is looked
// for in the fixture's directory.
struct ColorPropertyTest : ColorPropertyFixture<InputToolFixture> {
    void SetUp() override
    {
        ColorPropertyFixture<InputToolFixture>::SetUp();
        RegisterToolForms();
    }
};

TEST_F(ColorPropertyTest, TheWindowChecksSectionsWithTheirLayerAndWritesTheTestFile)
{
    QPointer<QWidget> w = CreateRegisteredForm(QStringLiteral("frmColorProperty"), nullptr);
    auto* form = qobject_cast<TfrmColorProperty*>(w.data());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("色変更ツール"));
    form->show();
    ASSERT_EQ(form->tvLayer->topLevelItemCount(), 3);
    QTreeWidgetItem* sec = form->tvLayer->topLevelItem(1);
    EXPECT_EQ(sec->text(0), QStringLiteral("区分(sec)"));
    ASSERT_EQ(sec->childCount(), 3);
    EXPECT_EQ(sec->child(1)->text(0), QStringLiteral("道路"));
    // Checking the layer passes the check down to its sections. Unchecking children 0 and 2
    // afterwards leaves the section 道路, which together with the line layer makes the two nodes
    // expected below.
    sec->setCheckState(0, Qt::Checked);
    EXPECT_EQ(sec->child(2)->checkState(0), Qt::Checked);
    sec->child(0)->setCheckState(0, Qt::Unchecked);
    sec->child(2)->setCheckState(0, Qt::Unchecked);
    form->tvLayer->topLevelItem(2)->setCheckState(0, Qt::Checked);
    const QList<TStyleNodeData> checked = form->CheckedNodes();
    ASSERT_EQ(checked.size(), 2);
    EXPECT_EQ(checked[0].Section, 1);
    EXPECT_EQ(checked[1].LayerName, QStringLiteral("line"));

    // The window stays narrow until the options are switched on, which also brings the polygon
    // group into view.
    EXPECT_LE(form->width(), 300);
    form->ckDisplayOption->setChecked(true);
    EXPECT_TRUE(form->gboxPolygon->isVisible());
    form->editTransparency->setText(QStringLiteral("x"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("'x' は有効な整数値ではありません")});

    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    QFile f(dir.filePath(QStringLiteral("_colorproperty_test.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file is in code page 932, so its Japanese captions must be decoded before they are
    // compared.
    const QString text = platform::decodeCp932(f.readAll());
    // The fields are layer, caption, legend, query, section and section count. "poly" has no
    // legend or query, hence three spaces in a row, then section -1 and count 1.
    EXPECT_TRUE(text.startsWith(QStringLiteral("poly poly   -1 1\r\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("sec 区分 道路 kind = 1 1 0\r\n")));
    delete w;
}

} // namespace
