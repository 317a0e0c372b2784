// A run's issues shown as the dialogs show them: one box each, in order, of
// the issue's severity.
#include "tools/ToolRun.h"

#include "platform/dialogs/MessageFake.h"
#include "tools/ToolForms.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(ToolRun, EachIssueIsOneBoxOfItsSeverityInOrder)
{
    // Info, Warn and Fail each append one issue, so the list keeps the order of the calls whatever
    // the severity.
    TToolRunResult run;
    run.Info(QStringLiteral("処理完了"));
    run.Warn(QStringLiteral("保存ファイル名を指定してください."));
    run.Fail(QStringLiteral("切り出し中にエラーが発生しました"));
    run.Info(QStringLiteral("二つ目"));
    EXPECT_EQ(run.Texts(), (QStringList{"処理完了", "保存ファイル名を指定してください.", "切り出し中にエラーが発生しました",
                                        "二つ目"}));

    platform::ScopedMessageFake fake;
    ShowRunIssues(run.Issues);
    const platform::MsgKind kinds[] = {platform::MsgKind::Information, platform::MsgKind::Warning,
                                       platform::MsgKind::Error, platform::MsgKind::Information};
    // Stops here on a wrong count, as the loop below reads four entries by index.
    ASSERT_EQ(fake.messages().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fake.messages()[i].kind, kinds[i]) << i;
        EXPECT_EQ(fake.messages()[i].text, run.Issues[i].Message) << i;
    }

    fake.clear();
    // A run without issues shows no box at all.
    ShowRunIssues({});
    EXPECT_TRUE(fake.messages().isEmpty());
}

TEST(ToolRun, AnExceptionEndsTheRunAsAFailureAfterWhatWasSaid)
{
    // `failure` is the text handed to RunToolSteps; when it is empty, the exception's own text is
    // reported, so `said` differs between the two cases.
    struct Case {
        const char* what;
        QString failure;
        QString said;
    };
    const Case cases[] = {
        {"own words", QStringLiteral("切り出し中にエラーが発生しました"), QStringLiteral("切り出し中にエラーが発生しました")},
        {"the exception's text", QString(), QStringLiteral("no more room")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TToolRunResult run;
        const TToolRunResult r = RunToolSteps(
            run,
            [&] {
                run.Info(QStringLiteral("前の知らせ"));
                throw std::runtime_error("no more room");
                // Never reached; it gives the lambda its bool result, which the throw alone would
                // leave void.
                return true;
            },
            c.failure);
        EXPECT_FALSE(r.Completed);
        // The message from before the throw is kept, and the failure comes after it as the last
        // issue.
        EXPECT_EQ(r.Texts(), (QStringList{"前の知らせ", c.said}));
        EXPECT_EQ(r.Issues.back().Severity, TGIS_RunSeverity::Error);
        // The issues have gone over to the result, leaving none in the run passed in.
        EXPECT_TRUE(run.Issues.isEmpty());
    }
    TToolRunResult run;
    EXPECT_TRUE(RunToolSteps(run, [] { return true; }).Completed);
}

TEST(ToolRun, ProgressMovesOnNeverBackAndTellsAStop)
{
    // Records each count passed to Progress, so the test sees what was reported and not just the
    // final state.
    struct Counting : TGIS_Feedback {
        QList<qint64> seen;
        void Progress(qint64 done, qint64) override { seen << done; }
    } feedback;
    feedback.Start(10);
    EXPECT_TRUE(ReportProgressAt(feedback, 3));
    ASSERT_FALSE(feedback.seen.isEmpty());
    EXPECT_EQ(feedback.seen.first(), 3);
    // A shape of a smaller UID met later does not take the count back.
    EXPECT_TRUE(ReportProgressAt(feedback, 1));
    EXPECT_EQ(feedback.Done(), 3);
    // After the cancel the call answers false to end the caller's loop, yet the count still moves
    // on to 4.
    feedback.Cancel();
    EXPECT_FALSE(ReportProgressAt(feedback, 4));
    EXPECT_EQ(feedback.Done(), 4);
}
