/*
 * Gives API handlers their event dispatch and their common JSON replies. A subclass registers its
 * events with addEvent, and handleEvent passes a request to the matching function or answers with
 * the fallback error. Replies come in three shapes: with a success flag, with data alone, or as an
 * error envelope. The remaining helpers word refusals and failures from the controller's and the
 * store's present state.
 */
#include "api/wshandler.h"

#include "controller/quorvexcontroller.h"
#include "link/inputdevice.h"
#include "profiles/profilemanager.h"

#include <algorithm>

namespace quorvex {

WsHandler::WsHandler(QuorvexController* controller_, QObject* parent)
    : QObject(parent), controller(controller_)
{
}

QStringList WsHandler::supportedEvents() const
{
    QStringList names;
    names.reserve(branches.size());
    for (const auto& [name, branch] : branches)
        names.append(name);
    return names;
}

QJsonObject WsHandler::handleEvent(const QString& event, const QJsonObject& data)
{
    // Names must match exactly, and the first match wins: a second registration under the same
    // name would never run.
    for (const auto& [name, branch] : branches) {
        if (name == event)
            return branch(event, data);
    }
    return errorEnvelope(event, fallbackMessage);
}

void WsHandler::addEvent(const QString& name, Branch branch)
{
    branches.append({name, std::move(branch)});
}

QJsonObject WsHandler::reply(const QString& event, bool success)
{
    return QJsonObject {{QStringLiteral("event"), event}, {QStringLiteral("success"), success}};
}

QJsonObject WsHandler::reply(const QString& event, bool success, const QJsonObject& data)
{
    QJsonObject out = reply(event, success);
    out.insert(QStringLiteral("data"), data);
    return out;
}

QJsonObject WsHandler::dataReply(const QString& event, const QJsonObject& data)
{
    return QJsonObject {{QStringLiteral("event"), event}, {QStringLiteral("data"), data}};
}

QJsonObject WsHandler::failure(const QString& event, const QString& message)
{
    QJsonObject out = reply(event, false);
    out.insert(QStringLiteral("message"), message);
    return out;
}

// Unlike failure(), which keeps the request's name in "event", this puts "error" there and moves
// the name to "source".
QJsonObject WsHandler::errorEnvelope(const QString& event, const QString& message)
{
    return QJsonObject {{QStringLiteral("event"), QStringLiteral("error")}, {QStringLiteral("source"), event},
        {QStringLiteral("message"), message}};
}

QJsonObject WsHandler::savedReply(const QString& event, bool saved) const
{
    return saved ? reply(event, true) : failure(event, storeError());
}

QJsonObject WsHandler::savedReply(const QString& event, bool saved, const QJsonObject& data) const
{
    // The data is added after a failed save too, next to the error message.
    QJsonObject out = savedReply(event, saved);
    out.insert(QStringLiteral("data"), data);
    return out;
}

QString WsHandler::storeError() const
{
    // Without a controller or a store the text is empty.
    const ProfileManager* store = controller ? controller->profileManager() : nullptr;
    return store ? store->lastError() : QString();
}

// An empty result means no objection. The settings in use are compared with the proposed ones, so
// call this before the new ones are stored.
QString WsHandler::reverseButtonRefusal(const AxisSettings& drive, const ButtonMappings& mappings) const
{
    const QList<ButtonMapping> jobs = controller->newReverseButtonJobs(
        controller->axisSettings(), controller->buttonMappings(), drive, mappings);
    if (jobs.isEmpty())
        return QString();
    return QStringLiteral(
        "The wheel base's %1 would both toggle reverse and drive %2. Choose another button, or "
        "pair them in Drive Settings or Configure Buttons on the computer, which ask first.")
        .arg(
            QuorvexController::inputCodeName(drive.reverseButtonIndex), QuorvexController::mappingJobs(jobs));
}

// Fetches the device list afresh and compares by GUID, because two devices of one model can share
// a name. An empty result means the device is still attached and the caller's failure has another
// cause.
QString WsHandler::goneFromList(const InputDeviceInfo& listed, const QString& failed) const
{
    const QList<InputDeviceInfo> now = controller->availableInputDevices();
    const bool attached = std::any_of(now.cbegin(), now.cend(),
        [&listed](const InputDeviceInfo& d) { return d.guidInstance == listed.guidInstance; });
    if (attached)
        return QString();
    // Both texts go into one arg() call, so a "%1" inside a device name is not taken for a
    // placeholder.
    return QStringLiteral("%1: %2 is no longer attached (the device list changed). Ask for the device list "
                          "again.")
        .arg(failed, listed.instanceName);
}

QJsonObject WsHandler::openedDevice(const InputDevice& device)
{
    return {{QStringLiteral("name"), device.deviceName()},
        {QStringLiteral("productName"), device.info().productName}};
}

} // namespace quorvex
