#pragma once

#include <QtTest>

#include "support/tempenvironment.h"

// Like QTEST_MAIN, but every test executable first gets its own XDG
// folders (see TempEnvironment), which outlive the application object.
#define VELT_TEST_MAIN(TestObject)                                                                           \
    int main(int argc, char* argv[])                                                                         \
    {                                                                                                        \
        velt::test::TempEnvironment veltTempEnvironment;                                                     \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                   \
        QTEST_MAIN_SETUP()                                                                                   \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
