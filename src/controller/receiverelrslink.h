#pragma once

#include "controller/controllertiming.h"
#include "link/crsftypes.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

class QTimer;

namespace quorvex {

class QuorvexController;

// Reaches the receiver in the car over the radio link while transmission
// runs: finds it with device pings, reads and writes the parameters that
// carry its settings, and caches their values and texts. Frames go out
// through the controller's serialWrite and come back through its
// crsfFrameReceived.
class ReceiverElrsLink : public QObject {
    Q_OBJECT

public:
    enum class State { Idle = 0, Searching = 1, Reading = 2, Ready = 3 };
    Q_ENUM(State)

    struct Request {
        int kind = 0; // 0 ping, 1 read, 2 write
        uint8_t param = 0;
        uint8_t arg = 0; // chunk index of a read, value of a write
        int attempts = 0; // time-outs so far
    };

    ReceiverElrsLink(QuorvexController* controller, QObject* parent = nullptr);

    void search();
    // The car was heard: keeps a found receiver alive, and starts a search
    // when none is known and the last one did not give up.
    void noteCarActivity();
    void read(uint8_t param);
    // Writes go out before queued reads, in the order they were made.
    void write(uint8_t param, uint8_t value);
    // A write outside the queue while the link is idle (the older receiver
    // answers no search); its outcome comes as directWriteDone.
    bool writeDirect(uint8_t param, uint8_t value);
    void refreshAll();
    void reset(bool gaveUp);

    int value(uint8_t param) const; // -1 when nothing is cached
    QString text(uint8_t param) const;
    // Drops what is cached for a parameter, so that its next answer counts
    // as news even when it repeats the last one.
    void forget(uint8_t param);

    State state() const { return m_state; }
    bool isReadingOrReady() const { return m_state == State::Reading || m_state == State::Ready; }
    bool searchGaveUp() const { return gaveUp; }
    QString firmware() const { return m_firmware; }
    int parameterCount() const { return m_parameterCount; }
    bool isOlderReceiver() const { return olderReceiver; }
    void setSearchRetryMs(int ms) { searchRetryMs = ms; }

Q_SIGNALS:
    void stateChanged();
    void valueChanged(uint8_t param);
    void directWriteDone(uint8_t param, bool ok, int value);
    void idle();

private Q_SLOTS:
    void onFrame(uint8_t frameType, const QByteArray& payload);
    void onRunningChanged();
    void onLinkStatistics(const quorvex::LinkStatistics& stats);
    void onCarLinkChanged(bool linked);
    void onPingTimer();
    void onSearchAgain();
    void onRequestTimeout();
    void onAliveCheck();

private:
    enum RequestKind { Ping = 0, Read = 1, Write = 2 };

    bool mayTransmit() const;
    void setState(State state);
    void sendPing();
    void sendRequest(const Request& request);
    void pumpQueue();
    void resumeAfterDirectWrite();
    void onDeviceInfo(const QByteArray& data);
    void onParameterEntry(const QByteArray& data);
    void decodeEntry(uint8_t param, const QByteArray& entry);

    const ControllerTiming timing;
    QuorvexController* controller = nullptr;
    State m_state = State::Idle;
    bool gaveUp = false;
    int pingCount = 0;
    QTimer* pingTimer = nullptr;
    QTimer* requestTimer = nullptr;
    QTimer* aliveTimer = nullptr;
    QTimer* searchAgainTimer = nullptr;
    int searchRetryMs = 0;
    QElapsedTimer lastActivity;
    QList<Request> requestQueue;
    bool inFlight = false;
    bool directWrite = false;
    Request currentRequest;
    QByteArray entryBuffer;
    QString m_firmware;
    int m_parameterCount = 0;
    bool olderReceiver = false;
    QHash<uint8_t, int> paramValues;
    QHash<uint8_t, QString> paramTexts;
};

} // namespace quorvex
