#pragma once

#include <QtTest>

#include "support/framelockwatch.h"
#include "support/tempenvironment.h"

// Like QTEST_MAIN, but every test executable first gets its own XDG
// folders (see TempEnvironment), which outlive the application object, and
// fails when a signal was emitted under the frame lock (see watchFrameLock).
#define VELT_TEST_MAIN(TestObject)                                                                           \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        velt::test::TempEnvironment veltTempEnvironment;                                                     \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        QTEST_MAIN_SETUP()                                                                                   \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        velt::test::watchFrameLock();                                                                        \
        const int veltFailures = QTest::qExec(&tc, argc, argv);                                              \
        return velt::test::exitStatus(veltFailures, velt::test::frameLockViolations());                      \
    }
