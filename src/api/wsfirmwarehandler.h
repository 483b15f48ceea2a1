#pragma once

#include "api/wshandler.h"
#include "firmware/firmwareupdateengine.h"

namespace quorvex {

// Updates the ZEL Receiver's or the ZEL Transmitter's board firmware from
// the released UF2 image, or the transmitter's system software through its
// console, for a client of the API: the same engine as the update window,
// which reports every step as a push. A check request stops at the
// versions; an update request installs without asking. One run at
// a time for all clients together, and none while the window updates.
class WsFirmwareHandler : public WsHandler, private FirmwareUpdateEngine::Observer {
    Q_OBJECT

public:
    // The API's states: the engine's 0 to 12, then 13 done and 14 error.
    enum State { Done = 13, Error = 14 };

    WsFirmwareHandler(QuorvexController* controller, QObject* parent);
    ~WsFirmwareHandler() override;

    static QString stateText(int state);
    int state() const;
    int target() const { return m_target; }
    // The engine of the current or last run; null before the first.
    FirmwareUpdateEngine* engine() const { return m_engine; }

private:
    using Engine = FirmwareUpdateEngine;

    QJsonObject runCheck(const QString& event, const QJsonObject& data);
    QJsonObject runUpdate(const QString& event, const QJsonObject& data);
    QJsonObject startRun(const QString& event, const QJsonObject& data, bool install);
    QJsonObject getStatus(const QString& event, const QJsonObject& data);
    QJsonObject getAppVersion(const QString& event, const QJsonObject& data);

    QString deviceName() const;
    void push(const char* state, const QString& message, int progress);

    void firmwareStep(Engine::Step step) override;
    bool firmwareConfirm(Engine::Question question) override;
    void firmwareFinished(bool success) override;

    int m_target = Engine::Receiver;
    Engine* m_engine = nullptr;
    bool m_installs = false; // the current run came from an update request
};

} // namespace quorvex
