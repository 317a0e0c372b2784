/*
 * Starts the running test program again as a child process and, in that child, finds the routine
 * to run. Parent and child agree on a command line: the program, a flag, the routine's name, then
 * its arguments. The table of routines is not passed over; the child fills its own through the
 * same registrations at start-up.
 */
#include "support/TestChild.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace testsupport {
namespace {

constexpr const char* kChildFlag = "--brevant-test-child";

std::map<std::string, ChildRoutine>& routines()
{
    // Built on first use, because registrations in other source files may run before this file's
    // own globals exist.
    static std::map<std::string, ChildRoutine> table;
    return table;
}

} // namespace

bool registerChild(const char* name, ChildRoutine routine)
{
    // A second registration under the same name replaces the first.
    routines()[name] = routine;
    return true;
}

ChildStatus runChild(const char* name, const QStringList& arguments, int timeoutMs)
{
    ChildStatus result;
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    std::vector<QByteArray> words{program, kChildFlag, name};
    for (const QString& a : arguments)
        words.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    // The pointers lead into words, which must not change from here until the spawn.
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0)
        return result;
    result.started = true;
    int status = 0;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        // An interrupted wait is tried again; after another error only started is set in the
        // result.
        if (done < 0 && errno != EINTR)
            return result;
        if (timer.elapsed() > timeoutMs) {
            kill(pid, SIGKILL);
            // Collects the killed child so that no zombie stays behind; its status is dropped, so
            // signal remains 0 on a timeout.
            waitpid(pid, &status, 0);
            result.timedOut = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

int runChildIfAsked(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], kChildFlag) != 0)
        return -1;
    const auto found = routines().find(argv[2]);
    if (found == routines().end()) {
        std::fprintf(stderr, "no test child routine named %s\n", argv[2]);
        return 125;
    }
    QStringList arguments;
    for (int i = 3; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // A routine should return 0 or more: the test main takes a negative result as a sign to run
    // the tests.
    return found->second(arguments);
}

} // namespace testsupport
