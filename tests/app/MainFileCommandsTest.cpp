// File and edit commands of the main window: dropped files, the close-all
// question (a "No" stands through the project close), the shape-edit toggle and
// shape attributes on the clipboard.
#include "app/AppTestSupport.h"
#include "app/MainFileCommands.h"
#include "app/LayerFileCommands.h"
#include "app/MainFileDialogs.h"

#include "FileFixtures.h"
#include "app/CurrentShape.h"
#include "app/MainFrm.h"
#include "app/ProjectFile.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisEditorInterface.h"
#include "kernel/widgets/GisProject.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/brevant_header.h"
#include "shared/env.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QApplication>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Planning works on names alone: none of these paths exist, and nothing is opened. Six names give
// five steps, because the project at index 4 ends the list and b.shp after it gets no step. The
// mixed-case .DBF and .TtkGp check that the extension is compared without regard to case.
TEST(PlanDroppedFiles, ProjectsAndScriptsEndTheListCompanionsAreSkipped)
{
    const QList<DropStep> plan = PlanDroppedFiles({QStringLiteral("/d/a.shp"), QStringLiteral("/d/a.DBF"),
                                                   QStringLiteral("/d/a.shx"), QStringLiteral("/d/a.rtree"),
                                                   QStringLiteral("/d/p.TtkGp"), QStringLiteral("/d/b.shp")});
    // An ASSERT, since the loop below indexes five entries and a shorter plan would be read past
    // its end.
    ASSERT_EQ(plan.size(), 5);
    const DropAction expected[] = {DropAction::AddLayer, DropAction::Skip, DropAction::Skip, DropAction::Skip,
                                   DropAction::OpenProject};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(plan[i].action, expected[i]);
    // The script stands first, so the readable-looking /y.shp behind it gets no step at all, not
    // even a Skip.
    const QList<DropStep> script = PlanDroppedFiles({QStringLiteral("/x.ttkpipeline"), QStringLiteral("/y.shp")});
    ASSERT_EQ(script.size(), 1);
    EXPECT_EQ(script[0].action, DropAction::RunPipeline);
    EXPECT_EQ(PlanDroppedFiles({QStringLiteral("/p.ttkproject")}).first().action, DropAction::OpenProject);
}

struct CommandFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    std::unique_ptr<TfrmMain> main;

    void SetUp() override
    {
        // The folder and the settings are put in place before the window is built, so that its
        // constructor already sees the temporary folder and default settings instead of what an
        // earlier test left.
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        main->resize(600, 400);
    }
    void TearDown() override
    {
        // The window goes first, while the folder override still holds. Resetting the global
        // settings afterwards also wipes whatever the window wrote to them while it was being
        // destroyed.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
    }
    QString path(const QString& n) const { return dir.filePath(n); }

    void drop(const QStringList& files)
    {
        // The events hold a mere pointer to the mime data. It may live on the stack because
        // sendEvent returns after the window has handled the event.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // A real drag announces itself before it drops, so the enter event is sent and checked
        // first. sendEvent does not link the two: the drop below is delivered even if the enter
        // was refused, and the test then reports the refusal.
        QApplication::sendEvent(main.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(main.get(), &event);
    }
};

TEST_F(CommandFixture, DroppedShapefileWithItsCompanionsIsOneLayerAndAProjectStopsTheRest)
{
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("a.shp")));
    drop({path("a.shp"), path("a.dbf"), path("a.shx")});
    EXPECT_EQ(main->GIS->LayerCount(), 1);

    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("b.shp")));
    // A second viewer writes the project, so p.ttkgp holds b alone and the main window still shows
    // a until the drop.
    TGIS_ViewerWnd source;
    QString why;
    ASSERT_TRUE(source.Open(path("b.shp"), &why)) << why.toStdString();
    ASSERT_TRUE(GisSaveProjectAs(source, path("p.ttkgp"), true, nullptr));
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", path("c.shp")));
    drop({path("p.ttkgp"), path("c.shp")});
    // One layer means that the project replaced a; adding to the open layers would give two. c.shp
    // is readable, so its absence shows that the project ended the list.
    EXPECT_EQ(main->GIS->LayerCount(), 1);
    EXPECT_TRUE(main->GIS->Get(QStringLiteral("b")));
    EXPECT_FALSE(main->GIS->Get(QStringLiteral("c")));
    EXPECT_EQ(brevant_setting.CURR_PROJECTNAME, QStringLiteral("p"));

    // A file the kernel cannot read stops the loop with its name.
    ASSERT_TRUE(testsupport::writeFile(path("bad.shp"), "garbage"));
    messages.clear();
    // The good file stands behind the bad one: c.shp would load without trouble, so its absence
    // proves that the loop ended at the error.
    drop({path("bad.shp"), path("c.shp")});
    EXPECT_FALSE(main->GIS->Get(QStringLiteral("c")));
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().startsWith(path("bad.shp") + QStringLiteral("の読み込み時にエラーが発生")));
}

// Closing a project saves modified layers without asking, so a "No" given to the close-all
// question has to reach that step too. The bytes of the file tell whether it did. Each round uses
// its own file and begins with the empty viewer the previous one left.
TEST_F(CommandFixture, CloseAllHonoursNoThroughTheProjectClose)
{
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        const QString file = path(yes ? QStringLiteral("y.shp") : QStringLiteral("n.shp"));
        ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", file));
        const QByteArray before = testsupport::readFile(file);
        drop({file});
        auto* layer = static_cast<TGIS_LayerVector*>(main->GIS->Layer(0));
        ASSERT_TRUE(layer);
        // Deleting a shape marks the layer as modified and leaves the file alone, which is what
        // gives the command a reason to ask.
        layer->DeleteShape(1);
        messages.clear();
        // The answer is set before the command runs, because the question comes up inside that
        // call.
        messages.answer(yes ? platform::MsgButton::Yes : platform::MsgButton::No);
        CloseAllLayersCommand();
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("更新されている分を保存しますか？")});
        EXPECT_EQ(main->GIS->LayerCount(), 0);
        // With "No" the bytes must be equal and with "Yes" they must differ, so the comparison has
        // to give the opposite of yes.
        EXPECT_EQ(testsupport::readFile(file) == before, !yes);
    }
    // Nothing modified: no question.
    messages.clear();
    CloseAllLayersCommand();
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(CommandFixture, ShapeEditToggleStartsThenFinishesAndSaves)
{
    // Without a current shape the toggle reports that and starts no edit.
    ToggleShapeEditMode(0);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("対象の要素が選択されていません")});

    const QString file = path("e.shp");
    ASSERT_TRUE(fixtures::makeVector("ESRI Shapefile", file, true));
    drop({file});
    auto* layer = static_cast<TGIS_LayerVector*>(main->GIS->Layer(0));
    SetCurrentShape(*layer->GetShape(1));
    messages.clear();
    ToggleShapeEditMode(0);
    ASSERT_TRUE(main->GIS->Editor()->InEdit());
    EXPECT_TRUE(messages.texts().isEmpty());
    // A change made while the edit runs is saved when it ends.
    layer->GetShape(1)->SetField(QStringLiteral("NAME"), QStringLiteral("変更"));
    const QString dbf = path("e.dbf");
    // Read after SetField and before the second toggle, so a difference later can come from the
    // toggle alone and not from setting the field.
    const QByteArray before = testsupport::readFile(dbf);
    ToggleShapeEditMode(0);
    EXPECT_FALSE(main->GIS->Editor()->InEdit());
    EXPECT_EQ(GetCurrentShape(), nullptr);
    EXPECT_EQ(main->GIS->Mode(), TGIS_ViewerMode::Select);
    // The flag and the bytes are both checked: a flag that was cleared without writing would pass
    // the first check and fail the second.
    EXPECT_FALSE(layer->MustSave());
    EXPECT_NE(testsupport::readFile(dbf), before);
}

TEST_F(CommandFixture, AttributesTravelBetweenShapesOfOneLayerOnly)
{
    auto make = [&](const QString& name) {
        auto l = std::make_unique<TGIS_LayerVector>();
        l->SetName(name);
        l->AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 20);
        l->AddField(QStringLiteral("NO"), TGIS_FieldType::Number, 10);
        for (int i = 0; i < 2; ++i) {
            TGIS_Shape* s = l->CreateShape(TGIS_ShapeType::Point);
            s->AddPart();
            s->AddPoint({double(i), 0});
        }
        // The viewer takes ownership through the move. The returned pointer is borrowed and holds
        // as long as the layer stays in the viewer.
        return static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(l)));
    };
    TGIS_LayerVector* a = make(QStringLiteral("a"));
    TGIS_LayerVector* b = make(QStringLiteral("b"));
    a->GetShape(1)->SetField(QStringLiteral("NAME"), QStringLiteral("東京"));
    a->GetShape(1)->SetField(QStringLiteral("NO"), 7);
    // The target starts with NO 9 and no NAME, so the paste has to overwrite one value (9 becomes
    // 7) and fill an empty one.
    a->GetShape(2)->SetField(QStringLiteral("NO"), 9);

    // The menu commands on the current shape, through the clipboard.
    ClearCurrentShape();
    PasteAttributesCommand();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("対象の要素が選択されていません")});
    messages.clear();
    SetCurrentShape(*a->GetShape(1));
    CopyAttributesCommand();
    // The first clipboard line is "@" and the layer name. The paste compares it with the target's
    // layer, which is how the refusals below come about.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("@a\r\n")));
    SetCurrentShape(*a->GetShape(2));
    PasteAttributesCommand();
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("属性情報をコピー処理完了"), QStringLiteral("貼り付け処理完了")}));
    EXPECT_EQ(a->GetShape(2)->GetFieldAsText(QStringLiteral("NAME")), QStringLiteral("東京"));
    EXPECT_EQ(a->GetShape(2)->GetField(QStringLiteral("NO")).toInt(), 7);
    // The uid identifies the shape and is not an attribute, so it must not travel with the copy.
    EXPECT_EQ(a->GetShape(2)->Uid(), 2);

    // A refusal is not followed by the completion message.
    messages.clear();
    // Layer b has the same fields as a, so the fields would fit and the layer name alone causes
    // the refusal.
    SetCurrentShape(*b->GetShape(1));
    PasteAttributesCommand();
    // Text without the "@" line has no layer to compare and gets a refusal of its own.
    QGuiApplication::clipboard()->setText(QStringLiteral("NAME\tx"));
    PasteAttributesCommand();
    EXPECT_EQ(messages.texts(), (QStringList{QStringLiteral("貼り付け先のレイヤーが異なります"),
                                             QStringLiteral("貼り付け用のレイヤー情報がありません")}));
    // Still null, so neither 東京 from the first paste nor x from the second was written.
    EXPECT_TRUE(b->GetShape(1)->GetField(QStringLiteral("NAME")).isNull());
}

} // namespace

namespace {

// The layer and project dialogs open where the user chose last, also after a
// restart (the folder is in the settings file), each dialog its own folder; a
// cancelled dialog and a folder that is gone change nothing.
TEST_F(CommandFixture, LayerAndProjectDialogsOpenInTheFolderChosenLast)
{
    QDir(dir.path()).mkpath("layers");
    QDir(dir.path()).mkpath("projects");
    QStringList startFolders;
    QStringList answer;
    // The chooser stands in for the real dialog: it notes the folder it was asked to start in and
    // returns the current answer, where an empty list means cancelled. Both variables are captured
    // by reference, so the test changes the answer between calls.
    const TFileDialogChooser previous = SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget*) {
        startFolders << r.startFolder;
        return answer;
    });
    // Cancelled: nothing kept.
    OpenVectorFiles();
    // This file is never created. The folder is kept from the choice itself, whether or not the
    // file can be loaded.
    answer = {path("layers/none.shp")};
    OpenVectorFiles();
    answer = {path("projects/none.ttkgp")};
    ReadProjectCommand();
    answer.clear();
    // The new window is built before the assignment destroys the old one, so both exist for a
    // moment.
    main = std::make_unique<TfrmMain>(); // a restart: the folders come from the settings
    OpenVectorFiles();
    ReadProjectCommand();
    // rmdir removes empty folders only, which works here because none.ttkgp was never written.
    QDir(dir.path()).rmdir("projects");
    ReadProjectCommand();
    // The chooser refers to local variables of this test, so it must be replaced before they go
    // out of scope.
    SetFileDialogChooser(previous);
    // In call order: the cancelled dialog, the next one for which nothing was kept, the project
    // dialog that does not take over the layers folder, both remembered folders after the restart,
    // and no folder once projects is gone.
    EXPECT_EQ(startFolders,
              (QStringList{QString(), QString(), QString(), path("layers"), path("projects"), QString()}));
}

} // namespace
