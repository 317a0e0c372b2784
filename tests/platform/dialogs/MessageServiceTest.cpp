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
