#pragma once

namespace velt::test {

// Fails the test run when any signal is emitted while the calling thread
// holds a frame lock: the transmit tick would wait for whatever its
// receivers do (a modal box, a disk). Installed by VELT_TEST_MAIN; each
// emission is named as it happens, and the run's exit code counts them.
void watchFrameLock();
int frameLockViolations();

} // namespace velt::test
