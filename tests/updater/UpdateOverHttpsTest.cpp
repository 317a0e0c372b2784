// The whole update, as the user runs it from the updater's window, against a
// local HTTPS server: the map application is a small program of the tests that
// runs from the program folder, carries the package location in its version
// record, records when it starts and when it is asked to close, and is ended
// and started again by the updater itself.
#include "updater/AutoUpdateBrevant.h"
#include "updater/ProcessControl.h"
#include "updater/ZipArchive.h"

#include "platform/dialogs/MessageFake.h"

#include "ElfNote.h"
#include "FolderSnapshot.h"
#include "LocalHttpsServer.h"
#include "ZipBuilder.h"
#include "support/Patience.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using updatertest::put;
using updatertest::snapshot;

namespace {

using Snapshot = QMap<QString, QByteArray>;

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// waitForFinished says false for a process already reaped while the updater
// pumped events.
bool hasEnded(QProcess& process)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(testsupport::kPatienceMs);
}

class UpdateOverHttps : public ::testing::Test {
protected:
    QTemporaryDir dir; // the program folder, which is also the updater's
    QTemporaryDir work;
    platform::ScopedMessageFake messages;
    httpstest::LocalHttpsServer server;
    std::optional<httpstest::ScopedTrust> trust{std::in_place};
    const bool systemProxies = QNetworkProxyFactory::usesSystemConfiguration();
    QString exe;
    QString log;
    QByteArray oldExe;
    QByteArray newExe;
    QByteArray package;
    QProcess running; // the version before the update
    const QByteArray path = "/pkg/brevant.zip";

    void SetUp() override
    {
        // Straight to 127.0.0.1 whatever proxy the environment names.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        ASSERT_TRUE(server.listen());
        exe = dir.filePath(QStringLiteral("brevant"));
        log = work.filePath(QStringLiteral("app.log"));
        qputenv("BREVANT_DUMMY_APP_LOG", log.toLocal8Bit());
        // The record keeps "http:", as the map application's own check may.
        const QByteArray location = server.url(QString::fromLatin1(path), QStringLiteral("http")).toEncoded();
        const QByteArray program = fileBytes(QStringLiteral(BREVANT_UPDATER_DUMMY_APP));
        oldExe = elftest::withAddedVersionNote(
            program, {{"InternalName", location}, {"FileDescription", "地図アプリ"}, {"FileVersion", "1.0"}});
        newExe = elftest::withAddedVersionNote(
            program, {{"InternalName", location}, {"FileDescription", "地図アプリ"}, {"FileVersion", "2.0"}});
        ASSERT_FALSE(oldExe.isEmpty());
        ASSERT_TRUE(put(exe, oldExe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(put(dir.filePath(QStringLiteral("data.txt")), "old data"));

        running.start(exe, {});
        ASSERT_TRUE(running.waitForStarted(testsupport::kPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !logLines().isEmpty(); }, testsupport::kPatienceMs));

        // Windows-made, like the real packages: no Unix modes.
        package = ziptest::build({{"brevant", newExe}, {"data.txt", "new data"}, {"sub/new.txt", "added"}});
        serve({package, 200, {{"Last-Modified", "Sat, 01 Mar 2025 00:05:00 GMT"}}});
    }
    void TearDown() override
    {
        updater::endProcessesByPath(exe, {1000, 1000, 10, {}});
        running.kill();
        running.waitForFinished();
        qunsetenv("BREVANT_DUMMY_APP_LOG");
        QNetworkProxyFactory::setUseSystemConfiguration(systemProxies);
    }

    void serve(const httpstest::Resource& resource) { server.resources[path] = resource; }

    QStringList logLines() const
    {
        return QString::fromUtf8(fileBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString started(qint64 pid) const { return QStringLiteral("started %1").arg(pid); }
    QString closed(qint64 pid) const { return QStringLiteral("closed %1").arg(pid); }

    struct Run {
        bool finished = false;
        QStringList messages;
        int terminated = 0;
    };
    // Opens the window on the main executable and presses the start button,
    // as the user does; the window builds its own network access.
    Run runUpdater(const std::function<void(TfrmAutoUpdateBrevant&)>& prepare = {},
                   const updater::InstallHooks& hooks = {})
    {
        messages.clear();
        Run run;
        TfrmAutoUpdateBrevant::Environment env;
        env.updaterFolder = dir.path();
        env.ownExecutable = QCoreApplication::applicationFilePath();
        env.terminate = [&run] { ++run.terminated; };
        env.terminateDelayMs = 0;
        env.endOptions = {3000, 2000, 10, {}};
        env.installHooks = hooks;
        env.today = QDate(2025, 3, 1);
        TfrmAutoUpdateBrevant form(exe, env);
        if (form.FormCreate()) {
            form.show();
            if (prepare)
                prepare(form);
            QTest::mouseClick(form.bbtnStart, Qt::LeftButton);
            run.finished = form.updateFinished();
            QTest::qWait(0); // lets the end-of-program timer fire
        }
        run.messages = messages.texts();
        return run;
    }

    // The process now running the main executable, once it has recorded its start.
    qint64 restartedAfter(qint64 previous)
    {
        qint64 pid = -1;
        const bool found = QTest::qWaitFor(
            [&] {
                const QList<qint64> pids = updater::findProcessesByPath(exe);
                pid = pids.size() == 1 && pids[0] != previous ? pids[0] : -1;
                return pid > 0 && logLines().contains(started(pid));
            },
            testsupport::kPatienceMs);
        return found ? pid : -1;
    }

    Snapshot newVersion() const
    {
        return {{QStringLiteral("brevant"), newExe},
                {QStringLiteral("data.txt"), "new data"},
                {QStringLiteral("sub/"), {}},
                {QStringLiteral("sub/new.txt"), "added"}};
    }
};

TEST_F(UpdateOverHttps, NewerPackageIsInstalledAndTheApplicationRestarted)
{
    const qint64 oldPid = running.processId();
    const Run run = runUpdater([](TfrmAutoUpdateBrevant& form) {
        // The record's "http:" was made https, and the server's date is shown.
        EXPECT_TRUE(form.editAutoupdateFileURL->text().startsWith(QStringLiteral("https://127.0.0.1:")));
        const QDateTime modified(QDate(2025, 3, 1), QTime(0, 5), Qt::UTC);
        EXPECT_TRUE(form.Memo1->toPlainText().contains(
            modified.toLocalTime().toString(QStringLiteral("yyyy年MM月dd日 hh時mm分"))));
        EXPECT_TRUE(form.Memo1->toPlainText().contains(QStringLiteral("ファイル名     : brevant.zip")));
    });
    ASSERT_TRUE(run.finished) << qPrintable(run.messages.join(QLatin1Char('|')));
    EXPECT_TRUE(run.messages.isEmpty());
    EXPECT_EQ(run.terminated, 1);
    EXPECT_EQ(snapshot(dir.path()), newVersion());
    EXPECT_TRUE(QFileInfo(exe).isExecutable());

    // The old version was asked to close, and the new one started from the same path.
    ASSERT_TRUE(hasEnded(running));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(logLines().contains(closed(oldPid)));
    const qint64 newPid = restartedAfter(oldPid);
    ASSERT_GT(newPid, 0) << qPrintable(logLines().join(QLatin1Char('|')));
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(newPid)), exe);
    EXPECT_EQ(server.requests, (QList<QByteArray>{"HEAD " + path, "HEAD " + path, "GET " + path}));

    // The same package again: the restarted copy is ended and started again,
    // and the folder holds the same files.
    const Run again = runUpdater();
    ASSERT_TRUE(again.finished) << qPrintable(again.messages.join(QLatin1Char('|')));
    EXPECT_EQ(snapshot(dir.path()), newVersion());
    EXPECT_TRUE(logLines().contains(closed(newPid)));
    EXPECT_GT(restartedAfter(newPid), 0);
}

TEST_F(UpdateOverHttps, FailedUpdatesLeaveTheOldVersionRunning)
{
    const qint64 pid = running.processId();
    struct Case {
        const char* what;
        httpstest::Resource resource;
        QString message; // contained in the one message shown
    };
    const Case cases[] = {
        {"broken zip", {package.left(package.size() - 30)}, QStringLiteral("ZIPファイル")},
        {"path traversal", {ziptest::build({{"data.txt", "x"}, {"../evil", "x"}, {"brevant", newExe}})},
         QStringLiteral("ZIPファイルに展開できない名前があります：../evil")},
        {"server gone midway", {package, 200, {}, package.size() / 2}, QStringLiteral("ダウンロードに失敗しました")},
        {"package removed", {"gone", 404}, QStringLiteral("指定したページまたはファイルが見つかりませんでした．")},
    };
    const httpstest::Resource good = server.resources[path];
    const Snapshot before = snapshot(dir.path());
    for (const Case& c : cases) {
        // The window showed the good package; what the start button fetches is bad.
        serve(good);
        const Run run = runUpdater([&](TfrmAutoUpdateBrevant&) { serve(c.resource); });
        EXPECT_FALSE(run.finished) << c.what;
        ASSERT_EQ(run.messages.size(), 1) << c.what;
        EXPECT_TRUE(run.messages[0].contains(c.message)) << c.what << ": " << qPrintable(run.messages[0]);
        EXPECT_EQ(snapshot(dir.path()), before) << c.what;
        EXPECT_EQ(running.state(), QProcess::Running) << c.what;
        EXPECT_EQ(logLines(), QStringList{started(pid)}) << c.what;
        EXPECT_EQ(run.terminated, 0) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path()).path() + QStringLiteral("/evil")));
}

TEST_F(UpdateOverHttps, WriteFaultWhileSwappingPutsTheOldVersionBack)
{
    const qint64 pid = running.processId();
    const Snapshot before = snapshot(dir.path());
    int moves = 0;
    updater::InstallHooks hooks;
    hooks.moveFile = [&](const QString& from, const QString& to) {
        // The first file is in place when the second cannot be written.
        return ++moves < 2 && QFile::rename(from, to);
    };
    const Run run = runUpdater({}, hooks);
    EXPECT_FALSE(run.finished);
    ASSERT_EQ(run.messages.size(), 1);
    EXPECT_TRUE(run.messages[0].contains(QStringLiteral("元のファイルに戻しました")));
    EXPECT_GE(moves, 2);
    EXPECT_EQ(snapshot(dir.path()), before);
    // It was ended (politely) before the swap; nothing new was started.
    EXPECT_TRUE(hasEnded(running));
    EXPECT_EQ(logLines(), (QStringList{started(pid), closed(pid)}));
    EXPECT_TRUE(updater::findProcessesByPath(exe).isEmpty());
}

TEST_F(UpdateOverHttps, BackupsAreDatedAndPrunedAndLeftoversDoNotBlock)
{
    const QString backups = dir.filePath(QStringLiteral("bk"));
    put(backups + QStringLiteral("/250227_01.zip"), "oldest");
    put(backups + QStringLiteral("/250228_01.zip"), "older");
    put(backups + QStringLiteral("/250301_01.zip"), "earlier today");
    // Left by a backup and an update that were interrupted.
    put(dir.filePath(QStringLiteral("$$$_process_bkup_/brevant")), "stale");
    put(dir.filePath(QStringLiteral("$$$_create.zip")), "stale");
    put(dir.filePath(QStringLiteral("$$$_renewer_stage_/data.txt")), "stale");
    put(dir.filePath(QStringLiteral("$$$_download.zip")), "stale");

    const Run run = runUpdater([](TfrmAutoUpdateBrevant& form) {
        form.ckBkup->setChecked(true);
        form.editBkupDirName->setText(QStringLiteral("bk"));
        form.ckSedaiFunction->setChecked(true);
        form.editSedaiFunctionCount->setText(QStringLiteral("2"));
    });
    ASSERT_TRUE(run.finished) << qPrintable(run.messages.join(QLatin1Char('|')));
    EXPECT_EQ(QDir(backups).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("250301_01.zip"), QStringLiteral("250301_02.zip")}));
    QTemporaryDir out;
    ASSERT_TRUE(updater::UnzipToFolder(backups + QStringLiteral("/250301_02.zip"), out.path()));
    EXPECT_EQ(snapshot(out.path()), (Snapshot{{QStringLiteral("brevant"), oldExe}}));

    Snapshot expected = newVersion();
    expected.insert(QStringLiteral("bk/"), {});
    expected.insert(QStringLiteral("bk/250301_01.zip"), "earlier today");
    expected.insert(QStringLiteral("bk/250301_02.zip"), fileBytes(backups + QStringLiteral("/250301_02.zip")));
    EXPECT_EQ(snapshot(dir.path()), expected);
}

TEST_F(UpdateOverHttps, UntrustedCertificateIsRefused)
{
    trust.reset();
    const Snapshot before = snapshot(dir.path());
    const Run run = runUpdater();
    EXPECT_FALSE(run.finished);
    // Said as a refused certificate, not as a missing file.
    EXPECT_TRUE(run.messages.value(0).startsWith(QStringLiteral("サーバーの証明書が信頼できないため、接続を拒否しました：")))
        << run.messages.value(0).toStdString();
    EXPECT_FALSE(run.messages.value(0).contains(QStringLiteral("見つかりませんでした")));
    EXPECT_GT(server.handshakesStarted, 0);
    EXPECT_TRUE(server.requests.isEmpty()); // nothing was sent over the refused connection
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(running.state(), QProcess::Running);
}

} // namespace
