#pragma once
// How long tests wait for what they start.

namespace testsupport {

// How long a test waits for what it started to become ready, answer or end (a
// helper program, a server, a child, a drawing): as long as ctest gives a
// whole test, so a busy machine makes a test slower but never fails it. A test
// of a time-out mechanism sets its own, generous, limit.
constexpr int kPatienceMs = 300000;
// How long a slow test waits for a second run of its own program (a child that
// runs many cases): within the time ctest gives a slow test.
constexpr int kWholeRunMs = 1100000;

} // namespace testsupport
