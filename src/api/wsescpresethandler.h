#pragma once

#include "api/wshandler.h"

namespace quorvex {

// The named ESC presets (neutral, full forward and full reverse end points)
// shared by every profile, over the API.
class WsEscPresetHandler : public WsHandler {
    Q_OBJECT

public:
    WsEscPresetHandler(QuorvexController* controller, QObject* parent);

private:
    QJsonObject getPresets(const QString& event, const QJsonObject& data);
    QJsonObject createPreset(const QString& event, const QJsonObject& data);
    QJsonObject updatePreset(const QString& event, const QJsonObject& data);
    QJsonObject renamePreset(const QString& event, const QJsonObject& data);
    QJsonObject deletePreset(const QString& event, const QJsonObject& data);
    // Why a change of the preset failed: it is gone, or its file was not
    // written.
    QString failureOf(const QString& id) const;
};

} // namespace quorvex
