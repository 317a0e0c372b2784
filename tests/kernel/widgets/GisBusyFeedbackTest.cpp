// The viewer's busy display as a run's feedback: a stage shows it, the
// display's "中止" stops the stage it came in, and a stage left open ends with
// the feedback.
#include "kernel/widgets/GisBusyFeedback.h"

#include "kernel/widgets/GisBusy.h"
#include "kernel/widgets/GisViewerWnd.h"

#include <QPushButton>

#include <gtest/gtest.h>

TEST(GisBusyFeedback, StagesShowTheDisplayAndAStopEndsOnlyItsStage)
{
    TGIS_ViewerWnd viewer;
    viewer.resize(300, 200);
    viewer.show();
    QList<QPair<qint64, qint64>> reports;
    QObject::connect(&viewer, &TGIS_ViewerWnd::Busy, [&](qint64 p, qint64 e) { reports << qMakePair(p, e); });
    {
        GisBusyFeedback fb(viewer);
        fb.Progress(1, 2); // outside a stage: nothing shows, nothing stops
        EXPECT_FALSE(viewer.IsBusy());
        EXPECT_FALSE(fb.IsCancelled());

        fb.BeginStage(QStringLiteral("切出中..."));
        EXPECT_TRUE(viewer.IsBusy());
        fb.Progress(3, 10);
        EXPECT_FALSE(fb.IsCancelled());
        GisBusyDisplay* display = viewer.findChild<GisBusyDisplay*>();
        ASSERT_TRUE(display);
        display->CancelButton()->click();
        fb.Progress(4, 10);
        EXPECT_TRUE(fb.IsCancelled());
        fb.EndStage();
        EXPECT_FALSE(viewer.IsBusy());

        // The next stage runs on until it is stopped in turn; this one is
        // left open.
        fb.BeginStage(QStringLiteral("切出中..."));
        EXPECT_FALSE(fb.IsCancelled());
        fb.Progress(5, 10);
        EXPECT_FALSE(fb.IsCancelled());
        EXPECT_TRUE(viewer.IsBusy());
    }
    EXPECT_FALSE(viewer.IsBusy());
    EXPECT_EQ(reports, (QList<QPair<qint64, qint64>>{{3, 10}, {4, 10}, {-1, -1}, {5, 10}, {-1, -1}}));
}
