#pragma once
// What the IPC tests share: a private runtime folder per test, a fresh service
// name per test, and ways to run a blocking client off the UI thread while the
// UI thread keeps serving.

#include "platform/ipc/IpcEndpoint.h"
#include "platform/ipc/IpcServer.h"
#include "support/Patience.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <future>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ipctest {

class IpcFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        static int counter = 0;
        m_service = QStringLiteral("ipctest%1x%2").arg(::getpid()).arg(++counter);
    }

    void TearDown() override
    {
        if (m_hadRuntime)
            qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    // Runs f on a worker thread and serves events here until it is done.
    template <class F>
    static auto offThread(F f, int capMs = testsupport::kPatienceMs)
    {
        auto future = std::async(std::launch::async, std::move(f));
        QElapsedTimer clock;
        clock.start();
        bool said = false;
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (clock.elapsed() > capMs && !said) {
                ADD_FAILURE() << "client did not finish in time";
                said = true;
            }
        }
        return future.get();
    }

    static void serveFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    static bool serveUntil(const std::function<bool()>& done, int capMs = testsupport::kPatienceMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > capMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Sends raw bytes on a fresh connection (off the UI thread) and returns all
    // the server wrote until it closed. `expected` is the reply the test waits
    // for: one that ends in "<open>" is read until its bytes have come and then
    // for a short while more, and "<open>" is added when the server neither
    // wrote nor closed in that while. So a slow server only makes the wait longer.
    QByteArray rawExchange(const QByteArray& bytes, const QByteArray& expected) const
    {
        const QByteArray path = QFile::encodeName(platform::ipc::socketPath(m_service));
        const QByteArray open = QByteArrayLiteral("<open>");
        const qsizetype awaited = expected.endsWith(open) ? expected.size() - open.size() : -1;
        return offThread([path, bytes, awaited] { return rawExchangeBlocking(path, bytes, awaited); });
    }

    // awaited < 0: read until the server closes. Otherwise read until that many
    // bytes have come, then until 100 ms pass without a byte or a close.
    static QByteArray rawExchangeBlocking(const QByteArray& path, const QByteArray& bytes, qsizetype awaited)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return QByteArrayLiteral("<no connection>");
        }
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += n;
        }
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const bool waiting = awaited < 0 || reply.size() < awaited;
            const int left = waiting ? testsupport::kPatienceMs - int(clock.elapsed()) : 100;
            if (left <= 0 || ::poll(&p, 1, left) <= 0) {
                reply.append("<open>");
                break;
            }
            char chunk[512];
            const ssize_t n = ::recv(fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                break; // closed by the server
            reply.append(chunk, n);
        }
        ::close(fd);
        return reply;
    }

    QTemporaryDir m_runtime;
    QByteArray m_savedRuntime;
    bool m_hadRuntime = false;
    QString m_service;
};

} // namespace ipctest
