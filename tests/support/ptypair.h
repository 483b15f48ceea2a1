#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

class QSocketNotifier;

namespace velt::test {

// A pseudo-terminal pair standing in for a USB serial device. The program
// under test opens portName(), a symbolic link in a private temporary folder
// that always points at the current slave, so the device can hang up and
// come back under the same name, as a replugged USB device does. The rig
// reads and writes the master side.
class PtyPair : public QObject {
    Q_OBJECT

public:
    // linkName: the file name of the link (the port's name as the program sees it).
    explicit PtyPair(const QString& linkName = QStringLiteral("ttyVELT"), QObject* parent = nullptr);
    ~PtyPair() override;

    bool isUp() const { return m_master >= 0; }
    QString portName() const { return m_linkPath; }
    QString slavePath() const { return m_slavePath; } // /dev/pts/N of the current pair

    // Writes what the terminal takes now; returns the bytes written, -1 when down.
    qint64 write(const QByteArray& bytes);

    // A device that stops taking data: the rig reads nothing more, and the
    // terminal's buffer toward it is filled up with `filler` until it takes
    // no more byte, so the program's next write finds it full. Returns the
    // filler bytes, which the rig reads first once reading resumes.
    qint64 stallReading(char filler);
    void resumeReading();
    // A stalled device that reads again `afterMs` from now, on a thread of
    // its own: the program may be waiting on this thread meanwhile (a close
    // that waits for the device to take its last bytes). endReadingElsewhere
    // ends that thread, hands what it read to dataRead here and reads here
    // again.
    void resumeReadingElsewhere(int afterMs);
    void endReadingElsewhere();

    // Closes the master and removes the name: the program's port sees the hang-up
    // of an unplugged device.
    void hangUp();
    // A fresh pair behind the same portName(); the slave path may differ.
    bool comeBack();

Q_SIGNALS:
    void dataRead(QByteArray bytes);

private:
    bool openPair();
    void closePair();
    void onReadable();

    QTemporaryDir m_dir;
    QString m_linkPath;
    QString m_slavePath;
    int m_master = -1;
    int m_slave = -1; // kept open so the master reads no hang-up before the program opens
    QSocketNotifier* m_notifier = nullptr;
    std::thread m_reader; // see resumeReadingElsewhere
    std::atomic<bool> m_readerDone {false};
    QByteArray m_readElsewhere; // the reader's until it has been joined
};

} // namespace velt::test
