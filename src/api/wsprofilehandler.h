#pragma once

#include "api/wshandler.h"

namespace quorvex {

// The vehicle profiles over the API: list, activate, create, rename,
// duplicate, delete, and a whole profile out and in as JSON.
class WsProfileHandler : public WsHandler {
    Q_OBJECT

public:
    WsProfileHandler(QuorvexController* controller, QObject* parent);

private:
    QJsonObject getProfiles(const QString& event, const QJsonObject& data);
    QJsonObject getActiveProfile(const QString& event, const QJsonObject& data);
    QJsonObject setActiveProfile(const QString& event, const QJsonObject& data);
    QJsonObject createProfile(const QString& event, const QJsonObject& data);
    QJsonObject renameProfile(const QString& event, const QJsonObject& data);
    QJsonObject duplicateProfile(const QString& event, const QJsonObject& data);
    QJsonObject deleteProfile(const QString& event, const QJsonObject& data);
    QJsonObject importProfile(const QString& event, const QJsonObject& data);
    QJsonObject exportProfile(const QString& event, const QJsonObject& data);
};

} // namespace quorvex
