/*
 * Checks how message boxes, text prompts and file choosers are answered when no user is there. The
 * answer comes from a fake's queue, from the request's default button or from an unattended scope,
 * depending on what is installed. The message handler, the file chooser and the environment
 * variable are shared by the whole process, so a test that replaces one keeps the old value and
 * puts it back at the end.
 */
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/dialogs/MessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageService, FakeRecordsAndAnswersFromQueueThenDefault)
{
    ScopedMessageFake fake;
    // One answer is queued, and the first question uses it up. The next two fall back to their own
    // defaults, Yes and then No.
    fake.answer(MsgButton::No);
    EXPECT_FALSE(askYesNo(QStringLiteral("保存しますか？")));
    EXPECT_TRUE(askYesNo(QStringLiteral("続けますか？")));       // default Yes
    EXPECT_FALSE(askYesNo(QStringLiteral("削除しますか？"), false)); // default No
    showError(QStringLiteral("ファイルが開けません"));
    ASSERT_EQ(fake.messages().size(), 4);
    EXPECT_EQ(fake.messages()[3].kind, MsgKind::Error);
    EXPECT_EQ(fake.texts()[0], QStringLiteral("保存しますか？"));
    // Text prompts do not use the button defaults: without a queued text the result is nullopt, as
    // if cancelled.
    EXPECT_EQ(askText({QStringLiteral("t"), QStringLiteral("名前"), QString()}), std::nullopt);
    fake.answerText(QStringLiteral("abc"));
    EXPECT_EQ(askText({QStringLiteral("t"), QStringLiteral("名前"), QString()}), QStringLiteral("abc"));
}

TEST(MessageService, NonInteractiveWithoutHandlerAnswersDefaultOrCancel)
{
    auto previous = setMessageHandler(nullptr);
    ASSERT_TRUE(isNonInteractive());
    EXPECT_EQ(showMessage({MsgKind::Question, {}, QStringLiteral("q"), {MsgButton::Yes, MsgButton::No}, MsgButton::No}),
              MsgButton::No);
    // A default that is not among the buttons falls back to cancel.
    EXPECT_EQ(showMessage({MsgKind::Question, {}, QStringLiteral("q"), {MsgButton::Ok, MsgButton::Cancel}, MsgButton::None}),
              MsgButton::Cancel);
    // The suggested text "x" is not taken as the answer; a prompt nobody can see counts as
    // cancelled.
    EXPECT_EQ(askText({QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("x")}), std::nullopt);
    setMessageHandler(std::move(previous));
}

TEST(MessageService, BoxTextBreaksLinesAtCarriageReturns)
{
    // "\r" is how the program's texts break lines; a box shows each part on a line of its own.
    EXPECT_EQ(messageBoxText(QStringLiteral("3 件のワーニングエラーがあります\r確認しますか？")),
              QStringLiteral("3 件のワーニングエラーがあります\n確認しますか？"));
    // "\r\n" is one break, not two, while "\r\r" is two, so the last line is followed by an empty
    // one.
    EXPECT_EQ(messageBoxText(QStringLiteral("a\r\nb\rc\nd\r\r")), QStringLiteral("a\nb\nc\nd\n\n"));
    EXPECT_EQ(messageBoxText(QStringLiteral("一行")), QStringLiteral("一行"));
}

TEST(MessageService, UnattendedBoxesAreAnsweredWithoutShowingAndWhatTheySaidIsKept)
{
    // The real boxes, as a user's program shows them: any that opened modal would
    // wait here, so one that does is closed by the timer and counted.
    auto previous = setMessageHandler(nullptr);
    // Handler, variable and chooser are all taken out, so that the answers below come from the
    // unattended scope alone.
    const QByteArray nonInteractive = qgetenv("BREVANT_NONINTERACTIVE");
    qunsetenv("BREVANT_NONINTERACTIVE");
    const TFileDialogChooser chooser = SetFileDialogChooser({});
    int shownModal = 0;
    QTimer watch;
    // With interval 0 the timer fires whenever an event loop runs, including the nested loop of a
    // modal box, so it can close a box that would otherwise block the test.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            ++shownModal;
            m->close();
        }
    });
    watch.start();
    {
        TUnattendedMessages outer;
        showInfo(QStringLiteral("保存完了"));
        {
            // The inner scope keeps only what is said while it lives, but the outer one keeps that
            // as well: its warned() is true below because of this warning.
            TUnattendedMessages inner;
            showWarning(QStringLiteral("正しいレイヤー名を\r指定してください"));
            EXPECT_TRUE(inner.warned());
            EXPECT_EQ(inner.text(), QStringLiteral("正しいレイヤー名を\n指定してください"));
        }
        EXPECT_TRUE(askYesNo(QStringLiteral("続けますか？")));
        EXPECT_FALSE(askYesNo(QStringLiteral("削除しますか？"), false));
        EXPECT_EQ(askText({QStringLiteral("t"), QStringLiteral("名前"), QStringLiteral("x")}), std::nullopt);
        TFileDialogRequest open;
        open.title = QStringLiteral("読み込むファイルを選択してください");
        EXPECT_TRUE(ChooseFiles(open).isEmpty());
        // A box that is the command's purpose still opens, without waiting.
        MessageRequest shown{MsgKind::Information, {}, QStringLiteral("お知らせ"), {MsgButton::Ok}, MsgButton::Ok};
        shown.shownUnattended = true;
        EXPECT_EQ(showMessage(shown), MsgButton::Ok);
        QMessageBox* left = nullptr;
        // showMessage() returns just the button, so the box it left open has to be looked for
        // among the application's windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                left = b;
        ASSERT_TRUE(left);
        EXPECT_EQ(left->text(), QStringLiteral("お知らせ"));
        EXPECT_FALSE(left->isModal());
        left->close();
        EXPECT_TRUE(isUnattended());
        EXPECT_TRUE(outer.warned());
        // Seven entries: the information, the inner warning, two questions, the text prompt, the
        // file request and the box that was shown.
        ASSERT_EQ(outer.said().size(), 7);
        EXPECT_EQ(outer.said()[1].kind, MsgKind::Warning);
        // Seven messages give eight lines because the warning has two. The text prompt adds its
        // label and the file request its title.
        EXPECT_EQ(outer.text().split(u'\n'),
                  (QStringList{"保存完了", "正しいレイヤー名を", "指定してください", "続けますか？", "削除しますか？", "名前",
                               "読み込むファイルを選択してください", "お知らせ"}));
    }
    EXPECT_FALSE(isUnattended());
    watch.stop();
    // Zero means that none of the calls above opened a modal box, not merely that they returned.
    EXPECT_EQ(shownModal, 0);
    SetFileDialogChooser(chooser);
    qputenv("BREVANT_NONINTERACTIVE", nonInteractive);
    setMessageHandler(std::move(previous));

    // A test's handler still gives the answers, and what was asked is kept.
    ScopedMessageFake fake;
    // The fake's No wins over the question's default Yes, and both the fake and the unattended
    // scope record the question.
    fake.answer(MsgButton::No);
    TUnattendedMessages said;
    EXPECT_FALSE(askYesNo(QStringLiteral("保存しますか？")));
    EXPECT_FALSE(said.warned());
    EXPECT_EQ(said.text(), QStringLiteral("保存しますか？"));
    EXPECT_EQ(fake.texts(), QStringList{QStringLiteral("保存しますか？")});
}
