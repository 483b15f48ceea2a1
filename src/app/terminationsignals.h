#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace quorvex {

// Turns SIGTERM, SIGINT and SIGHUP (a system shutdown, a logout, Ctrl+C in
// a terminal) into a signal on the GUI thread, so that the program ends
// through its ordinary teardown: transmission stopped, devices released.
// The handler only writes the signal's number to a socket pair; a notifier
// reads it back. One object at a time; the previous handlers come back when
// it goes.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // A termination signal has arrived (and been reported).
    bool hasArrived() const { return m_arrived; }

Q_SIGNALS:
    void arrived(int signalNumber);

private:
    void onReadable();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[3] {};
    bool m_installed[3] = {false, false, false};
    bool m_arrived = false;
};

} // namespace quorvex
