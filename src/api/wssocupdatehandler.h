#pragma once

#include "api/apitiming.h"
#include "api/wshandler.h"

#include <QQueue>

class QProcess;
class QTimer;

namespace quorvex {

// Checks for, starts, cancels and finishes an update of the transmitter's
// system software by running that software's updater program on this
// computer, and pushes its status once a second while an update runs.
//
// The updater runs beside the event loop, never blocking it (the transmit
// tick shares the thread): each request is answered when its run ends, to
// the client that asked. One updater process at a time; requests wait their
// turn, and a status poll that finds the updater busy is skipped.
class WsSocUpdateHandler : public WsHandler {
    Q_OBJECT

public:
    // Where the updater is installed; it is started as
    // "<program> <script> <command>".
    static constexpr char kUpdaterProgram[] = "python3";
    static constexpr char kUpdaterScriptPath[] = "/opt/drovane/update/updater.py";

    WsSocUpdateHandler(QuorvexController* controller, QObject* parent);
    ~WsSocUpdateHandler() override;

    // Tests run a fake updater; empty texts go back to the installed one.
    static void setUpdaterForTests(const QString& program, const QString& scriptPath);

    // An update started by this handler is running (its status is polled).
    bool isBusy() const { return busy; }
    int pollCount() const { return polls; }
    // An updater process is running or a request waits for one.
    bool isUpdaterRunning() const { return process || !jobs.isEmpty(); }

private Q_SLOTS:
    void onStatusPoll();

private:
    using Completion = std::function<void(const QJsonObject& result)>;
    struct Job {
        QString command;
        int limitMs = 0;
        Completion done;
    };

    QJsonObject check(const QString& event, const QJsonObject& data);
    QJsonObject startUpdate(const QString& event, const QJsonObject& data);
    QJsonObject cancel(const QString& event, const QJsonObject& data);
    QJsonObject reboot(const QString& event, const QJsonObject& data);
    QJsonObject relay(const QString& event, const QString& command);
    static QJsonObject relayReply(const QString& event, const QJsonObject& result);
    // The guard goes back once no update, start or reboot of this handler
    // needs it.
    void releaseGuardWhenIdle();
    // Runs the updater with the command and answers the request with what
    // answer makes of its result.
    QJsonObject answerLater(
        const QString& command, int limitMs, std::function<QJsonObject(const QJsonObject& result)> answer);

    // Queues one run of the updater; done gets its JSON object, or
    // {"ok": false, "error": ...} when it is missing, slow or garbled.
    void runUpdater(const QString& command, int limitMs, Completion done);
    void startNextJob();
    void onDeadline();
    void onProcessFinished();
    void complete(const QJsonObject& result);
    void releaseProcess();
    void pushStatus(const QJsonObject& status);

    const ApiTiming timing;
    QTimer* statusTimer = nullptr;
    QTimer* deadline = nullptr; // the running job's start, then time limit
    QTimer* killWait = nullptr; // a killed process gets this long to end
    QProcess* process = nullptr; // the one updater process, also while it dies
    QQueue<Job> jobs; // waiting for the process
    Job current; // the job of process, until answered
    bool answered = true;
    int polls = 0;
    bool busy = false;
    bool starting = false; // a "start" is running or queued
    bool rebooting = false; // a "reboot" is running or queued
};

} // namespace quorvex
