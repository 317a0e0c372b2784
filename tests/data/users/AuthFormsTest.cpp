/*
 * Drives the login dialog and the project catalogue with real Qt events and checks what they ask
 * of the main window. The tests share a fixture whose database holds two users, one group and
 * three projects, and a fake host that collects requests in `calls`, so the expected lists fix the
 * order as well as the content. Control runs from StartUserLogin through the OK button to the
 * catalogue, which either opens a project or ends the program. Forms are destroyed later by the
 * event loop, so settle() has to run before a test looks at frmAuthUser() or frmProject() again.
 * Settings and login session are global, hence resetState() before and after each test.
 */
#include "data/users/AuthUserFrm.h"
#include "data/users/ProjectFrm.h"

#include "platform/dialogs/MessageFake.h"
#include "platform/inifile/IniFile.h"

#include "data/users/UserDbFixture.h"
#include "support/Patience.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace authtest;

namespace {

// Typing text that QTest::keyClicks cannot spell (it knows ASCII only).
inline void typeText(QWidget* widget, const QString& text)
{
    // Goes by UTF-16 code units: "河川" gives two press and release pairs, while a character outside
    // the basic plane would arrive as two halves.
    for (const QChar c : text) {
        // The key code stays unknown because a line edit inserts the text that the event carries,
        // not the key.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers synchronously, so the event may live on the stack.
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Lets deleteLater() of closed forms run.
void settle()
{
    // processEvents() by itself leaves DeferredDelete events queued when called outside a running
    // event loop, so they are sent explicitly first. The second call then handles whatever the
    // destruction has posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The forms keep working against `host` after the call that created them, so TearDown destroys
// them while the members still exist. `messages` captures warnings for the whole test, which keeps
// a modal box from blocking the run.
class FormsTest : public ::testing::Test {
protected:
    UserDb db;
    FakeMainWindow host;
    platform::ScopedMessageFake messages;

    void SetUp() override
    {
        resetState();
        db.create();
        // The two users cover both stored password forms: taro's is clear text, hana's a salted
        // hash made with 500 iterations.
        db.user(QStringLiteral("taro"), QStringLiteral("t-pass"), QStringLiteral("山田太郎"), QStringLiteral("g"));
        db.user(QStringLiteral("hana"), pbkdf2Text(QStringLiteral("h-pass"), "salt-salt", 500),
                QStringLiteral("花子"), QStringLiteral("g"));
        // The last argument lists the project codes of the group. C03 is missing from it, so a
        // complete listing shows 2 of the 3 projects.
        db.group(QStringLiteral("g"), QStringLiteral("道路"), QStringLiteral("*"), QStringLiteral("A01,B02"));
        // B02 goes in before A01, so finding A01 in row 0 proves sorting and not insertion order.
        // The paths are stored relative and with backslashes; the tests expect them resolved
        // against the database folder.
        db.project(QStringLiteral("B02"), QStringLiteral("下水"), QStringLiteral("proj\\b.ttkproject"),
                   QStringLiteral("proj\\b.grid"));
        db.project(QStringLiteral("A01"), QStringLiteral("河川"), QStringLiteral("proj\\a.ttkproject"),
                   QStringLiteral("proj\\a.grid"));
        db.project(QStringLiteral("C03"), QStringLiteral("他課"), QStringLiteral("proj\\c.ttkproject"), QString());
        ASSERT_TRUE(QDir(db.folder).mkdir(QStringLiteral("proj")));
        // Only A01 gets a project file on disk. B02 stays without one for the test of a missing
        // file.
        ASSERT_TRUE(testsupport::writeFile(QDir(db.folder).filePath(QStringLiteral("proj/a.ttkproject")), "[TatukGIS]"));
        // The folder "user" does not exist at this point, so saving the setting has to create it.
        host.settings = QDir(db.folder).filePath(QStringLiteral("user/brevant.ini"));
        host.fallback = QDir(db.folder).filePath(QStringLiteral("brevant.ini"));
    }
    void TearDown() override
    {
        // Deleting the form directly bypasses its closeEvent, so no close handling runs during
        // clean-up.
        if (TfrmAuthUser* f = frmAuthUser())
            delete f;
        if (TfrmProject* f = frmProject())
            delete f;
        settle();
        resetState();
    }
    TfrmAuthUser* start()
    {
        TfrmAuthUser* form = StartUserLogin(db.folder, host);
        // Cuts the pause after a failed try to 30 ms so that tests can wait for it. The check is
        // needed because StartUserLogin returns null when there is no user database.
        if (form)
            form->setRetryDelayMs(30);
        return form;
    }
    void type(TfrmAuthUser* form, const QString& user, const QString& password)
    {
        // Key clicks add to what a field already holds, so text left by an earlier try has to go
        // first. An empty argument sends no keys and leaves the field empty.
        form->editUsername->clear();
        form->maskeditPassword->clear();
        QTest::keyClicks(form->editUsername, user);
        QTest::keyClicks(form->maskeditPassword, password);
    }
    // Logs in as taro and leaves the start-up catalogue open.
    TfrmProject* loginToCatalogue()
    {
        TfrmAuthUser* form = start();
        type(form, QStringLiteral("taro"), QStringLiteral("t-pass"));
        QTest::mouseClick(form->bbtnOK, Qt::LeftButton);
        // The login form is only gone after this, and the requests of the login are complete
        // before the list is cleared.
        settle();
        // Drops the requests made by the login itself, so callers list only what the catalogue
        // asks for afterwards.
        host.calls.clear();
        return frmProject();
    }
    // Gives the resolved form of a stored path: "proj\a.grid" in the database is expected as the
    // folder followed by "/proj/a.grid".
    QString projectPath(const char* name) const { return QDir(db.folder).filePath(QString::fromUtf8(name)); }
};

TEST_F(FormsTest, WithoutUserDatabaseThereIsNoLogin)
{
    UserDb none;  // no file created
    // A name left from earlier must be wiped even though no login takes place.
    brevant_setting.AUTH_USERNAME = QStringLiteral("stale");
    EXPECT_EQ(StartUserLogin(none.folder, host), nullptr);
    EXPECT_TRUE(brevant_setting.AUTH_USERNAME.isEmpty());
    EXPECT_EQ(LoginSession().state, TLoginState::NoUserDatabase);
    // SQLite can create a file on opening it, so the absence is checked after the call as well.
    EXPECT_FALSE(QFileInfo::exists(none.path));
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(FormsTest, LoginDialogLooksAsDesignedAndWaits)
{
    TfrmAuthUser* form = start();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(frmAuthUser(), form);
    EXPECT_TRUE(form->isVisible());
    // The dialog does not block its caller. What holds the program back is the pending session,
    // checked below through LoginPending().
    EXPECT_FALSE(form->isModal());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ユーザー認証をしてください"));
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form->maskeditPassword->echoMode(), QLineEdit::Password);
    // The mask character is a style hint and not a property of the field, so the field's own style
    // is asked with the field as context. The hint is a character code: '*' is 42.
    EXPECT_EQ(form->maskeditPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                         form->maskeditPassword),
              int('*'));
    EXPECT_TRUE(form->bbtnOK->isDefault());
    EXPECT_EQ(form->bbtnCloseMain->text(), QStringLiteral("終了する"));
    EXPECT_TRUE(LoginPending());
    // Escape does not dismiss the login.
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FormsTest, FailedTriesWarnAndPauseTheOkButton)
{
    TfrmAuthUser* form = start();
    // The cases are a wrong password, an unknown name with a password that is valid for taro, two
    // empty fields, and a known name with another user's password. They all get the same text, so
    // the warning does not tell which part was wrong.
    const struct {
        const char* user;
        const char* password;
    } tries[] = {{"taro", "wrong"}, {"nobody", "t-pass"}, {"", ""}, {"hana", "t-pass"}};
    for (const auto& t : tries) {
        // Without this the list would grow with each round and the comparison with a single
        // message would fail from the second one on.
        messages.clear();
        type(form, QString::fromUtf8(t.user), QString::fromUtf8(t.password));
        QTest::mouseClick(form->bbtnOK, Qt::LeftButton);
        EXPECT_EQ(messages.texts(), QStringList{kLoginFailedMessage}) << t.user;
        EXPECT_EQ(messages.messages().value(0).kind, platform::MsgKind::Warning);
        EXPECT_FALSE(form->bbtnOK->isEnabled());
        // Enter during the pause does not try again.
        QTest::keyClick(form->maskeditPassword, Qt::Key_Return);
        // The count is still 1, which shows that Enter reached no second login attempt.
        EXPECT_EQ(messages.texts().size(), 1);
        // The next round clicks OK again, and a disabled button ignores clicks, so the loop has to
        // wait for the end of the pause.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->bbtnOK->isEnabled(); }, testsupport::kPatienceMs));
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(brevant_setting.AUTH_USERNAME.isEmpty());
    EXPECT_TRUE(LoginPending());
    EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(FormsTest, RealWarningOpensOverTheLoginAndClosingItKeepsTheProgram)
{
    // The real message box, not the fake: it must sit on the stays-on-top login
    // window, and closing it must not count as closing the program's last window.
    auto previous = platform::setMessageHandler(nullptr);
    // A null value means the variable was not set, an empty one that it was set to nothing. The
    // distinction decides below whether it is put back.
    const QByteArray nonInteractive = qgetenv("BREVANT_NONINTERACTIVE");
    qunsetenv("BREVANT_NONINTERACTIVE");
    // Never shown, like a main window during login. The login form is then the only visible window
    // besides the box.
    QWidget hiddenMain;
    host.owner = &hiddenMain;
    TfrmAuthUser* form = start();
    ASSERT_NE(form, nullptr);
    int lastClosed = 0;
    const auto watch = QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [&] { ++lastClosed; });
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    // Qt would now end the application when its last window closes, so a wrongly counted box would
    // show its effect.
    QApplication::setQuitOnLastWindowClosed(true);

    QWidget* boxParent = nullptr;
    QString boxText;
    bool boxOnTop = false;
    QTimer closer;
    // The box runs its own event loop inside the click on OK, so mouseClick() does not return
    // until the box is closed. This timer fires within that loop, notes the properties of the box
    // and presses its button.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                // Parent, text and flags are copied before the click, since the box may not
                // outlive it.
                boxParent = box->parentWidget();
                boxText = box->text();
                boxOnTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
                box->button(QMessageBox::Ok)->click();
            }
    });
    closer.start(20);
    type(form, QStringLiteral("taro"), QStringLiteral("wrong"));
    QTest::mouseClick(form->bbtnOK, Qt::LeftButton);
    // Reached only after the box has closed. Stopping the timer keeps it from pressing OK on a
    // later box.
    closer.stop();
    settle();

    // Application flag, signal, environment and message handler are process-wide, so they are
    // restored before the checks, where a failing ASSERT would leave the test early.
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    QObject::disconnect(watch);
    if (!nonInteractive.isNull())
        qputenv("BREVANT_NONINTERACTIVE", nonInteractive);
    platform::setMessageHandler(std::move(previous));

    EXPECT_EQ(boxText, kLoginFailedMessage);
    // Compared by address only: the box has to be a child of the login form to stay above that
    // stays-on-top window.
    EXPECT_EQ(boxParent, form);
    EXPECT_TRUE(boxOnTop);
    EXPECT_EQ(lastClosed, 0);
    EXPECT_EQ(frmAuthUser(), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(host.calls.isEmpty());
    // The next try with the right password logs in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->bbtnOK->isEnabled(); }, testsupport::kPatienceMs));
    type(form, QStringLiteral("taro"), QStringLiteral("t-pass"));
    QTest::mouseClick(form->bbtnOK, Qt::LeftButton);
    settle();
    EXPECT_EQ(brevant_setting.AUTH_USERNAME, QStringLiteral("taro"));
    // hiddenMain is local and gone before TearDown runs, so the catalogue is removed and
    // host.owner cleared while it still exists.
    if (TfrmProject* f = frmProject())
        delete f;
    host.owner = nullptr;
}

TEST_F(FormsTest, HashedLoginByEnterWithProjectsOpensTheStartUpCatalogue)
{
    TfrmAuthUser* form = start();
    type(form, QStringLiteral("hana"), QStringLiteral("h-pass"));
    // Enter in the password field works through the default button, so this takes the same way as
    // a click on OK.
    QTest::keyClick(form->maskeditPassword, Qt::Key_Return);
    settle();
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(frmAuthUser(), nullptr);
    EXPECT_EQ(brevant_setting.AUTH_USERNAME, QStringLiteral("hana"));
    EXPECT_EQ(brevant_setting.AUTH_USERDB, QFileInfo(db.path).absoluteFilePath());
    EXPECT_FALSE(LoginPending());
    // Only the beginning is compared because the time of the login follows it.
    EXPECT_TRUE(host.status.value(2).startsWith(QStringLiteral("花子様 認証されました:")));
    EXPECT_FALSE(host.status.value(2).contains(QStringLiteral("h-pass")));
    // showMainWindow is absent on purpose: the catalogue is the window the user gets first, and
    // the main window waits for a project.
    EXPECT_EQ(host.calls, (QStringList{"projectTab:on", "loginSucceeded"}));
    TfrmProject* catalogue = frmProject();
    ASSERT_NE(catalogue, nullptr);
    EXPECT_TRUE(catalogue->isVisible());
    EXPECT_EQ(catalogue->mode(), 0);
    // Two of the three projects belong to group "g". Column 0 holds the id, so the code is read
    // from column 1.
    EXPECT_EQ(catalogue->DataSourceT_project->rowCount(), 2);
    EXPECT_EQ(catalogue->DataSourceT_project->item(0, 1)->text(), QStringLiteral("A01"));
    EXPECT_EQ(catalogue->StatusBar1->currentMessage(), QStringLiteral(" 2 件のレコードが見つかりました"));
}

TEST_F(FormsTest, LoginWithoutProjectTableShowsTheMainWindow)
{
    UserDb plain;
    // Passing false leaves out the project table. There is nothing to choose from then, and the
    // login has to show the main window itself.
    plain.create(false);
    plain.user(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("U"), QStringLiteral("g"));
    TfrmAuthUser* form = StartUserLogin(plain.folder, host);
    type(form, QStringLiteral("u"), QStringLiteral("p"));
    QTest::mouseClick(form->bbtnOK, Qt::LeftButton);
    settle();
    EXPECT_EQ(host.calls, (QStringList{"projectTab:off", "showMainWindow", "loginSucceeded"}));
    EXPECT_EQ(frmProject(), nullptr);
}

TEST_F(FormsTest, ClosingTheLoginOtherwiseEndsTheProgram)
{
    TfrmAuthUser* form = start();
    form->close();  // as the window manager does
    settle();
    // Closing without a login must not leave the program running with no window, so the host is
    // told to close.
    EXPECT_EQ(host.calls, QStringList{"closeMainWindow"});
    EXPECT_EQ(frmAuthUser(), nullptr);

    host.calls.clear();
    // Also shows that a new login form can be started once the first one has been destroyed.
    form = start();
    QTest::mouseClick(form->bbtnCloseMain, Qt::LeftButton);
    settle();
    EXPECT_EQ(host.calls, QStringList{"closeMainWindow"});
    EXPECT_TRUE(LoginPending());
}

TEST_F(FormsTest, StartUpCatalogueLayoutAndClose)
{
    TfrmProject* form = loginToCatalogue();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("プロジェクト選択"));
    EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint);
    // isVisibleTo(form) asks whether the control would show together with the form, so the result
    // does not depend on the state of the form itself.
    EXPECT_FALSE(form->ckKeepVisibleExtent->isVisibleTo(form));
    // The button sits at 80 here and at 150 when the catalogue is opened in mode 1, where the
    // check box is shown too.
    EXPECT_EQ(form->bbtnSelectProject->x(), 80);
    EXPECT_TRUE(form->bbtnCloseMain->isVisibleTo(form));
    EXPECT_FALSE(form->bbtnProjectDialogClose->isVisibleTo(form));
    EXPECT_EQ(form->DBGrid1->toolTip(), QStringLiteral("ダブルクリックでも開くことができます"));
    form->close();  // the window manager: nothing else is visible, so the program ends
    settle();
    // The first two requests come with any close of the catalogue in these tests. closeMainWindow
    // follows only here, where no project was opened and the main window was never shown.
    EXPECT_EQ(host.calls, (QStringList{"projectTab:on", "firstPage", "closeMainWindow"}));
    EXPECT_EQ(frmProject(), nullptr);
}

TEST_F(FormsTest, OpeningFromTheStartUpCatalogue)
{
    // With this option on, opening a project must also request its grid file.
    host.activeGridOption = true;
    TfrmProject* form = loginToCatalogue();
    ASSERT_NE(form, nullptr);
    // Filter down to A01 by typing, then open it by a double click.
    typeText(form->editFilter, QStringLiteral("河"));
    // Typing filters at once: "河" occurs only in the name of A01, which leaves 1 of 2 rows.
    EXPECT_EQ(form->DataSourceT_project->rowCount(), 1);
    EXPECT_EQ(form->StatusBar1->currentMessage(), QStringLiteral(" 1 件のレコードが見つかりました"));
    // visualRect() answers in viewport coordinates, so the mouse events go to the viewport and not
    // to the table.
    const QRect cell = form->DBGrid1->visualRect(form->DataSourceT_project->index(0, 2));
    // The view accepts a double click only on the cell that was pressed before, so a single click
    // on the same cell comes first.
    QTest::mouseClick(form->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(form->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    settle();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    // The project comes first, then the main window, then the grid file; the last two entries
    // belong to the closing catalogue. closeMainWindow must be missing now that the main window is
    // up.
    EXPECT_EQ(host.calls, (QStringList{"openProject:" + projectPath("proj/a.ttkproject"), "showMainWindow",
                                       "openActiveGrid:" + projectPath("proj/a.grid"), "projectTab:on",
                                       "firstPage"}));
    EXPECT_EQ(brevant_setting.APG_PROJECTFINENAME, projectPath("proj/a.grid"));
    EXPECT_EQ(frmProject(), nullptr);
}

TEST_F(FormsTest, MissingOrFailingProjectKeepsTheCatalogue)
{
    TfrmProject* form = loginToCatalogue();
    // B02's file does not exist.
    form->DBGrid1->setCurrentIndex(form->DataSourceT_project->index(1, 0));
    // Row 1 is B02, since the rows are sorted by code.
    QTest::mouseClick(form->bbtnSelectProject, Qt::LeftButton);
    // The message quotes the path as stored, with its backslash and without the folder. "\r"
    // separates the lines of a message.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("次のプロジェクトファイルが見つかりません\rproj\\b.ttkproject")});
    EXPECT_TRUE(host.calls.isEmpty());
    // The setting follows the chosen row even though the project did not open: "proj\b.grid" has
    // become the resolved path.
    EXPECT_EQ(brevant_setting.APG_PROJECTFINENAME, projectPath("proj/b.grid"));

    // A01 exists but the viewer cannot read it: reported, nothing else happens.
    messages.clear();
    // Makes the fake host report a failure on opening. Its text has to turn up as the last line of
    // the message.
    host.projectError = QStringLiteral("読み込めない形式です");
    form->DBGrid1->setCurrentIndex(form->DataSourceT_project->index(0, 0));
    QTest::mouseClick(form->bbtnSelectProject, Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("プロジェクトファイルを開けませんでした\r"
                                                           "proj\\a.ttkproject\r読み込めない形式です")});
    // The request was made, but showMainWindow and the closing requests do not follow, so the user
    // can pick another project.
    EXPECT_EQ(host.calls, QStringList{"openProject:" + projectPath("proj/a.ttkproject")});
    EXPECT_EQ(frmProject(), form);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(FormsTest, PageControlCatalogueKeepsTheExtentAndItsSetting)
{
    QWidget owner;
    owner.setGeometry(200, 150, 800, 600);
    owner.show();
    host.owner = &owner;
    // With the option off, no openActiveGrid may appear below although A01 names a grid file.
    host.activeGridOption = false;
    platform::IniFile fallback(host.fallback);
    // The setting exists only in the fallback file at first, which makes a checked box proof that
    // this file was read.
    fallback.WriteBool(kProjectSettingsSection, kKeepVisibleExtentKey, true);
    ASSERT_TRUE(fallback.save());
    // No login runs in this test, so the user and database that a login would have set are filled
    // in by hand.
    brevant_setting.AUTH_USERNAME = QStringLiteral("taro");
    brevant_setting.AUTH_USERDB = db.path;

    ASSERT_TRUE(ShowProjectForm(1, host));
    TfrmProject* form = frmProject();
    EXPECT_EQ(form->parentWidget(), &owner);
    EXPECT_TRUE(form->ckKeepVisibleExtent->isVisible());
    EXPECT_TRUE(form->ckKeepVisibleExtent->isChecked());  // from the fallback file: no settings file yet
    EXPECT_EQ(form->bbtnSelectProject->x(), 150);
    EXPECT_FALSE(form->bbtnCloseMain->isVisibleTo(form));
    EXPECT_TRUE(form->bbtnProjectDialogClose->isVisibleTo(form));
    // The form sits 30 pixels below the top of the owner's frame. For an owner without a frame at
    // (200, 150) that is (200, 180).
    EXPECT_EQ(form->pos(), QPoint(owner.frameGeometry().left(), owner.frameGeometry().top() + 30));

    form->DBGrid1->setCurrentIndex(form->DataSourceT_project->index(0, 0));
    QTest::mouseClick(form->bbtnSelectProject, Qt::LeftButton);
    settle();
    // The extent has to be read before the new project opens and set after it, and the viewer
    // stays off in between. Only then does the main window come forward.
    EXPECT_EQ(host.calls, (QStringList{"getExtent", "viewer:off", "openProject:" + projectPath("proj/a.ttkproject"),
                                       "setExtent", "viewer:on", "showMainWindow", "projectTab:on", "firstPage"}));
    EXPECT_EQ(host.extent.XMin, 100);
    EXPECT_EQ(host.extent.YMax, 400);
    EXPECT_EQ(frmProject(), nullptr);
    // Written at close into the per-user file (folder created).
    EXPECT_EQ(platform::IniFile(host.settings).ReadString(kProjectSettingsSection, kKeepVisibleExtentKey, {}),
              QStringLiteral("1"));

    // Next time: the per-user file wins; unchecked keeps nothing; "閉じる" just closes.
    platform::IniFile user(host.settings);
    // The fallback file still says true, so an unchecked box can only come from the per-user file.
    user.WriteBool(kProjectSettingsSection, kKeepVisibleExtentKey, false);
    ASSERT_TRUE(user.save());
    host.calls.clear();
    ASSERT_TRUE(ShowProjectForm(2, host));
    form = frmProject();
    EXPECT_FALSE(form->ckKeepVisibleExtent->isChecked());
    QTest::mouseClick(form->bbtnProjectDialogClose, Qt::LeftButton);
    settle();
    // No project was chosen, so there is no extent or viewer request, and in mode 2 closing the
    // catalogue does not close the main window.
    EXPECT_EQ(host.calls, (QStringList{"projectTab:on", "firstPage"}));
    EXPECT_EQ(frmProject(), nullptr);
}

TEST_F(FormsTest, CatalogueRefusedWithoutItsDatabase)
{
    brevant_setting.AUTH_USERNAME = QStringLiteral("taro");
    brevant_setting.AUTH_USERDB = QDir(db.folder).filePath(QStringLiteral("gone.sqlite"));
    EXPECT_FALSE(ShowProjectForm(1, host));
    EXPECT_EQ(messages.texts(), QStringList{kProjectTableMissingMessage});
    EXPECT_TRUE(host.calls.isEmpty());
    // A refusal leaves the form object behind, only hidden, so the next ShowProjectForm() call
    // starts with a form already present.
    ASSERT_NE(frmProject(), nullptr);
    EXPECT_FALSE(frmProject()->isVisible());
    EXPECT_FALSE(QFileInfo::exists(brevant_setting.AUTH_USERDB));

    // In the start-up mode the program must not stay without a window.
    messages.clear();
    UserDb plain;
    // This database can be opened but lacks the project table, and the user sees the same message
    // as for a missing file.
    plain.create(false);
    brevant_setting.AUTH_USERDB = plain.path;
    EXPECT_FALSE(ShowProjectForm(0, host));
    EXPECT_EQ(messages.texts(), QStringList{kProjectTableMissingMessage});
    // Mode 0 falls back to the main window, while the refusal in mode 1 above made no request at
    // all.
    EXPECT_EQ(host.calls, QStringList{"showMainWindow"});
}

TEST_F(FormsTest, NoProjectOpensWhileTheLoginIsPending)
{
    start();
    // Refused silently: the return value is the only sign, with neither a request to the host nor
    // a message.
    EXPECT_FALSE(OpenCatalogueProject(projectPath("proj/a.ttkproject"), QString(), host));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());

    // Without a user database at all, the macro command opens directly.
    delete frmAuthUser();
    // Deleting the form is not relied on to end the pending state; the session is reset
    // separately.
    ResetLoginSession();
    host.calls.clear();
    EXPECT_TRUE(OpenCatalogueProject(projectPath("proj/a.ttkproject"), QString(), host));
    // An empty grid path leads to no grid request, and without a catalogue there are no closing
    // requests either.
    EXPECT_EQ(host.calls, (QStringList{"openProject:" + projectPath("proj/a.ttkproject"), "showMainWindow"}));
}

} // namespace
