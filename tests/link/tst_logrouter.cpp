/*
 * Checks that log messages raised on any thread come out of one process-wide router as signals on
 * the GUI thread, queued and in order. A Qt message handler, installed for the whole run, feeds
 * the router and then passes each line on to the handler it replaced. The tests listen to the
 * router's signal and must run the event loop before anything arrives. Teardown is checked in a
 * separate process, since a test cannot outlive its own application object.
 */
#include "support/testmain.h"

#include "link/logrouter.h"

#include <QProcess>
#include <QSignalSpy>
#include <QThread>

using quorvex::LogRouter;

namespace {

// What the program's start-up installs: every line to the router, then on.
QtMessageHandler previousHandler = nullptr;

void routingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogRouter::instance()->route(type, message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// The thread is the one the slot ran on, not the one that logged the line.
struct Line {
    QtMsgType type;
    QString text;
    QThread* thread;
};

} // namespace

class TestLogRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The router is first reached here, on the GUI thread, before the handler can call it from
        // another.
        LogRouter::instance();
        previousHandler = qInstallMessageHandler(routingHandler);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void linesFromAWorkerArriveOnTheGuiThreadInOrder()
    {
        QList<Line> lines;
        auto c = connect(
            LogRouter::instance(), &LogRouter::logEmitted, this, [&](QtMsgType type, const QString& text) {
                // The handler sees the whole process's output, so unrelated lines are filtered out
                // before counting.
                if (text.startsWith(QLatin1String("worker")))
                    lines.append({type, text, QThread::currentThread()});
            });
        std::unique_ptr<QThread> worker(QThread::create([] {
            for (int i = 0; i < 30; ++i) {
                if (i % 2)
                    qWarning("worker %d", i);
                else
                    qDebug("worker %d", i);
            }
        }));
        worker->start();
        // Waiting blocks this thread without running its event loop; the queued lines are
        // delivered only once QTRY_COMPARE spins it.
        QVERIFY(worker->wait(10000));

        QTRY_COMPARE(lines.size(), 30);
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].text, QStringLiteral("worker %1").arg(i));
            QCOMPARE(lines[i].type, i % 2 ? QtWarningMsg : QtDebugMsg);
            QCOMPARE(lines[i].thread, qApp->thread());
        }
        disconnect(c);
    }

    // Delivery is always queued, so a console slot that logs cannot recurse.
    void linesOnTheGuiThreadAreQueuedInOrder()
    {
        QSignalSpy spy(LogRouter::instance(), &LogRouter::logEmitted);
        qInfo("first");
        LogRouter::route(QtCriticalMsg, QStringLiteral("second"));
        // No event loop has run since the two calls, so a direct emission would already give 2
        // here.
        QCOMPARE(spy.count(), 0);

        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).value<QtMsgType>(), QtInfoMsg);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("first"));
        QCOMPARE(spy.at(1).at(0).value<QtMsgType>(), QtCriticalMsg);
        QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("second"));
    }

    void oneRouterFromEveryThread()
    {
        LogRouter* fromWorker = nullptr;
        std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = LogRouter::instance(); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(fromWorker, LogRouter::instance());
        QCOMPARE(LogRouter::instance()->thread(), qApp->thread());
    }

    // Lines logged while the application and then the router are destroyed
    // (a handler left installed, a static destructor that logs) must be
    // dropped, not sent to a dead object. The probe's sanitizers decide.
    void lateLinesDuringTeardownAreDropped()
    {
        QProcess probe;
        probe.start(QStringLiteral(LOGROUTER_TEARDOWN_PROBE), {});
        QVERIFY(probe.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
        QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0, qPrintable(err));
        // Proves that the probe does report deliveries, so the absence of a late one below means
        // something.
        QVERIFY2(err.contains(QLatin1String("delivered: delivered before exit")), qPrintable(err));
        QVERIFY2(err.contains(QLatin1String("logged after the router")), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("delivered: logged")), qPrintable(err));
        QVERIFY2(!err.contains(QLatin1String("Sanitizer")), qPrintable(err));
    }
};

VELT_TEST_MAIN(TestLogRouter)
#include "tst_logrouter.moc"
