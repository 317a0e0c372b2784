// A stand-in for the map application in the updater tests. It records that it
// started and waits to be asked to close with SIGTERM, as the map application
// is, and records that too, so a test can tell a polite close from a kill.
// Records go to the file named by BREVANT_DUMMY_APP_LOG: the updater restarts
// it without arguments, and its own folder is the one under test. It ends by
// itself after a while, so a test gone wrong leaves nothing running for long.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void record(const char* what)
{
    const char* log = std::getenv("BREVANT_DUMMY_APP_LOG");
    if (!log || !*log)
        return;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %ld\n", what, static_cast<long>(::getpid()));
        std::fclose(f);
    }
}

} // namespace

int main()
{
    // Blocked before "started" is written, so a SIGTERM sent after it is never lost.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    record("started");
    const timespec limit{20, 0};
    if (sigtimedwait(&term, nullptr, &limit) == SIGTERM)
        record("closed");
    return 0;
}
