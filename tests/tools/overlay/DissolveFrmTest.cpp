#include "tools/overlay/DissolveFrm.h"

#include "DissolveCase.h"
#include "OverlayToolFixture.h"

#include "platform/widgets/TCheckListBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

namespace {

using DissolveFormTest = DissolveCase<OverlayToolFixture>;

} // namespace

TEST_F(DissolveFormTest, DialogTakesTheLegendLayerAndRuns)
{
    link.legendLayer = "pref";
    src->SetCaption("都道府県");
    TfrmDissolve form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "ディゾルブ（値で統合）");
    EXPECT_EQ(form.lblSource->text(), "都道府県 [pref]");
    EXPECT_EQ(form.cbUnionField->currentText(), "country");
    EXPECT_EQ(form.clbFieldsToSum->items(), (QStringList{"pop", "area", "code"}));
    EXPECT_EQ(form.edtResultLayer->text(), "RESULT");
    form.clbFieldsToSum->setChecked(0, true);
    // While the run goes on each bar says which pass it shows.
    QStringList shownWhileRunning;
    const auto look = [&] {
        for (QProgressBar* b : {form.ProgressBar1, form.ProgressBar2})
            if (b->isTextVisible() && !shownWhileRunning.contains(b->text().section(u' ', 0, 0)))
                shownWhileRunning << b->text().section(u' ', 0, 0);
    };
    for (QProgressBar* b : {form.ProgressBar1, form.ProgressBar2})
        QObject::connect(b, &QProgressBar::valueChanged, &form, look);
    QObject::connect(&viewer, &TGIS_ViewerWnd::Busy, &form, look);
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"4 シェープファイルを作成しました."});
    TGIS_LayerVector* out = vectorLayer("RESULT");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->FieldNames(), (QStringList{"country", "pop"}));
    EXPECT_EQ(shownWhileRunning, (QStringList{"値の収集", "図形の統合"}));
    // Back at 0 after the run, and reading no "0%" there.
    for (QProgressBar* b : {form.ProgressBar1, form.ProgressBar2}) {
        EXPECT_EQ(b->value(), 0);
        EXPECT_FALSE(b->isTextVisible()) << b->text().toStdString();
    }
    EXPECT_TRUE(form.ProgressBar1->format().startsWith("値の収集")) << form.ProgressBar1->format().toStdString();
    EXPECT_TRUE(form.ProgressBar2->format().startsWith("図形の統合")) << form.ProgressBar2->format().toStdString();
    form.ProgressBar1->setRange(0, 4);
    form.ProgressBar1->setValue(2);
    EXPECT_EQ(form.ProgressBar1->text(), "値の収集 50%");
}

// The first bar fills as the values are gathered, before the busy display
// shows anything; the second follows the busy display's reports of the
// union; both are cleared at the end.
TEST_F(DissolveFormTest, TheBarsFollowTheTwoPasses)
{
    link.legendLayer = "pref";
    TfrmDissolve form;
    form.show();
    OverlayBarLog bars({form.ProgressBar1, form.ProgressBar2});
    std::vector<std::pair<std::string, std::string>> busySeen; // (the report, the bars then)
    QObject::connect(&viewer, &TGIS_ViewerWnd::Busy, &viewer, [&](qint64 pos, qint64 end) {
        if (pos >= 0)
            busySeen.emplace_back(QStringLiteral("%1/%2").arg(pos).arg(end).toStdString(), bars.now());
    });
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    ASSERT_EQ(fake.texts(), QStringList{"4 シェープファイルを作成しました."});
    ASSERT_FALSE(bars.seen.isEmpty());
    EXPECT_EQ(bars.seen.front().toStdString(), "6/6 0/100") << "every shape's value read first: " << bars.steps();
    ASSERT_FALSE(busySeen.empty()) << "the union reports at its start";
    for (const auto& [report, shown] : busySeen)
        EXPECT_EQ(shown, "6/6 " + report);
    // Empty at the end: a range of 0 to 0 would show the busy animation.
    EXPECT_EQ(bars.now(), "0/1 0/1");
}

TEST_F(DissolveFormTest, EscDuringTheRunAddsNothing)
{
    QObject::connect(&viewer, &TGIS_ViewerWnd::Busy, &viewer, [this](qint64 pos, qint64) {
        if (pos >= 0)
            QTest::keyClick(&viewer, Qt::Key_Escape);
    });
    EXPECT_FALSE(runLogic<TDissolveLogic>(params()));
    EXPECT_FALSE(viewer.Get("RESULT"));
    EXPECT_TRUE(run.Texts().isEmpty());
    EXPECT_TRUE(fake.texts().isEmpty());
    EXPECT_FALSE(viewer.IsBusy());
}

// Restoring the minimised dialog is no new showing: the source fixed at the
// showing and the user's choices stay, whatever the legend selects meanwhile.
TEST_F(DissolveFormTest, RestoringTheMinimisedDialogKeepsItsSourceAndChoices)
{
    link.legendLayer = "pref";
    TfrmDissolve form;
    form.show();
    form.cbUnionField->setCurrentText("code");
    form.clbFieldsToSum->setChecked(0, true);
    const QString source = form.lblSource->text();
    link.legendLayer.clear();
    form.showMinimized();
    QCoreApplication::processEvents();
    form.showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.lblSource->text(), source);
    EXPECT_EQ(form.cbUnionField->currentText(), "code");
    ASSERT_EQ(form.clbFieldsToSum->count(), 3);
    EXPECT_TRUE(form.clbFieldsToSum->checked(0));
    QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"4 シェープファイルを作成しました."});
}
