#pragma once

#include "api/wshandler.h"
#include "profiles/buttonmapping.h"

namespace quorvex {

class RequestReader;

// The active profile's button-to-channel mappings over the API.
class WsButtonHandler : public WsHandler {
    Q_OBJECT

public:
    WsButtonHandler(QuorvexController* controller, QObject* parent);

    static QJsonObject mappingToJson(const ButtonMapping& mapping);

private:
    // One mapping object of a request; a channel outside low .. high is an
    // error naming it.
    static ButtonMapping readMapping(RequestReader& in, int lowChannel, int highChannel);
    QJsonObject getMappings(const QString& event, const QJsonObject& data);
    QJsonObject setMappings(const QString& event, const QJsonObject& data);
    QJsonObject addMapping(const QString& event, const QJsonObject& data);
    QJsonObject removeMapping(const QString& event, const QJsonObject& data);
    QJsonObject clearMappings(const QString& event, const QJsonObject& data);
    // Stores the list, or answers why it cannot be taken now.
    QJsonObject store(const QString& event, const ButtonMappings& list);
};

} // namespace quorvex
