#include "platform/dialogs/MessageFake.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageService, FakeRecordsAndAnswersFromQueueThenDefault)
{
    ScopedMessageFake fake;
    fake.answer(MsgButton::No);
    EXPECT_FALSE(askYesNo(QStringLiteral("保存しますか？")));
    EXPECT_TRUE(askYesNo(QStringLiteral("続けますか？")));       // default Yes
    EXPECT_FALSE(askYesNo(QStringLiteral("削除しますか？"), false)); // default No
    showError(QStringLiteral("ファイルが開けません"));
    ASSERT_EQ(fake.messages().size(), 4);
    EXPECT_EQ(fake.messages()[3].kind, MsgKind::Error);
    EXPECT_EQ(fake.texts()[0], QStringLiteral("保存しますか？"));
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
    EXPECT_EQ(askText({QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("x")}), std::nullopt);
    setMessageHandler(std::move(previous));
}

TEST(MessageService, BoxTextBreaksLinesAtCarriageReturns)
{
    // "\r" is how the program's texts break lines; a box shows each part on a line of its own.
    EXPECT_EQ(messageBoxText(QStringLiteral("3 件のワーニングエラーがあります\r確認しますか？")),
              QStringLiteral("3 件のワーニングエラーがあります\n確認しますか？"));
    EXPECT_EQ(messageBoxText(QStringLiteral("a\r\nb\rc\nd\r\r")), QStringLiteral("a\nb\nc\nd\n\n"));
    EXPECT_EQ(messageBoxText(QStringLiteral("一行")), QStringLiteral("一行"));
}
