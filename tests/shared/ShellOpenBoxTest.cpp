// Opening a document with the desktop's handler: a document it opens without a
// word, a refused or missing one brings the error box titled "エラー".
#include "shared/ShellOpenBox.h"

#include "platform/dialogs/MessageFake.h"
#include "support/FakeXdgOpen.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks the result of ShellOpenOrReport together with the boxes it raises: a plain text document
// gives true and no box, while a shell script and a path with no file each give false and exactly
// one error box.
void touch(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A fatal assertion returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(ShellOpenBox, AFailureShowsTheErrorBoxAndADocumentOpensWithoutOne)
{
    QTemporaryDir dir;
    const testsupport::FakeXdgOpen xdgOpen;

    platform::ScopedMessageFake messages;
    const QString doc = dir.filePath(QStringLiteral("報告書.txt"));
    touch(doc, "text\n");
    EXPECT_TRUE(ShellOpenOrReport(doc));
    EXPECT_TRUE(messages.messages().isEmpty());

    const QString script = dir.filePath(QStringLiteral("run.sh"));
    touch(script, "#!/bin/sh\necho hi\n");
    for (const QString& refused : {script, dir.filePath(QStringLiteral("missing.pdf"))}) {
        // Cleared on each pass, so the single box counted below belongs to this path alone.
        messages.clear();
        EXPECT_FALSE(ShellOpenOrReport(refused));
        // Fatal, because first() below must not be called on an empty list.
        ASSERT_EQ(messages.messages().size(), 1) << refused.toStdString();
        const platform::MessageRequest& box = messages.messages().first();
        EXPECT_EQ(box.kind, platform::MsgKind::Error);
        EXPECT_EQ(box.title, QStringLiteral("エラー"));
        EXPECT_EQ(box.text, QStringLiteral("起動または開くのを失敗しました"));
        EXPECT_EQ(box.buttons, QList<platform::MsgButton>{platform::MsgButton::Ok});
    }
}

} // namespace
