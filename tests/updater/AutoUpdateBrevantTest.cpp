/*
 * Runs the updater form against a temporary install folder, a table-driven network and recorded
 * message boxes, with program starts and termination replaced by callbacks that just take note.
 * The tests build a form through the fixture, call FormCreate, work the widgets and then compare
 * texts, requests and folder contents. The form takes the package location from the main
 * executable's version record, so what writeMain puts into that file decides how FormCreate ends.
 * Settings pass from one form to the next through the ini file in the same folder.
 */
#include "updater/AutoUpdateBrevant.h"
#include "updater/MessageWindow.h"

#include "platform/dialogs/MessageFake.h"

#include "ElfNote.h"
#include "FakeNetwork.h"
#include "FolderSnapshot.h"
#include "ZipBuilder.h"
#include "support/Patience.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using updatertest::put;

namespace {

class FormTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    nettest::FakeNetworkManager net;
    platform::ScopedMessageFake messages;
    QString exe;
    QList<QPair<QString, QStringList>> started;
    int terminated = 0;
    const QString location = QStringLiteral("https://example.jp/p.zip");

    void SetUp() override
    {
        exe = dir.filePath(QStringLiteral("brevant"));
        // The record gives the location as http while the route below is registered under https.
        // The fake compares the full URL text, so a form that asked for the address as written
        // would find no route.
        writeMain(elftest::withVersionRecord({{"InternalName", "http://example.jp/p.zip"},
                                              {"FileDescription", "地図アプリ"}}));
        net.routes[location] = {200, {{"Last-Modified", "Sat, 01 Mar 2025 00:05:00 GMT"}},
                                ziptest::build({{"brevant", "new version"}, {"readme.txt", "new"}})};
    }
    void writeMain(const QByteArray& bytes)
    {
        put(exe, bytes);
        // A file newly written by QFile has no execute bit, which an installed program needs.
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::unique_ptr<TfrmAutoUpdateBrevant> makeForm(const QString& argument)
    {
        TfrmAutoUpdateBrevant::Environment env;
        env.updaterFolder = dir.path();
        env.ownExecutable = dir.filePath(QStringLiteral("_Renewer"));
        env.network = &net;
        // The callbacks capture the fixture, so a form must be destroyed before it; the tests hold
        // their forms in local pointers, which sees to that.
        env.startProgram = [this](const QString& p, const QStringList& a) {
            started.append({p, a});
            return true;
        };
        // Counted, because really quitting would end the test process.
        env.terminate = [this] { ++terminated; };
        env.terminateDelayMs = 0;
        env.endOptions = {500, 500, 10, {}};
        return std::make_unique<TfrmAutoUpdateBrevant>(argument, env);
    }
    QString ini() const { return dir.filePath(QStringLiteral("_Renewer.ini")); }
};

TEST_F(FormTest, StartShowsTheHttpsLocationAndThePackageInformation)
{
    auto form = makeForm(exe);
    ASSERT_TRUE(form->FormCreate());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("自動バージョンアップ"));
    EXPECT_EQ(form->editAutoupdateFileURL->text(), location);
    ASSERT_EQ(net.requests.size(), 1);
    EXPECT_EQ(net.requests[0].url.toString(), location);
    const QStringList lines = form->Memo1->toPlainText().split(QLatin1Char('\n'));
    // The checks below read up to lines[3], so a shorter text has to stop the test here.
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("ファイルサイズ : ")));
    EXPECT_EQ(lines[3], QStringLiteral("ファイル名     : p.zip"));
    EXPECT_TRUE(messages.messages().isEmpty());
    // Defaults on the settings page when there is no file.
    EXPECT_FALSE(form->ckBkup->isChecked());
    EXPECT_TRUE(form->ckSedaiFunction->isChecked());
    EXPECT_EQ(form->editBkupDirName->text(), QStringLiteral("brevant_bkup"));
    EXPECT_EQ(form->editSedaiFunctionCount->text(), QStringLiteral("3"));
}

TEST_F(FormTest, StartRefusals)
{
    struct Case {
        QString argument;
        QByteArray mainBytes;
        QString message;
    };
    const Case cases[] = {
        {QString(), {}, QStringLiteral("引数がありません")},
        {QStringLiteral("/bin/true"), {}, QStringLiteral("引数で指定されたプログラムは更新できません：/bin/true")},
        {exe, elftest::withVersionRecord({{"FileDescription", "x"}}),
         QStringLiteral("このアプリには最新アプリ場所の情報がありません")},
        {exe, "not an ELF file", QStringLiteral("このアプリには最新アプリ場所の情報がありません")},
    };
    for (const Case& c : cases) {
        // Empty bytes leave the executable alone: the first two rows run with the good record from
        // SetUp and are refused for their argument.
        if (!c.mainBytes.isEmpty())
            writeMain(c.mainBytes);
        // Without this the second row would find the first row's message as well, and the size
        // check of 1 would fail.
        messages.clear();
        auto form = makeForm(c.argument);
        EXPECT_FALSE(form->FormCreate()) << qPrintable(c.message);
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_EQ(messages.texts()[0], c.message);
    }
    EXPECT_TRUE(net.requests.isEmpty());
}

TEST_F(FormTest, PackageMissingOnTheServerIsAnInformation)
{
    // With no route the reply fails as host not found and carries no HTTP status, yet FormCreate
    // still has to succeed and report it as information, not as an error.
    net.routes.clear();
    auto form = makeForm(exe);
    ASSERT_TRUE(form->FormCreate());
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].kind, platform::MsgKind::Information);
    EXPECT_EQ(messages.texts()[0], QStringLiteral("指定したページまたはファイルが見つかりませんでした．"));

    // Pressing start then changes nothing.
    const auto before = updatertest::snapshot(dir.path());
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    EXPECT_EQ(updatertest::snapshot(dir.path()), before);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(form->bbtnStart->isEnabled());
}

// Two forms share one ini file. The first is closed without an update and leaves 5 there; the
// second loads that, has 9 typed in, updates, and its close must leave the 5 standing.
TEST_F(FormTest, SettingsAreSavedOnCloseButNotAfterAnUpdate)
{
    {
        auto form = makeForm(exe);
        ASSERT_TRUE(form->FormCreate());
        form->show();
        form->ckBkup->setChecked(true);
        form->editSedaiFunctionCount->setText(QStringLiteral("5"));
        form->close();
    }
    const updater::RenewerSettings saved = updater::LoadRenewerSettings(ini());
    EXPECT_TRUE(saved.backup);
    EXPECT_EQ(saved.generationCount, QStringLiteral("5"));

    auto form = makeForm(exe);
    ASSERT_TRUE(form->FormCreate());
    EXPECT_TRUE(form->ckBkup->isChecked());
    form->show();
    form->editSedaiFunctionCount->setText(QStringLiteral("9"));
    QTest::mouseClick(form->bbtnStart, Qt::LeftButton);
    // mouseClick returns once the click's slots have returned, so the whole update, waits for the
    // network included, has to be over by this line.
    ASSERT_TRUE(form->updateFinished()) << qPrintable(messages.texts().join(QLatin1Char('|')));
    EXPECT_EQ(form->StatusBar1->currentMessage(), QStringLiteral("処理完了!!.....アプリを再起動します....."));
    EXPECT_EQ(updatertest::snapshot(dir.path()).value(QStringLiteral("brevant")), "new version");
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].second.isEmpty());
    EXPECT_EQ(form->frmMessage->lblMessage2->text(), QStringLiteral("地図アプリ"));
    // Termination may come through a timer even with a delay of 0, so the event loop has to run
    // before the count is judged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminated == 1; }, testsupport::kPatienceMs));
    EXPECT_FALSE(form->bbtnStart->isEnabled());
    form->close();
    EXPECT_EQ(updater::LoadRenewerSettings(ini()).generationCount, QStringLiteral("5"));
}

} // namespace
