#include "kernel/GisFeedback.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Recorder : TGIS_Feedback {
    std::vector<qint64> reports;
    QStringList stages;
    void Progress(qint64 done, qint64) override { reports.push_back(done); }

protected:
    void OnBeginStage(const QString& text) override { stages << text; }
    void OnEndStage() override { stages << QStringLiteral("end"); }
};

} // namespace

TEST(GisFeedback, ReportsWhenAFiveHundredthMoreIsDone)
{
    Recorder fb;
    fb.Start(1000); // a step of 2
    fb.ReportWhenDue();
    fb.Advance();
    fb.ReportWhenDue(); // 1 more: not yet (unless 250 ms went by, which a test cannot hold off)
    fb.Advance();
    fb.ReportWhenDue();
    fb.Advance(5);
    fb.ReportNow();
    // At 0, at 2 (or at 1 when the time ran out there, and then not at 2), at 7.
    ASSERT_EQ(fb.reports.size(), 3u);
    EXPECT_EQ(fb.reports[0], 0);
    EXPECT_TRUE(fb.reports[1] == 1 || fb.reports[1] == 2) << fb.reports[1];
    EXPECT_EQ(fb.reports[2], 7);

    // A new start reports at once again.
    fb.reports.clear();
    fb.Start(10);
    fb.ReportWhenDue();
    EXPECT_EQ(fb.reports, std::vector<qint64>{0});
    EXPECT_EQ(fb.Total(), 10);
    EXPECT_EQ(fb.Done(), 0);
}

TEST(GisFeedback, AStageStartsWithoutTheStopOfTheOneBefore)
{
    Recorder fb;
    fb.BeginStage(QStringLiteral("切出中..."));
    fb.Cancel();
    EXPECT_TRUE(fb.IsCancelled());
    fb.EndStage();
    EXPECT_TRUE(fb.IsCancelled());
    fb.BeginStage(QStringLiteral("切出中..."));
    EXPECT_FALSE(fb.IsCancelled());
    fb.EndStage();
    EXPECT_EQ(fb.stages, (QStringList{"切出中...", "end", "切出中...", "end"}));

    fb.Warning(QStringLiteral("a"));
    fb.Warning(QStringLiteral("b"));
    EXPECT_EQ(fb.Warnings(), (QStringList{"a", "b"}));
}
