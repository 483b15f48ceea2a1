#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <climits>
#include <functional>
#include <optional>
#include <utility>

namespace quorvex {

class InputDevice;
class QuorvexController;
struct AxisSettings;
struct ButtonMappings;
struct InputDeviceInfo;

// One area of the remote API (devices, transmission, inputs, ...): names the
// requests it serves, turns each into one reply object and emits pushes when
// the controller reports a change. The server routes requests to it and
// sends its pushes to the subscribed clients.
class WsHandler : public QObject {
    Q_OBJECT

public:
    WsHandler(QuorvexController* controller, QObject* parent);

    // The exact names of the requests served, in the handler's order.
    virtual QStringList supportedEvents() const;
    // The complete reply to one request; data is empty when it had none.
    virtual QJsonObject handleEvent(const QString& event, const QJsonObject& data);
    // The exact names of the pushes the handler emits: the names a client
    // may subscribe to.
    QStringList pushEvents() const { return pushes; }

    // Requests are read with RequestReader (api/requestreader.h): a member
    // of another type is refused, never read as a default.

    // Set by the server at registration: whether a push would reach anyone.
    using SubscriberProbe = std::function<bool(const QString& event)>;
    void setSubscriberProbe(SubscriberProbe probe) { subscriberProbe = std::move(probe); }

    // A reply sent later to the client whose request it answers; it is
    // dropped when that client has gone.
    using ReplySink = std::function<void(const QJsonObject& reply)>;
    // Set by the server at registration: called inside handleEvent, it takes
    // the reply of the request being handled off the server's hands.
    using ReplyDeferrer = std::function<ReplySink()>;
    void setReplyDeferrer(ReplyDeferrer deferrer) { replyDeferrer = std::move(deferrer); }

Q_SIGNALS:
    void pushEvent(QString event, QJsonObject data);

protected:
    using Branch = std::function<QJsonObject(const QString& event, const QJsonObject& data)>;

    // Registers one request; the order of the calls is supportedEvents's.
    void addEvent(const QString& name, Branch branch);
    template<class Handler>
    void addEvent(const char* name, QJsonObject (Handler::*member)(const QString&, const QJsonObject&))
    {
        addEvent(QString::fromLatin1(name), [this, member](const QString& event, const QJsonObject& data) {
            return (static_cast<Handler*>(this)->*member)(event, data);
        });
    }
    // Declares a push the handler emits.
    void addPush(const char* name) { pushes.append(QString::fromLatin1(name)); }
    // The text of the error envelope for a name without a branch.
    void setFallbackMessage(const QString& message) { fallbackMessage = message; }

    // Replies. Every reply carries the request's own name as "event".
    static QJsonObject reply(const QString& event, bool success);
    static QJsonObject reply(const QString& event, bool success, const QJsonObject& data);
    static QJsonObject dataReply(const QString& event, const QJsonObject& data);
    static QJsonObject failure(const QString& event, const QString& message);
    // {"event": "error", "source": event, "message": message}.
    static QJsonObject errorEnvelope(const QString& event, const QString& message);
    // The reply to a change stored into the active profile: success, or a
    // failure whose message says what was not saved and why (the change
    // stays in effect until the program ends).
    QJsonObject savedReply(const QString& event, bool saved) const;
    QJsonObject savedReply(const QString& event, bool saved, const QJsonObject& data) const;
    // The profile store's text of its last failure.
    QString storeError() const;

    // Game controllers by a client's index: the entry of the list the
    // client was last given. Why that entry cannot be connected now, after
    // `failed` (the request's own failure text): its device is no longer
    // attached, so the list changed. Empty when the device is attached.
    QString goneFromList(const InputDeviceInfo& listed, const QString& failed) const;
    // Why a request may not store `drive` with `mappings`: one wheel button
    // would newly both toggle reverse and drive a mapping. The window asks
    // before it pairs them; a client cannot be asked. What the profile
    // pairs already passes. Empty when they may be stored.
    QString reverseButtonRefusal(const AxisSettings& drive, const ButtonMappings& mappings) const;
    // The device a connect opened, as its reply names it.
    static QJsonObject openedDevice(const InputDevice& device);

    // False only when the server knows nobody would receive the push; lets
    // pushes from the transmit tick cost nothing while no client wants them.
    bool hasSubscribers(const QString& event) const { return !subscriberProbe || subscriberProbe(event); }

    // Inside a branch whose answer takes a while: the request is answered
    // through the sink later, and what the branch returns is not sent. An
    // empty sink when no server routes the request.
    ReplySink deferReply() const { return replyDeferrer ? replyDeferrer() : ReplySink(); }

    QuorvexController* const controller;

private:
    QList<std::pair<QString, Branch>> branches;
    QStringList pushes;
    QString fallbackMessage = QStringLiteral("Unhandled event");
    SubscriberProbe subscriberProbe;
    ReplyDeferrer replyDeferrer;
};

} // namespace quorvex
