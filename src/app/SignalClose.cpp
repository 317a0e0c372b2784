/*
 * Turns SIGTERM and SIGINT into a plain call from the Qt event loop. The handler only writes a
 * byte to a socket pair; the notifier on the other end wakes readSignal, which calls m_onSignal
 * outside signal context. The descriptors are shared by the whole file, so they serve one object
 * at a time.
 */
#include "app/SignalClose.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    // Async-signal-safe; a full pipe only drops a repeat of the same request.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

} // namespace

TSignalClose::TSignalClose(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TSignalClose::readSignal);

    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

TSignalClose::~TSignalClose()
{
    // Default handling returns before the descriptors close, so a late signal does not write to a
    // closed one.
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    for (int& fd : g_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TSignalClose::readSignal()
{
    char buffer[16];
    bool any = false;
    // Reads until empty, so signals arriving together give one call.
    while (::read(g_fds[1], buffer, sizeof buffer) > 0)
        any = true;
    if (any && m_onSignal)
        m_onSignal();
}
