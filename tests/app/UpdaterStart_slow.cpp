// The status bar's double click on the notice of a newer package, on a private X
// server (Xvfb): a running updater is brought to the front instead of a second
// one being started over the same program folder; without one, the updater in
// the program folder is started with the quoted path of the program. Slow
// because the server takes about a second to start.
#include "app/AppTestSupport.h"
#include "app/MainFrm.h"
#include "app/MainStatusBar.h"
#include "support/Patience.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The caption of the updater's main window, as the updater sets it.
const QString kUpdaterCaption = QStringLiteral("自動バージョンアップ");

class UpdaterStart : public MainWindowFixture {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb not installed";
        m_display = testsupport::StartXvfb(m_server, QString());
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb did not start";
        for (const char* name : {"DISPLAY", "SSH_CONNECTION", "SSH_CLIENT", "XRDP_SESSION"})
            m_saved.append({name, qgetenv(name)});
        qputenv("DISPLAY", m_display);
        // A local session: the updater may be started.
        for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "XRDP_SESSION"})
            qunsetenv(name);
        m_conn = xcb_connect(m_display.constData(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(m_conn), 0);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;

        MainWindowFixture::SetUp();
        // A stand-in updater that notes each start and its arguments.
        m_marker = dir.filePath(QStringLiteral("updater-started.txt"));
        const QString updater = dir.filePath(QStringLiteral("_Renewer"));
        ASSERT_TRUE(testsupport::writeFile(updater, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n")
                                                        .arg(m_marker)
                                                        .toUtf8()));
        ASSERT_TRUE(QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        main->StatusBar1->setPanelText(0, QStringLiteral("[新]"));
        main->resize(800, 600);
        main->show();
    }

    void TearDown() override
    {
        if (main)
            MainWindowFixture::TearDown();
        if (m_conn)
            xcb_disconnect(m_conn);
        for (const auto& [name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> r(
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, uint16_t(std::strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // An unmapped top-level window with the updater's caption, as a running
    // updater that the user has minimised.
    xcb_window_t makeUpdaterWindow()
    {
        const xcb_window_t w = xcb_generate_id(m_conn);
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const QByteArray bytes = kUpdaterCaption.toUtf8();
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            uint32_t(bytes.size()), bytes.constData());
        sync();
        return w;
    }

    void sync()
    {
        Reply<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    bool isViewable(xcb_window_t w)
    {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    void doubleClickStatusBar()
    {
        QTest::mouseDClick(main->StatusBar1, Qt::LeftButton, {}, QPoint(10, main->StatusBar1->height() / 2));
    }

    // The lines the stand-in updater wrote, once it wrote `count` of them.
    QStringList startsOnceThereAre(int count)
    {
        QStringList lines;
        const QDeadlineTimer patience(testsupport::kPatienceMs);
        while (!patience.hasExpired()) {
            lines = QString::fromUtf8(testsupport::readFile(m_marker)).split(u'\n', Qt::SkipEmptyParts);
            if (lines.size() >= count)
                break;
            QThread::msleep(20);
        }
        return lines;
    }

    QProcess m_server;
    QByteArray m_display;
    QList<std::pair<const char*, QByteArray>> m_saved;
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    QString m_marker;
};

TEST_F(UpdaterStart, ARunningUpdaterComesToTheFrontAndNoSecondOneStarts)
{
    const xcb_window_t running = makeUpdaterWindow();
    ASSERT_FALSE(isViewable(running));
    doubleClickStatusBar();
    sync();
    EXPECT_TRUE(isViewable(running)) << "the running updater was not brought to the front";
    EXPECT_TRUE(messages.messages().isEmpty());

    // Once it has ended, the next double click starts the updater, with the
    // program's own path as its one argument; the first click started none.
    xcb_destroy_window(m_conn, running);
    sync();
    doubleClickStatusBar();
    const QStringList starts = startsOnceThereAre(1);
    EXPECT_EQ(starts, QStringList{QCoreApplication::applicationFilePath()});
}

} // namespace
