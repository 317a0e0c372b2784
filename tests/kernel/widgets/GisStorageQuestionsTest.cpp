// What the viewer's library asks when a save finds the layer's files changed
// by someone else since the read: another name, read again, or (the default)
// nothing saved.
#include "kernel/GisStorage.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Plays two users of one shapefile: both read it, one saves, and the other's save then has to ask
// before it does anything. writeSheet makes the shared file, editedLayer gives each side an open
// layer with an unsaved change to the same record, and nameIn tells what is on disk. Both layers
// must be open before the first save, because the question depends on a change made after the
// read. Each case runs in its own folder with a faked answer and a faked file dialog.
void writeSheet(const QString& path)
{
    TGIS_LayerVector l;
    l.SetName(QStringLiteral("sheet"));
    l.SetDefaultShapeType(TGIS_ShapeType::Point);
    l.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
    for (int i = 0; i < 5; ++i) {
        TGIS_Shape* s = l.CreateShape(TGIS_ShapeType::Point);
        s->AddPoint({double(i), double(i)});
        s->SetField(QStringLiteral("NAME"), QStringLiteral("元"));
    }
    TGIS_IssueList issues;
    ASSERT_TRUE(GisWriteLayer(l, path, issues)) << GisIssueErrorText(issues).toStdString();
}

// Opens the file under a layer name that differs from the file name, so the test can tell which of
// the two a message quotes. The change stays in memory until SaveAll. The function returns a
// value, so it cannot use ASSERT; the caller checks for null.
std::unique_ptr<TGIS_LayerVector> editedLayer(const QString& path, const QString& name)
{
    auto l = GisCreateLayer(QStringLiteral("道路"), path);
    EXPECT_TRUE(l && l->Open());
    if (l)
        l->GetShape(1)->SetField(QStringLiteral("NAME"), name);
    return l;
}

// Reads through a new layer, so it sees the disk and not what another layer holds in memory. A
// file that does not open gives an empty string, which matches no expected name.
QString nameIn(const QString& path)
{
    auto l = GisCreateLayer(QString(), path);
    return l && l->Open() ? l->GetShape(1)->GetField(QStringLiteral("NAME")).toString() : QString();
}

TEST(GisStorageQuestions, AChangedFileIsNeverOverwrittenWhateverTheUserAnswers)
{
    TGIS_ViewerWnd viewer; // the library that installs the questions
    struct Case {
        const char* name;
        std::optional<platform::MsgButton> answer; // none: the default button
        bool saved;
        const char* inFile;  // what the shared file holds afterwards
        const char* inLayer; // what the layer holds afterwards
        // The name expected in the second file. Null means that no file dialog may appear and that
        // mine.shp must not exist.
        const char* elsewhere;
    } cases[] = {
        {"default: nothing saved", std::nullopt, false, "other", "ours", nullptr},
        {"cancel", platform::MsgButton::Cancel, false, "other", "ours", nullptr},
        {"read again", platform::MsgButton::No, false, "other", "other", nullptr},
        {"another name", platform::MsgButton::Yes, true, "other", "ours", "ours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sheet.shp"));
        const QString mine = dir.filePath(QStringLiteral("mine.shp"));
        writeSheet(path);
        auto ours = editedLayer(path, QStringLiteral("ours"));
        auto other = editedLayer(path, QStringLiteral("other"));
        ASSERT_TRUE(ours && other);
        ASSERT_TRUE(other->SaveAll()) << other->LastError().toStdString();

        // A new fake for each case, so the count of messages below starts from nothing. Without an
        // answer given, the question ends with its default button.
        platform::ScopedMessageFake messages;
        if (c.answer)
            messages.answer(*c.answer);
        QList<TFileDialogRequest> dialogs;
        // Stands in for the save dialog: it notes the request and picks mine. The lambda refers to
        // variables of this round, so the previous chooser is put back right after the save.
        const TFileDialogChooser previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
            dialogs << r;
            return QStringList{mine};
        });
        EXPECT_EQ(ours->SaveAll(), c.saved) << ours->LastError().toStdString();
        SetFileDialogChooser(previous);

        ASSERT_EQ(messages.messages().size(), 1);
        const platform::MessageRequest& asked = messages.messages().first();
        EXPECT_EQ(asked.kind, platform::MsgKind::Question);
        EXPECT_EQ(asked.defaultButton, platform::MsgButton::Cancel);
        EXPECT_EQ(asked.buttons, (QList<platform::MsgButton>{platform::MsgButton::Yes, platform::MsgButton::No,
                                                             platform::MsgButton::Cancel}));
        EXPECT_TRUE(asked.text.contains(QStringLiteral("レイヤー「道路」"))) << asked.text.toStdString();
        // The message names the attribute file, where the changed NAME value lives, rather than
        // the .shp path the layer was opened with.
        EXPECT_TRUE(asked.text.contains(QStringLiteral("sheet.dbf"))) << asked.text.toStdString();
        EXPECT_EQ(nameIn(path), QString::fromUtf8(c.inFile));
        EXPECT_EQ(ours->GetShape(1)->GetField(QStringLiteral("NAME")).toString(), QString::fromUtf8(c.inLayer));
        if (c.elsewhere) {
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_EQ(dialogs.first().kind, TFileDialogRequest::Kind::Save);
            EXPECT_EQ(dialogs.first().defaultSuffix, QStringLiteral("shp"));
            EXPECT_EQ(nameIn(mine), QString::fromUtf8(c.elsewhere));
            // After saving under another name the layer belongs to the new file. Comparing
            // QFileInfo compares the files, not the spelling of their paths.
            EXPECT_EQ(QFileInfo(ours->Path()), QFileInfo(mine));
        } else {
            EXPECT_TRUE(dialogs.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(mine));
        }
    }
}

} // namespace
