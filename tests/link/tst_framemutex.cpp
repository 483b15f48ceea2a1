// The frame lock's promise: nothing handed to later() runs while the lock is
// held (on the owner's thread it runs right after the outermost release, in
// the same call; from another thread it is posted to the owner's loop), and
// the test suites' watch fails a run that emits a signal under it.

#include "support/testmain.h"

#include "link/framemutex.h"

#include <QThread>

#include <limits>
#include <mutex>

using quorvex::FrameMutex;

namespace {

// What a piece of deferred work saw when it ran.
struct Seen {
    bool ran = false;
    bool underLock = true;
    QThread* thread = nullptr;
};

std::function<void()> record(Seen& seen)
{
    return [&seen] {
        seen.ran = true;
        seen.underLock = FrameMutex::heldByThisThread();
        seen.thread = QThread::currentThread();
    };
}

class Emitter : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void happened();
};

} // namespace

class TestFrameMutex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void laterWaitsForTheOutermostRelease_data()
    {
        QTest::addColumn<int>("holds");
        QTest::newRow("no hold") << 0;
        QTest::newRow("one hold") << 1;
        QTest::newRow("nested holds") << 3;
    }

    void laterWaitsForTheOutermostRelease()
    {
        QFETCH(int, holds);
        FrameMutex mutex;
        Seen seen;
        for (int i = 0; i < holds; ++i)
            mutex.lock();
        mutex.later(record(seen));
        QCOMPARE(seen.ran, holds == 0);
        for (int i = holds; i > 1; --i) {
            mutex.unlock();
            QVERIFY2(!seen.ran, "ran before the outermost release");
        }
        if (holds > 0)
            mutex.unlock();
        // In the call that released, with nothing held any more.
        QVERIFY(seen.ran);
        QVERIFY(!seen.underLock);
        QCOMPARE(seen.thread, QThread::currentThread());
    }

    // The tick's thread holds the lock: what it defers runs on the owner's
    // thread, from its event loop, not under the tick's hold.
    void laterFromAnotherThreadIsPosted()
    {
        FrameMutex mutex;
        Seen seen;
        QThread* tick = QThread::create([&] {
            const std::lock_guard<FrameMutex> hold(mutex);
            mutex.later(record(seen));
        });
        tick->start();
        QVERIFY(tick->wait(5000));
        delete tick;
        QVERIFY(!seen.ran);
        QTRY_VERIFY(seen.ran);
        QVERIFY(!seen.underLock);
        QCOMPARE(seen.thread, QThread::currentThread());
    }

    // The watch every suite runs under: a signal under the lock is counted
    // (here by the expecting scope, else as a failure of the run), one after
    // the release is not.
    void watchSeesASignalUnderTheLock()
    {
        FrameMutex mutex;
        Emitter emitter;
        const int before = velt::test::frameLockViolations();
        velt::test::ExpectFrameLockSignals expect;
        {
            const std::lock_guard<FrameMutex> hold(mutex);
            Q_EMIT emitter.happened();
            mutex.later([&emitter] { Q_EMIT emitter.happened(); });
        }
        Q_EMIT emitter.happened();
        QCOMPARE(expect.count(), 1);
        QCOMPARE(velt::test::frameLockViolations(), before);
    }

    void exitStatusNeverWrapsToPassing_data()
    {
        QTest::addColumn<int>("failedTests");
        QTest::addColumn<int>("violations");
        QTest::addColumn<int>("status");
        QTest::newRow("clean") << 0 << 0 << 0;
        QTest::newRow("one failure") << 1 << 0 << 1;
        QTest::newRow("one violation") << 0 << 1 << 1;
        QTest::newRow("both") << 2 << 3 << 5;
        QTest::newRow("256 violations") << 0 << 256 << 127;
        QTest::newRow("255 and 1") << 255 << 1 << 127;
        QTest::newRow("very many") << 0 << std::numeric_limits<int>::max() << 127;
    }

    void exitStatusNeverWrapsToPassing()
    {
        QFETCH(int, failedTests);
        QFETCH(int, violations);
        QFETCH(int, status);
        QCOMPARE(velt::test::exitStatus(failedTests, violations), status);
    }
};

VELT_TEST_MAIN(TestFrameMutex)
#include "tst_framemutex.moc"
