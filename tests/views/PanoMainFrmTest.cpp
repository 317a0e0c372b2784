// The panorama window: one window at a time, settings only with a settings
// file, the 3D camera conversions, the status line and picture loading.
#include "views/PanoMainFrm.h"

#include "platform/dialogs/FileDialogs.h"
#include "platform/dialogs/MessageFake.h"
#include "shared/FormRegistry.h"
#include "shared/env.h"
#include "support/TestProgramFolder.h"
#include "views/ViewForms.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the panorama window through its free routines, as the menus and other forms do:
// ShowPanoMainForm(1) opens or reuses the single window, 0 closes it, and PanoMainForm() gives the
// current one or null. Closing deletes the window later through a posted event, so a test that
// needs it truly gone delivers those events itself. Each test gets its own temporary program
// folder, in which the settings file exists only if the test creates it. A replaceable chooser
// answers the file dialog, and a message fake records what would be shown.
struct PanoMainFrmTest : ::testing::Test {
    QTemporaryDir dir;
    testsupport::TestProgramFolder folder{dir.path()};

    // The window is global, so it is closed and its deferred deletion delivered before the next
    // test. The chooser is reset because tests install lambdas that refer to their own local
    // variables.
    void TearDown() override
    {
        ShowPanoMainForm(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetFileDialogChooser({});
    }
    // Creates an empty settings file; its mere existence is what turns saving on.
    void makeSettingsFile()
    {
        const QString ini = GetIniFileName();
        ASSERT_TRUE(EnsureIniFolder(ini));
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Writes a plain picture in the format given by the name's suffix and returns its full path.
    // The 64 x 32 default is the size later checks recognise.
    QString picture(const QString& name, QSize size = {64, 32})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        const QString path = dir.filePath(name);
        image.save(path);
        return path;
    }
};

} // namespace

TEST_F(PanoMainFrmTest, StatusTextAndCameraConversions)
{
    EXPECT_EQ(PanoStatusText(12.5, 270, 50), QStringLiteral("X: 12.50 Y:270.00 Z:50.00"));
    // Values are rounded to two decimals: 331.3521 becomes 331.35 and 0.005 becomes 0.01.
    EXPECT_EQ(PanoStatusText(331.3521, 0.005, 100), QStringLiteral("X: 331.35 Y:0.01 Z:100.00"));

    ShowPanoMainForm(1);
    ASSERT_NE(PanoMainForm(), nullptr);
    TPanorama3D* pano = PanoMainForm()->Pano();
    // Angles come in as radians. The second point's X is negated and wrapped: 0.5 rad is 28.65
    // degrees, giving 331.35. The first point's Y is added to 180, so 0 gives 180 and, in the next
    // call, a quarter turn gives 270. The first point's Z is the zoom, where 5000 is cut to 100
    // and 20 is kept.
    SyncPanoramaToCamera(TGIS_Point3D(0, 0, 5000), TGIS_Point3D(0.5, 0, 0));
    EXPECT_NEAR(pano->CameraX(), 331.35, 0.005); // -28.65 + 360
    EXPECT_NEAR(pano->CameraY(), 180, 1e-9);
    EXPECT_EQ(pano->Zoom(), 100); // a 3D distance, clamped
    SyncPanoramaToCamera(TGIS_Point3D(0, 3.14159265358979 / 2, 20), TGIS_Point3D(-0.5, 0, 0));
    EXPECT_NEAR(pano->CameraX(), 28.65, 0.005);
    EXPECT_NEAR(pano->CameraY(), 270, 1e-6);
    EXPECT_EQ(pano->Zoom(), 20);
    SetPanoramaCameraX(12.5);
    SetPanoramaCameraY(270);
    SetPanoramaZoom(50);
    EXPECT_EQ(PanoMainForm()->StatusLabel()->text(), QStringLiteral("X: 12.50 Y:270.00 Z:50.00"));
    ShowPanoMainForm(0);
    // Null at once, although the deferred deletion has not been delivered yet.
    EXPECT_EQ(PanoMainForm(), nullptr);
    // Without the window the routines do nothing.
    SetPanoramaZoom(10);
    EXPECT_EQ(LoadPanoramaImage(QStringLiteral("/nonexistent.jpg")), -1);
}

TEST_F(PanoMainFrmTest, TheWindowDesign)
{
    ShowPanoMainForm(1);
    TfrmPanoMain* form = PanoMainForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("パノラマウィンドウ"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt::Tool is made of several bits shared with other window types, so the type is masked out
    // and compared whole instead of testing single bits.
    EXPECT_EQ(form->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(form->size(), QSize(500, 500));
    TPanorama3D* pano = form->findChild<TPanorama3D*>(QStringLiteral("Pano"));
    ASSERT_EQ(pano, form->Pano());
    EXPECT_FALSE(pano->AutoAnimate());
    EXPECT_EQ(pano->Fill(), QColor(0x55, 0x55, 0x55));
    EXPECT_EQ(pano->Radar().Size(), 48);
    EXPECT_EQ(pano->Controller().OffsetX(), 16);
    // Until the viewer first changes (its first layout counts).
    EXPECT_EQ(TfrmPanoMain().StatusLabel()->text(), QStringLiteral("ステータスメッセージ"));
    EXPECT_EQ(form->StatusLabel()->text(), QStringLiteral("X: 0.00 Y:270.00 Z:50.00"));
    EXPECT_TRUE(form->MenuItemRadar()->isChecked());
    EXPECT_TRUE(form->MenuItemController()->isChecked());
    form->MenuItemController()->trigger();
    EXPECT_FALSE(pano->ControllerVisible());
    EXPECT_FALSE(form->MenuItemController()->isChecked());
    EXPECT_TRUE(TfrmPanoMain::PictureFilter().contains(QStringLiteral("*.jpg")));
    EXPECT_TRUE(TfrmPanoMain::PictureFilter().endsWith(QStringLiteral("|すべてのファイル(*.*)|*.*")));
}

TEST_F(PanoMainFrmTest, OneWindowSettingsOnlyWithASettingsFile)
{
    // No settings file: nothing is written on closing.
    ShowPanoMainForm(1);
    TfrmPanoMain* first = PanoMainForm();
    // Turns the radar off. With no settings file this must be forgotten, so the reopened window
    // shows the radar again.
    first->MenuItemRadar()->trigger();
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PanoMainForm(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(GetIniFileName()));
    ShowPanoMainForm(1);
    EXPECT_TRUE(PanoMainForm()->Pano()->RadarVisible());
    ShowPanoMainForm(0);

    // With one: radar off survives a reopen; a second open reuses the window and
    // reloads its settings.
    makeSettingsFile();
    ShowPanoMainForm(1);
    TfrmPanoMain* form = PanoMainForm();
    form->MenuItemRadar()->trigger();
    form->move(40, 50);
    form->resize(420, 380);
    form->close();
    // Delivers the deletion, so the next open has to build a new window from the saved file and
    // cannot reuse this one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShowPanoMainForm(1);
    form = PanoMainForm();
    EXPECT_FALSE(form->Pano()->RadarVisible());
    EXPECT_FALSE(form->MenuItemRadar()->isChecked());
    EXPECT_TRUE(form->Pano()->ControllerVisible());
    EXPECT_EQ(form->size(), QSize(420, 380));

    form->Pano()->SetRadarVisible(true); // not saved: reloaded from the file
    ShowPanoMainForm(1);
    EXPECT_EQ(PanoMainForm(), form);
    EXPECT_FALSE(form->Pano()->RadarVisible());
}

TEST_F(PanoMainFrmTest, PicturesThatCannotBeReadKeepThePreviousOne)
{
    ShowPanoMainForm(1);
    TfrmPanoMain* form = PanoMainForm();
    EXPECT_EQ(LoadPanoramaImage(picture(QStringLiteral("a.png"))), 0);
    // Checked straight after a load: the heading is at 270.
    EXPECT_EQ(form->Pano()->CameraY(), 270);
    QFile bad(dir.filePath(QStringLiteral("bad.jpg")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    platform::ScopedMessageFake messages;
    EXPECT_EQ(LoadPanoramaImage(bad.fileName()), -1);
    // The routine reports failure by its return value alone; only the menu command shows a
    // message.
    EXPECT_TRUE(messages.messages().isEmpty());
    // Still the size of a.png, which shows the failed load did not replace the picture.
    EXPECT_EQ(form->Pano()->Bitmap().size(), QSize(64, 32));

    // The menu command tells why.
    SetFileDialogChooser([&](const TFileDialogRequest& r, QWidget* parent) {
        EXPECT_EQ(r.title, QStringLiteral("パノラマ写真ファイルを選択してください"));
        EXPECT_EQ(parent, form);
        return QStringList{bad.fileName()};
    });
    form->MenuItemReadPanorama()->trigger();
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts().first().startsWith(QStringLiteral("パノラマ写真を読み込めませんでした")));
    EXPECT_EQ(form->Pano()->Bitmap().size(), QSize(64, 32));

    // A picture wider than the viewer draws is decoded scaled down.
    const QString wide = picture(QStringLiteral("wide.jpg"), {9000, 100});
    SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{wide}; });
    form->MenuItemReadPanorama()->trigger();
    // Still the single message from the failed load above, so the wide picture added none.
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(form->Pano()->Bitmap().width(), std::min(9000, form->Pano()->MaxPictureWidth()));
}

TEST_F(PanoMainFrmTest, RegisteredForTheMenusAndTheShapeRelation)
{
    // Makes the window reachable by routine name. One kind of routine takes a number, here 1 to
    // open and 0 to close; the other takes text, here the picture's path.
    RegisterViewForms();
    ASSERT_TRUE(CallFormRoutine(QStringLiteral("ShowPanoMainForm"), 1));
    TfrmPanoMain* form = PanoMainForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(CallFormTextRoutine(QStringLiteral("ShowPanoramaImage"), picture(QStringLiteral("rel.png"))));
    // The picture went into the window already open, not into a new one.
    EXPECT_EQ(PanoMainForm(), form);
    EXPECT_EQ(form->Pano()->Bitmap().size(), QSize(64, 32));
    EXPECT_TRUE(CallFormRoutine(QStringLiteral("ShowPanoMainForm"), 0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PanoMainForm(), nullptr);
}

TEST_F(PanoMainFrmTest, WithoutAPhotographTheWindowSaysSoAndHowToOpenOne)
{
    ShowPanoMainForm(1);
    TfrmPanoMain* form = PanoMainForm();
    ASSERT_TRUE(form && form->isVisible());
    QLabel* note = form->NoPictureNote();
    ASSERT_TRUE(note);
    // Pending events are processed first so that the layout is current. The note then has to be
    // visible, lie wholly inside the viewer, and be tall enough for its wrapped text, since a note
    // that is cut off would not tell the user how to open a picture.
    auto seen = [&] {
        QCoreApplication::processEvents();
        const QRect over(note->mapTo(form->Pano(), QPoint(0, 0)), note->size());
        return note->isVisible() && form->Pano()->rect().contains(over) &&
               note->height() >= note->heightForWidth(note->width());
    };
    EXPECT_TRUE(seen());
    EXPECT_TRUE(note->text().contains(QStringLiteral("パノラマ写真が開かれていません"))) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains(QStringLiteral("パノラマ画像の読み込み")));

    // A file that is no picture leaves the window without one: still said.
    platform::ScopedMessageFake messages;
    QFile bad(dir.filePath(QStringLiteral("bad.jpg")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{bad.fileName()}; });
    form->MenuItemReadPanorama()->trigger();
    // The failed load must not hide the note, because there is still no picture.
    EXPECT_TRUE(seen());

    // A photograph from the menu, or from a shape's relation, takes its place.
    const QString a = picture(QStringLiteral("a.png"));
    SetFileDialogChooser([&](const TFileDialogRequest&, QWidget*) { return QStringList{a}; });
    form->MenuItemReadPanorama()->trigger();
    EXPECT_FALSE(note->isVisible());
    // The second route needs a window without a picture, so this one is closed and deleted and a
    // new one opened. The form and note pointers above are dead from here on, which is why the
    // lines below ask PanoMainForm() again.
    ShowPanoMainForm(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ShowPanoMainForm(1);
    ASSERT_TRUE(PanoMainForm()->NoPictureNote()->isVisible());
    EXPECT_EQ(LoadPanoramaImage(a), 0);
    EXPECT_FALSE(PanoMainForm()->NoPictureNote()->isVisible());
}
