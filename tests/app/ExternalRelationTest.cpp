// The external relation as a decision table over temporary folders, with a fake
// shell and launcher and a real socket peer for the command-socket modes.
#include "app/AppTestSupport.h"
#include "app/CurrentShape.h"
#include "app/ExternalRelation.h"
#include "app/MainFrm.h"
#include "app/ViewWindows.h"

#include "kernel/GisLayerPixel.h"
#include "kernel/GisLayerVector.h"
#include "kernel/GisShape.h"
#include "kernel/widgets/GisViewerWnd.h"
#include "support/ViewerTestDriver.h"
#include "platform/dialogs/MessageFake.h"
#include "platform/ipc/IpcServer.h"
#include "platform/widgets/TRadioGroup.h"
#include "shared/SettingsFrm.h"
#include "shared/brevant_header.h"
#include "shared/core/vrlib.h"
#include "shared/env.h"
#include "support/Patience.h"
#include "views/ExtraView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QThread>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes a small file for the cases that only need it to exist. The folder must be there already,
// as opening a file does not create one. The content is on disk when the function returns, because
// QFile closes itself.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// What the fake ports were asked to do, in the order of the calls. A posted text is stored as
// service, topic and text joined by a bar, so one string comparison covers all three.
struct Recorded {
    QStringList opened;
    QList<QStringList> started; // application, arguments..., title
    QStringList posted;
};

// Replaces the three ways out of the program with recorders, so nothing is really opened, started
// or sent unless a test puts the real ports back. The ports are shared by the whole process, so
// the previous ones are kept and restored in TearDown.
struct RelationFixture : ::testing::Test {
    QTemporaryDir dir;
    platform::ScopedMessageFake messages;
    Recorded rec;
    TExternalRelationPorts previous;

    void SetUp() override
    {
        // The order is opening a file, starting an application, posting a text. The first and the
        // last report success, so the tests with these fakes never follow the path of a failed
        // call.
        previous = SetExternalRelationPorts({
            [this](const QString& f) {
                rec.opened << f;
                return true;
            },
            [this](const QString& app, const QStringList& args, const QString& title) {
                rec.started << (QStringList{app} + args + QStringList{title});
            },
            [this](const QString& service, const QString& topic, const QString& text) {
                rec.posted << service + u'|' + topic + u'|' + text;
                return true;
            },
        });
    }
    void TearDown() override { SetExternalRelationPorts(previous); }
    QString path(const QString& name) const { return dir.filePath(name); }
};

TEST_F(RelationFixture, ResolutionDecisionTable)
{
    QDir(dir.path()).mkpath("data/sub");
    QDir(dir.path()).mkpath("proj/rel");
    touch(path("app"));
    touch(path("data/photo.jpg"));
    touch(path("proj/rel/photo.jpg"));
    touch(path("proj/p.ttkgp"));
    using K = TRelationStep::Kind;
    // One case: whether the application exists, which kind of data folder is set, the value, the
    // extension, and what has to come out.
    struct Row {
        bool app;
        const char* folder; // "data" (exists), "rel" (relative to the project), "none"
        QString value;
        const char* ext;
        K kind;
        QString fileOrText; // expected file, or the start of the message
    };
    const QString direct = path("data/photo.jpg");
    // One row followed through: with the folder "rel", the project file proj/p.ttkgp makes it
    // proj/rel, and "photo" with ".jpg" gives proj/rel/photo.jpg. The extension may be written
    // with or without its dot, and a value that already has one is found with the extension left
    // empty.
    const Row rows[] = {
        // No application: the value itself, else the data folder, else the project folder.
        {false, "data", direct, "jpg", K::OpenFile, direct},
        {false, "data", "photo", "jpg", K::OpenFile, path("data/photo.jpg")},
        {false, "data", "photo", ".jpg", K::OpenFile, path("data/photo.jpg")},
        {false, "data", "photo.jpg", "", K::OpenFile, path("data/photo.jpg")},
        {false, "data", "sub", "jpg", K::Warning, "ファイル名sub"},
        {false, "data", "nothing", "jpg", K::Warning, "ファイル名nothingは開くことができません"},
        {false, "rel", "photo", "jpg", K::OpenFile, path("proj/rel/photo.jpg")},
        {false, "rel", "photo", ".jpg", K::OpenFile, path("proj/rel/photo.jpg")},
        {false, "rel", "nothing", "jpg", K::Warning, "起動ファイル名nothingがみつかりません"},
        {false, "none", "nothing", "jpg", K::Warning, "起動ファイル名nothing"},
        // An application and a data folder: a folder of that name does nothing.
        {true, "data", "photo", "jpg", K::StartApplication, path("data/photo.jpg")},
        {true, "data", "photo", ".jpg", K::StartApplication, path("data/photo.jpg")},
        {true, "data", "sub", "jpg", K::Nothing, ""},
        {true, "data", "nothing", "jpg", K::Information, "「" + path("data/nothing.jpg") + "」\rはありませんでした"},
        // An application without its data folder.
        {true, "none", path("data/sub"), "jpg", K::Nothing, ""},
        {true, "none", "photo", "jpg", K::Warning, "外部アプリが読み取るデータフォルダがみつかりません"},
        // Empty values are refused first.
        {true, "data", "", "jpg", K::Warning, "外部アプリにデータを送る設定をされていますが"},
    };
    for (const Row& r : rows) {
        TExternalRelationSettings s;
        // A missing application or folder is given as a path that does not exist, not as an empty
        // setting, so the rows test the look on the disk.
        s.application = r.app ? path("app") : path("noapp");
        s.dataFolder = QString(r.folder) == "data" ? path("data") : QString(r.folder) == "rel" ? QString("rel") : path("missing");
        s.extension = r.ext;
        s.projectFile = path("proj/p.ttkgp");
        // Resolving only decides on a step and carries nothing out, so the whole table runs
        // without touching the ports.
        const TRelationStep step = ResolveExternalRelation(s, r.value);
        const std::string where = (r.app ? "app " : "noapp ") + std::string(r.folder) + " " + r.value.toStdString() + " " + r.ext;
        // The kinds are compared as integers so that a failure prints readable values, together
        // with the row's own label.
        EXPECT_EQ(int(step.kind), int(r.kind)) << where;
        // Paths are cleaned on both sides, since a joined path may be spelt differently and still
        // name the same file. For messages only the beginning is compared, and for a step that
        // does nothing the kind alone counts.
        if (r.kind == K::OpenFile || r.kind == K::StartApplication)
            EXPECT_EQ(QDir::cleanPath(step.file), QDir::cleanPath(r.fileOrText)) << where;
        else if (r.kind != K::Nothing)
            EXPECT_TRUE(step.text.startsWith(r.fileOrText)) << where << " got " << step.text.toStdString();
    }
}

TEST_F(RelationFixture, SendingOpensThroughTheShellOrStartsTheApplicationWithOneArgument)
{
    QDir(dir.path()).mkpath("data folder");
    touch(path("app"));
    touch(path("data folder/a b.jpg"));
    TExternalRelationSettings s;
    s.dataFolder = path("data folder");
    s.extension = "jpg";
    s.application = path("noapp");
    // The application path does not exist, so the file goes to the shell. Once the path exists,
    // the same call starts the application instead.
    SendToExternalApp(s, "a b");
    EXPECT_EQ(rec.opened, QStringList{path("data folder/a b.jpg")});
    s.application = path("app");
    SendToExternalApp(s, "a b");
    ASSERT_EQ(rec.started.size(), 1);
    // The file name with blanks stays one argument; the value is the window title.
    EXPECT_EQ(rec.started.first(), (QStringList{path("app"), path("data folder/a b.jpg"), "a b"}));

    // The built-in viewer belongs to the extra view, which is not in this build.
    s.application = path("noapp");
    s.openWithoutApp = 1;
    messages.clear();
    SendToExternalApp(s, "a b");
    // Still the one file from the first call: asking for the built-in viewer must not fall back to
    // the shell, and the user gets a message instead.
    EXPECT_EQ(rec.opened.size(), 1);
    EXPECT_FALSE(messages.texts().isEmpty());

    RunExternalAppWithParam(s, "v"); // no application: nothing
    EXPECT_EQ(rec.started.size(), 1);
    s.application = path("app");
    // This route does not look in the data folder. The value itself is the argument, and the
    // window title is a fixed text instead of the value.
    RunExternalAppWithParam(s, "v");
    EXPECT_EQ(rec.started.last(), (QStringList{path("app"), "v", "写真を表示するアプリ"}));
}

TEST_F(RelationFixture, BuiltInViewerOpensThePictureOfTheDataFolderInTheExtraView)
{
    // No application, the built-in viewer, a value without its extension: the
    // picture of the data folder opens as a raster layer of the extra view.
    QDir(dir.path()).mkpath("photos");
    // A real image is needed here, because the view has to load it as a raster layer; the one-byte
    // files of the other tests would not do.
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path("photos/P0001.jpg"), "JPG"));
    // This creates the extra view, which the test before does without. That is the only reason why
    // the same setting now shows a picture and no message.
    InstallViewWindows(nullptr);
    ASSERT_TRUE(frmExtraView);
    TfrmExtraView& view = *frmExtraView;
    TExternalRelationSettings s;
    s.application = path("noapp");
    s.dataFolder = path("photos");
    s.extension = "jpg";
    s.openWithoutApp = 1;
    SendToExternalApp(s, "P0001");
    EXPECT_TRUE(rec.opened.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();
    ASSERT_EQ(view.GISExtra->Items().size(), 1);
    EXPECT_TRUE(dynamic_cast<TGIS_LayerPixel*>(view.GISExtra->Items().first()));
    EXPECT_TRUE(view.isVisible());
    // The test deletes the window itself, as the fixture's TearDown only restores the ports.
    delete frmExtraView.data();
}

TEST_F(RelationFixture, WidthConversionsBeforeTheSearch)
{
    QDir(dir.path()).mkpath("data");
    touch(path("data/ABC12.jpg"));
    // The half-width and the full-width spelling both exist as files, so a conversion that is left
    // out or runs the wrong way opens the other file and is noticed.
    touch(path("data/ｶﾞｲﾄﾞ.jpg"));
    touch(path("data/ガイド.jpg"));
    TExternalRelationSettings s;
    s.application = path("noapp");
    s.dataFolder = path("data");
    s.extension = ".jpg";
    struct Row {
        int mode;
        QString value;
        QString file;
    };
    // Mode 0 leaves the value alone, mode 1 makes it half width and mode 2 full width. With mode 1
    // the value ガイド is looked up as ｶﾞｲﾄﾞ.jpg.
    const Row rows[] = {
        {1, "ＡＢＣ１２", "ABC12.jpg"},
        {0, "ABC12", "ABC12.jpg"},
        {1, "ガイド", "ｶﾞｲﾄﾞ.jpg"},
        {2, "ｶﾞｲﾄﾞ", "ガイド.jpg"},
    };
    for (const Row& r : rows) {
        rec.opened.clear();
        s.mode = r.mode;
        SendToExternalApp(s, r.value);
        EXPECT_EQ(rec.opened, QStringList{path("data/" + r.file)}) << r.mode << " " << r.value.toStdString();
    }
    // The blank is converted as well, to the full-width space. In the other direction one
    // character can become two, as the voicing mark stands on its own in half width, so the length
    // may change.
    EXPECT_EQ(ToFullWidth("A1 "), QStringLiteral("Ａ１　"));
    EXPECT_EQ(ToHalfWidth("ガ"), QStringLiteral("ｶﾞ"));
}

TEST_F(RelationFixture, ScriptsNamedByAValueNeverRun)
{
    // The real shell port: a script or a desktop entry is refused, not run.
    SetExternalRelationPorts({});
    // Both files would create this marker if they were run, so its absence at the end covers the
    // two at once.
    const QString marker = path("ran");
    touch(path("evil.sh"), "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    // The script is made executable, so the refusal cannot come from a missing permission.
    QFile::setPermissions(path("evil.sh"), QFile::permissions(path("evil.sh")) | QFileDevice::ExeOwner);
    touch(path("evil.desktop"), "[Desktop Entry]\nType=Application\nExec=touch " + marker.toUtf8() + "\n");
    TExternalRelationSettings s;
    s.application = path("noapp");
    s.dataFolder = dir.path();
    for (const char* value : {"evil.sh", "evil.desktop"}) {
        messages.clear();
        SendToExternalApp(s, value);
        // Exactly one message is expected for each value: the general error that opening failed.
        ASSERT_EQ(messages.messages().size(), 1) << value;
        EXPECT_EQ(messages.messages().first().kind, platform::MsgKind::Error);
        EXPECT_EQ(messages.messages().first().title, QStringLiteral("エラー"));
        EXPECT_EQ(messages.messages().first().text, QStringLiteral("起動または開くのを失敗しました"));
    }
    EXPECT_FALSE(QFile::exists(marker));
}

// Adds a real main window with one point whose FILE field holds "p1" and which is the current
// shape, the starting point of every quick relation.
struct QuickFixture : RelationFixture {
    std::unique_ptr<TfrmMain> main;
    void SetUp() override
    {
        RelationFixture::SetUp();
        // The program folder and fresh settings must be in place before the main window is built,
        // so that it starts from the temporary folder and not from what an earlier test left
        // behind.
        UseTestProgramFolder(dir.path());
        brevant_setting = Tbrevant_setting{};
        main = std::make_unique<TfrmMain>();
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName("photos");
        layer->AddField("FILE", TGIS_FieldType::String, 40, 0);
        TGIS_Shape* s = layer->CreateShape(TGIS_ShapeType::Point);
        s->AddPart();
        s->AddPoint(TGIS_Point(1, 1));
        s->SetField("FILE", "p1");
        // The shape is fetched again from the layer that the viewer now holds, by its UID, before
        // it becomes the current one.
        TGIS_Shape* added = static_cast<TGIS_LayerVector*>(main->GIS->Add(std::move(layer)))->GetShape(s->Uid());
        SetCurrentShape(*added);
    }
    void TearDown() override
    {
        // The window goes first, while its settings are still valid; only then are the settings
        // and the folder override reset and the ports restored.
        main.reset();
        brevant_setting = Tbrevant_setting{};
        SetEnvLocationOverride(std::nullopt);
        RelationFixture::TearDown();
    }
};

TEST_F(QuickFixture, CommandSocketModesSendTheirTextsAndRefuseAt)
{
    TExternalRelationSettings s;
    s.quickField = "FILE";
    s.ddeService = "peer";
    s.ddeTopic = "SYSTEM";
    s.ddeCommand = "OPEN";
    s.dataFolder = "C:/photos";
    const QString uid = QString::number(GetCurrentShape()->Uid());
    struct Row {
        int mode;
        QString text;
    };
    // Mode 3 sends the command and the value, mode 5 adds the data folder, and mode 6 sends layer
    // name and UID without the command. The text builder is checked against the same string, so it
    // cannot drift from what is really posted.
    for (const Row& r : {Row{3, "OPEN@p1"}, Row{5, "OPEN@p1@C:/photos"}, Row{6, "photos@" + uid}}) {
        rec.posted.clear();
        s.mode = r.mode;
        QuickRelation(s);
        EXPECT_EQ(rec.posted, QStringList{"peer|SYSTEM|" + r.text}) << r.mode;
        EXPECT_EQ(QuickRelationMacroText(s, "p1", "photos", uid), r.text);
    }
    // A value that would add a field is not sent.
    GetCurrentShape()->SetField("FILE", "p1@EXTRA");
    // The @ separates the fields. In mode 3 the value "p1@EXTRA" would give OPEN@p1@EXTRA, which
    // reads like the three fields of mode 5, so nothing is posted and the user is told.
    for (int mode : {3, 5}) {
        rec.posted.clear();
        messages.clear();
        s.mode = mode;
        QuickRelation(s);
        EXPECT_TRUE(rec.posted.isEmpty()) << mode;
        EXPECT_EQ(messages.texts(), QStringList{kRelationSendFailedMessage}) << mode;
    }
    // Mode 6 sends the layer and UID even when the field is empty.
    GetCurrentShape()->SetField("FILE", "");
    rec.posted.clear();
    s.mode = 6;
    QuickRelation(s);
    EXPECT_EQ(rec.posted.size(), 1);
    // An unknown field: the one warning.
    s.quickField = "NOPE";
    messages.clear();
    QuickRelation(s);
    EXPECT_EQ(messages.texts(), QStringList{"指定されているフィールドでデータ取得ができませんでした"});
}

TEST_F(QuickFixture, RealPeerReceivesThePostedText)
{
    SetExternalRelationPorts({}); // the real client
    // The peer serves from its own thread, as another program would.
    QThread thread;
    thread.start();
    // The process number in the name keeps test processes running side by side from reaching each
    // other's server. The object has no parent, which moveToThread requires.
    auto* server = new platform::ipc::IpcServer(QStringLiteral("peerapp%1").arg(QCoreApplication::applicationPid()),
                                                {QStringLiteral("SYSTEM")});
    const QString service = server->service();
    server->moveToThread(&thread);
    QMutex mutex;
    QStringList got;
    bool listening = false;
    // The call runs in the server's thread and waits for it to finish. That is why the lambda may
    // use local variables by reference and why the flag can be read afterwards without the mutex.
    QMetaObject::invokeMethod(
        server,
        [&] {
            QObject::connect(server, &platform::ipc::IpcServer::executeRequested, server,
                             [&](const QString&, const QString& text) {
                                 // The handler runs in the server's thread while the test reads
                                 // the list from its own, so both sides take the mutex.
                                 QMutexLocker lock(&mutex);
                                 got << text;
                             });
            listening = server->listen() == platform::ipc::IpcServer::ListenResult::Listening;
        },
        Qt::BlockingQueuedConnection);
    ASSERT_TRUE(listening);
    TExternalRelationSettings s;
    s.quickField = "FILE";
    s.ddeService = service;
    s.ddeTopic = "SYSTEM";
    s.ddeCommand = "SHOW";
    s.mode = 3;
    QuickRelation(s);
    QStringList seen;
    const QDeadlineTimer patience(testsupport::kPatienceMs);
    // The text arrives at some later moment, so the test looks every 10 ms until it is there or
    // the time runs out. The lock is taken after the sleep and released at the end of each round,
    // so the server is not held up meanwhile.
    while (seen.isEmpty() && !patience.hasExpired()) {
        QThread::msleep(10);
        QMutexLocker lock(&mutex);
        seen = got;
    }
    EXPECT_EQ(seen, QStringList{"SHOW@p1"});
    EXPECT_TRUE(messages.texts().isEmpty());
    // The server is deleted in its own thread while that thread still handles events. After that
    // no handler can touch the list or the mutex, and the thread may be stopped and waited for
    // before its object is destroyed.
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

TEST_F(QuickFixture, DoubleClickOnTheMapRunsTheQuickRelationWhenSoSet)
{
    // The relation is set through the controls of the settings window here, not through a settings
    // structure; the third option of the conversion group stands for mode 3.
    TfrmSettings settings;
    settings.editQuickRelationFieldName->setText("FILE");
    settings.radiogrpSendDataConvert->setItemIndex(3);
    settings.editDDEAppname->setText("peer");
    settings.editDDETopic->setText("SYSTEM");
    settings.editDDECommand->setText("OPEN");
    ViewerTestDriver driver(*main->GIS);
    driver.SetOnePixelPerUnit();
    // The same double click is made twice. With choice 0 nothing may be posted, and with choice 2
    // the current shape's value goes out, which shows that the choice is read at each double
    // click.
    settings.radiogrpDoubleClickGISWindow->setItemIndex(0);
    driver.DoubleClick(TGIS_Point(1, 1));
    EXPECT_TRUE(rec.posted.isEmpty());
    settings.radiogrpDoubleClickGISWindow->setItemIndex(2);
    driver.DoubleClick(TGIS_Point(1, 1));
    EXPECT_EQ(rec.posted, QStringList{"peer|SYSTEM|OPEN@p1"});
}

} // namespace
