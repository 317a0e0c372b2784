#pragma once
// Routines a test runs in a new copy of its own test program. Unlike a fork of
// the running test, the new process holds no other thread of the test (timers,
// worker pools, a lookup thread): a lock another thread held at the moment of
// a fork can never stall it.
//
// A routine is registered by name at namespace scope:
//     const bool registered = testsupport::registerChild("name", &routine);
// and started with runChild("name", {arguments}); the test main runs it in the
// new process in place of the tests (after the offscreen QApplication exists)
// and ends the process with its return value.

#include "support/Patience.h"

#include <QString>
#include <QStringList>

namespace testsupport {

using ChildRoutine = int (*)(const QStringList& arguments);

bool registerChild(const char* name, ChildRoutine routine);

struct ChildStatus {
    bool started = false;
    bool timedOut = false; // killed by runChild after the time given
    bool exited = false;   // ended by itself, with exitCode
    int exitCode = 0;
    int signal = 0;        // the signal that ended it, 0 when it exited
};

// Starts this test program anew running only the named routine, and waits for
// it at most timeoutMs (then kills it).
ChildStatus runChild(const char* name, const QStringList& arguments, int timeoutMs = kPatienceMs);

// For the test main: when this process was started by runChild, runs its
// routine and returns its result; otherwise returns -1.
int runChildIfAsked(int argc, char** argv);

} // namespace testsupport
