#include "support/framelockwatch.h"

#include "link/framemutex.h"

#include <QAtomicInt>
#include <QMetaMethod>
#include <QObject>
#include <QtGlobal>

#include <cstdio>

// Qt's hook into every signal emission, as its own test library uses it
// (declared in a private header of Qt Core, exported from the library).
struct QSignalSpyCallbackSet {
    typedef void (*BeginCallback)(QObject* caller, int signal_or_method_index, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signal_or_method_index);
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
void Q_CORE_EXPORT qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace velt::test {

namespace {

QAtomicInt violations;
QAtomicInt expected;
QAtomicInt expecting;

// The signal's name from its index among the signals of the class chain.
QByteArray signalName(const QObject* sender, int signalIndex)
{
    const QMetaObject* meta = sender->metaObject();
    int seen = 0;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        if (seen++ == signalIndex)
            return QByteArray(meta->className()) + "::" + method.methodSignature();
    }
    return QByteArray(meta->className()) + "::<signal " + QByteArray::number(signalIndex) + ">";
}

void onSignal(QObject* sender, int signalIndex, void**)
{
    if (!quorvex::FrameMutex::heldByThisThread())
        return;
    if (expecting.loadAcquire() > 0) {
        expected.fetchAndAddOrdered(1);
        return;
    }
    violations.fetchAndAddOrdered(1);
    // Not through Qt's message handler: that may emit on its own.
    std::fprintf(stderr, "FAIL! signal emitted under the frame lock: %s\n",
        signalName(sender, signalIndex).constData());
    std::fflush(stderr);
}

QSignalSpyCallbackSet callbacks {onSignal, nullptr, nullptr, nullptr};

} // namespace

void watchFrameLock()
{
    qt_register_signal_spy_callbacks(&callbacks);
}

int frameLockViolations()
{
    return violations.loadAcquire();
}

int exitStatus(int failedTests, int violations)
{
    constexpr int kMostReported = 127;
    const long long total =
        (long long)(failedTests > 0 ? failedTests : 0) + (violations > 0 ? violations : 0);
    return total > kMostReported ? kMostReported : int(total);
}

ExpectFrameLockSignals::ExpectFrameLockSignals()
{
    expected.storeRelease(0);
    expecting.fetchAndAddOrdered(1);
}

ExpectFrameLockSignals::~ExpectFrameLockSignals()
{
    expecting.fetchAndAddOrdered(-1);
}

int ExpectFrameLockSignals::count() const
{
    return expected.loadAcquire();
}

} // namespace velt::test
