#pragma once

#include "support/simulateddevice.h"

#include <QByteArrayList>
#include <QMap>
#include <QPair>
#include <QTimer>

#include <cstdint>

namespace velt::test {

// The ZEL Receiver's USB console on a pseudo-terminal: takes one command per
// line ("\n" or "\r\n"), records it with its time and answers from the script
// (SimulatedDevice::setReply, setResponder).
//
// answerAsReceiver() installs the receiver's own answers as the responder:
// the version, TELEM reports of its settings, OSD, GPS and IMU replies, and
// the settings commands that change them. Fixed replies (setReply) still go
// first.
class ReceiverConsoleSimulator : public SimulatedDevice {
    Q_OBJECT

public:
    explicit ReceiverConsoleSimulator(QObject* parent = nullptr);

    void answerAsReceiver();

    // "ZEL:<version>" answers VER; empty: VER goes unanswered.
    void setVersion(const QByteArray& version) { m_version = version; }
    // The TELEM keys the receiver reports, in order ("GPS", "IMU", "GPS_RATE",
    // "MOTION", "MOTION_RATE", "GPS_ON", "MOTION_SENSORS" by default).
    void setTelemKeys(const QByteArrayList& keys) { m_telemKeys = keys; }
    void setAnswersTelem(bool on) { m_answersTelem = on; }
    // -1: the receiver has no OSD and answers neither GET_OSD nor SET_OSD.
    void setOsd(int value) { m_osd = value; }
    int osd() const { return m_osd; }
    // A setting by its TELEM key.
    void setValue(const QByteArray& key, int value) { m_values[key] = value; }
    int value(const QByteArray& key) const { return m_values.value(key); }
    // Commands of this key (or "OSD") are answered as usual but not taken,
    // `times` times (-1: always).
    void refuseSetting(const QByteArray& key, int times = -1) { m_refusals[key] = times; }
    // What the receiver answers to this command is lost on the line, the
    // next `times` times.
    void loseAnswer(const QByteArray& command, int times = 1) { m_lostAnswers[command] = times; }
    void setImuAxes(const QByteArray& axes) { m_imuAxes = axes; }
    // What the orientation steps answer.
    void setOrientReplies(const QByteArray& flat, const QByteArray& noseUp);

    // Calibration mode, between "ENTER_CALIB" and "EXIT_CALIB": the receiver
    // reports the pulses on its CH1 and CH2 inputs every few milliseconds as
    // "CH1:<us>us CRSF:<value> CH2:<us>us CRSF:<value>". A channel whose wire
    // is not connected is left out of the reports.
    void setPulseWidths(int ch1Us, int ch2Us);
    void setReportedChannels(bool ch1, bool ch2);
    void setReportIntervalMs(int ms) { m_reports.setInterval(ms); }
    bool isCalibrating() const { return m_reports.isActive(); }
    // "SET_FAILSAFE CH1:<n> CH2:<n>": the console's command table lists no
    // answer, so by default the receiver takes it and says nothing. A reply
    // is sent as given, with "%1" and "%2" replaced by the two values; a
    // receiver that does not take it keeps its old failsafe.
    void setFailsafeAnswer(const QByteArray& reply, bool takes = true);
    // The failsafe the receiver holds: CH1 and CH2, -1 until it took one.
    QPair<int, int> failsafe() const { return m_failsafe; }
    // The CRSF value the receiver reports for a pulse width.
    static int crsfForPulse(int us);

    // Line noise: every command echoed first; replies behind a run of the
    // binary protocol (empty: none); replies ending in CR LF.
    void setEcho(bool on) { m_echo = on; }
    void setBinaryRun(const QByteArray& run) { m_binaryRun = run; }
    void setCrlf(bool on) { m_crlf = on; }

    // A whole frame of the receiver's binary protocol as it sends them: "$M>",
    // the payload's size, the command, the payload and the check byte (the
    // XOR of size, command and payload).
    static QByteArray binaryFrame(uint8_t command, const QByteArray& payload);
    // The receiver's status frame, command 'e' with the payload 01 02 00; its
    // check byte is 'e' too.
    static QByteArray statusFrame() { return binaryFrame('e', QByteArray("\x01\x02\x00", 3)); }
    // A status frame whose payload ends so that its last byte is `last`.
    static QByteArray frameEndingIn(char last);

private:
    QByteArray answer(const QByteArray& line);
    QByteArray reply(const QByteArray& text) const;
    bool takes(const QByteArray& key);
    void report();

    QByteArray m_version = "4.3.0";
    QByteArrayList m_telemKeys = {
        "GPS", "IMU", "GPS_RATE", "MOTION", "MOTION_RATE", "GPS_ON", "MOTION_SENSORS"};
    bool m_answersTelem = true;
    int m_osd = 0;
    QMap<QByteArray, int> m_values;
    QMap<QByteArray, int> m_refusals;
    QMap<QByteArray, int> m_lostAnswers;
    QByteArray m_imuAxes = "FWD=+X LEFT=+Y UP=+Z";
    QByteArray m_flatReply = "IMU_ORIENT_FLAT_OK";
    QByteArray m_noseUpReply = "IMU_ORIENT_OK";
    bool m_echo = false;
    QByteArray m_binaryRun;
    bool m_crlf = false;
    QByteArray m_failsafeReply;
    bool m_takesFailsafe = true;
    QPair<int, int> m_failsafe {-1, -1};
    int m_pulses[2] = {1500, 1500};
    bool m_reported[2] = {true, true};
    QTimer m_reports;
};

} // namespace velt::test
