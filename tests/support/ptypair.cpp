#include "support/ptypair.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace velt::test {

PtyPair::PtyPair(const QString& linkName, QObject* parent)
    : QObject(parent), m_dir(QDir::tempPath() + QStringLiteral("/velt-pty-XXXXXX"))
{
    if (!m_dir.isValid())
        qFatal("PtyPair: cannot create a temporary folder");
    m_linkPath = m_dir.filePath(linkName);
    if (!openPair())
        qFatal("PtyPair: cannot open a pseudo-terminal");
}

PtyPair::~PtyPair()
{
    if (m_reader.joinable()) {
        m_readerDone = true;
        m_reader.join();
    }
    closePair();
}

bool PtyPair::openPair()
{
    char name[128] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        return false;
    // Raw from the start: no echo or newline translation before the program
    // opens the slave and sets its own mode.
    termios mode {};
    ::tcgetattr(m_slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(m_slave, TCSANOW, &mode);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);

    // Swap the link in one step so the name never dangles while it is up.
    const QByteArray link = QFile::encodeName(m_linkPath);
    const QByteArray staging = link + ".new";
    ::unlink(staging.constData());
    if (::symlink(name, staging.constData()) != 0 || ::rename(staging.constData(), link.constData()) != 0)
        return false;

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPair::onReadable);
    return true;
}

void PtyPair::closePair()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

qint64 PtyPair::write(const QByteArray& bytes)
{
    if (m_master < 0)
        return -1;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // full: the caller tries the rest later
        }
    }
    return done;
}

qint64 PtyPair::stallReading(char filler)
{
    if (m_master < 0)
        return -1;
    m_notifier->setEnabled(false);
    // The rig's own end of the slave writes what the program would.
    const int flags = ::fcntl(m_slave, F_GETFL);
    ::fcntl(m_slave, F_SETFL, flags | O_NONBLOCK);
    const QByteArray block(4096, filler);
    qint64 filled = 0;
    // The kernel moves bytes on toward the reader a moment later and frees
    // room again: fill until a pause frees none.
    for (qint64 round = -1; round != 0; QThread::msleep(20)) {
        round = 0;
        for (qsizetype size = block.size(); size > 0; size /= 2) {
            for (;;) {
                const ssize_t n = ::write(m_slave, block.constData(), size_t(size));
                if (n > 0) {
                    round += n;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
        }
        filled += round;
    }
    ::fcntl(m_slave, F_SETFL, flags);
    return filled;
}

void PtyPair::resumeReading()
{
    if (m_master < 0)
        return;
    m_notifier->setEnabled(true);
    onReadable();
}

void PtyPair::resumeReadingElsewhere(int afterMs)
{
    if (m_master < 0 || m_reader.joinable())
        return;
    m_readerDone = false;
    m_readElsewhere.clear();
    const int master = m_master;
    m_reader = std::thread([this, master, afterMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        char chunk[4096];
        // Everything there is until told to end, and what came before that.
        for (bool last = false; !last;) {
            last = m_readerDone;
            pollfd readable {master, POLLIN, 0};
            ::poll(&readable, 1, last ? 0 : 10);
            for (;;) {
                const ssize_t n = ::read(master, chunk, sizeof chunk);
                if (n > 0)
                    m_readElsewhere.append(chunk, n);
                else if (!(n < 0 && errno == EINTR))
                    break;
            }
        }
    });
}

void PtyPair::endReadingElsewhere()
{
    if (!m_reader.joinable())
        return;
    m_readerDone = true;
    m_reader.join();
    const QByteArray bytes = std::exchange(m_readElsewhere, QByteArray());
    if (!bytes.isEmpty())
        Q_EMIT dataRead(bytes);
    resumeReading();
}

void PtyPair::hangUp()
{
    closePair();
    // An unplugged device's name goes with it. Left behind, the link would
    // lead to whichever process gets this terminal's number next.
    ::unlink(QFile::encodeName(m_linkPath).constData());
}

bool PtyPair::comeBack()
{
    closePair();
    return openPair();
}

void PtyPair::onReadable()
{
    QByteArray bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            bytes.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!bytes.isEmpty())
        Q_EMIT dataRead(bytes);
}

} // namespace velt::test
