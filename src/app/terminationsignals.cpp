#include "app/terminationsignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// The write end for the handler; -1 while no object is installed.
volatile sig_atomic_t writeFd = -1;

void onSignal(int number)
{
    // Only async-signal-safe calls here. A full pair (a burst of signals)
    // loses the extra bytes, which say nothing new.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
    errno = savedErrno;
}

const char* signalName(int number)
{
    switch (number) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (writeFd != -1) {
        qWarning() << "TerminationSignals: already installed";
        return;
    }
    // Close-on-exec: children (the firewall rule, the updater) must not keep
    // the pair; non-blocking: the handler must never wait.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        qWarning() << "TerminationSignals: no socket pair:" << strerror(errno);
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    writeFd = m_fds[1];

    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; the event loop reads the byte.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        m_installed[i] = ::sigaction(kSignals[i], &action, &m_previous[i]) == 0;
        if (!m_installed[i])
            qWarning() << "TerminationSignals: cannot handle" << signalName(kSignals[i]);
    }
}

TerminationSignals::~TerminationSignals()
{
    // The handlers go before the pair closes, so none writes to a closed or
    // reused descriptor.
    for (int i = 0; i < 3; ++i) {
        if (m_installed[i])
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    if (m_fds[1] == -1)
        return;
    writeFd = -1;
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void TerminationSignals::onReadable()
{
    unsigned char bytes[16];
    ssize_t n;
    int last = 0;
    while ((n = ::read(m_fds[0], bytes, sizeof bytes)) > 0)
        last = bytes[n - 1];
    if (last == 0)
        return;
    qInfo().noquote() << "Ending on" << signalName(last);
    m_arrived = true;
    Q_EMIT arrived(last);
}

} // namespace quorvex
