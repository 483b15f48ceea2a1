#pragma once

namespace velt::test {

// Fails the test run when any signal is emitted while the calling thread
// holds a frame lock: the transmit tick would wait for whatever its
// receivers do (a modal box, a disk). Installed by VELT_TEST_MAIN and by the
// suites with a main of their own; each emission is named as it happens, and
// the run's exit status counts them.
void watchFrameLock();
int frameLockViolations();

// A suite's exit status: failed tests and violations together, at most 127
// (as QtTest caps its own), so no count wraps to a passing 0.
int exitStatus(int failedTests, int violations);

// While one lives, emissions under the frame lock are counted by it instead
// of failing the run: for a test of the watch itself.
class ExpectFrameLockSignals {
public:
    ExpectFrameLockSignals();
    ~ExpectFrameLockSignals();
    ExpectFrameLockSignals(const ExpectFrameLockSignals&) = delete;
    ExpectFrameLockSignals& operator=(const ExpectFrameLockSignals&) = delete;

    int count() const;
};

} // namespace velt::test
