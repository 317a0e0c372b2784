/*
 * Drives the intersect dialog on a viewer's map: choosing layers and an output type, running,
 * closing, filling the lists late, and the layout of the window. The dialog reaches its viewer
 * through the registered main window link, which must therefore be set before the form is made.
 * Message boxes go to the fixture's fake, where the tests read them. The abort test needs no
 * dialog; it runs the logic directly with the viewer's busy display as feedback.
 */
#include "tools/overlay/IntersectFrm.h"

#include "IntersectCase.h"
#include "OverlayToolFixture.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using IntersectFormTest = IntersectCase<OverlayToolFixture>;

} // namespace

TEST_F(IntersectFormTest, AbortGivesTheFailureBoxAndNoLayer)
{
    TGIS_LayerVector* many = addLayer("many", TGIS_ShapeType::Polygon);
    for (int k = 0; k < 3000; ++k) {
        // 60 boxes to a row and 50 rows cover x 0 to 29.6 and y 0 to 9.9, so they lie across both
        // boxes of "zones".
        const double x = (k % 60) * 0.5, y = (k / 60) * 0.2;
        addBox(*many, x, y, x + 0.1, y + 0.1);
    }
    // Connects to the viewer's busy signal, so it has to come before the run whose first report it
    // answers.
    abortAtFirstBusyReport();
    TIntersectParams p = params();
    p.InputLayer = "many";
    p.Threads = 1;
    EXPECT_FALSE(runLogic<TIntersectLogic>(p));
    // An aborted intersect tells the user so as an error, while an aborted dissolve stays silent.
    EXPECT_EQ(run.Texts(), QStringList{"インターセクト処理に失敗しました"});
    EXPECT_EQ(run.Issues.front().Severity, TGIS_RunSeverity::Error);
    EXPECT_FALSE(viewer.Get("many_zones_intersect"));
}

TEST_F(IntersectFormTest, DialogOffersTypesRunsAndCloses)
{
    addLayer("pts", TGIS_ShapeType::Point);
    // On the heap, because WA_DeleteOnClose makes the form delete itself; the QPointer turns null
    // when that happens.
    auto* form = new TfrmIntersect;
    form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TfrmIntersect> alive(form);
    form->setThreads(2);
    form->show();
    EXPECT_EQ(form->windowTitle(), "インターセクト");
    form->cmbInputLayer->setCurrentText("pts");
    form->cmbOverlayLayer->setCurrentText("zones");
    // Points against polygons can only give points, so a single type is offered.
    EXPECT_EQ(form->cmbOutputType->count(), 1);
    form->cmbInputLayer->setCurrentText("parcels");
    ASSERT_EQ(form->cmbOutputType->count(), 3);
    // With several types to choose from none is preselected, so the first click on run is refused
    // and the form stays open.
    EXPECT_EQ(form->cmbOutputType->currentIndex(), -1);
    QTest::mouseClick(form->btnRun, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"出力タイプを指定してください"});
    ASSERT_TRUE(alive);
    form->cmbOutputType->setCurrentIndex(2);
    // Drops the refusal, so that the next check sees the messages of the second click alone.
    fake.clear();
    QTest::mouseClick(form->btnRun, Qt::LeftButton);
    EXPECT_EQ(fake.texts(), QStringList{"処理完了"});
    EXPECT_TRUE(vectorLayer("parcels_zones_intersect"));
    // Closing only posts the deletion, and no event loop runs here to carry it out, so it is
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

TEST(IntersectDialog, ListsAreFilledWhenTheMouseEntersOnceLayersExist)
{
    // Without the fixture, as its SetUp would add layers and the dialog has to open on an empty
    // map.
    TGIS_ViewerWnd viewer;
    OverlayMainLink link;
    link.gis = &viewer;
    SetMainWindowLink(&link);
    TfrmIntersect form;
    form.show();
    EXPECT_TRUE(form.needLayersUpdate);
    EXPECT_EQ(form.cmbInputLayer->count(), 0);
    EXPECT_EQ(form.cmbInputLayer->placeholderText(), "ベクトルレイヤーをプロジェクトに追加してください!");
    auto l = std::make_unique<TGIS_LayerVector>();
    l->SetName("late");
    viewer.Add(std::move(l));
    QEvent enter(QEvent::Enter);
    // Entering one list fills both of them and clears needLayersUpdate.
    QCoreApplication::sendEvent(form.cmbOverlayLayer, &enter);
    EXPECT_EQ(form.cmbInputLayer->count(), 1);
    EXPECT_EQ(form.cmbOverlayLayer->currentText(), "late");
    EXPECT_FALSE(form.needLayersUpdate);
    // The link is a local variable, so it is unregistered while it still exists.
    SetMainWindowLink(nullptr);
}

// Every box of the window at its full height, inside the window and clear of
// the others: the layer boxes read their layer names.
TEST_F(IntersectFormTest, EveryBoxShowsWholeInTheWindow)
{
    TfrmIntersect form;
    form.show();
    QCoreApplication::processEvents();
    form.cmbInputLayer->setCurrentText("parcels");
    // Faults are collected rather than checked one by one, so a failure lists every misplaced box
    // at once.
    QStringList faults;
    QList<QPair<QString, QRect>> placed;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w) ||
                                 qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w)))
            continue;
        // The line edit inside an editable combo box is part of it.
        if (qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        const QString name = QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() + u' ' +
                             (qobject_cast<QAbstractButton*>(w) ? static_cast<QAbstractButton*>(w)->text() : QString());
        // A box may sit inside a container, so its place is converted to the form's coordinates
        // before boxes are compared.
        const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
        if (w->height() < w->sizeHint().height())
            faults << QStringLiteral("%1: %2 high of %3").arg(name).arg(w->height()).arg(w->sizeHint().height());
        if (!form.rect().contains(r))
            faults << name + QStringLiteral(": outside the window");
        // Comparing with the boxes already placed tests each pair once.
        for (const auto& [other, at] : placed)
            if (at.intersects(r))
                faults << name + QStringLiteral(" covers ") + other;
        placed.append({name, r});
    }
    // Keeps the test from passing because the loop found few or no boxes.
    EXPECT_GE(placed.size(), 10);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_GE(form.width(), 394);
    EXPECT_GE(form.height(), 371);
}
