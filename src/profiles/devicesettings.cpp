#include "profiles/devicesettings.h"

#include "profiles/jsonfields.h"

#include <QJsonArray>

namespace quorvex {

using namespace jsonfields;

AxisMapping AxisMapping::fromJson(const QJsonObject& o)
{
    AxisMapping m;
    if (has(o, "map")) {
        const QJsonArray map = readArray(o, "map");
        for (qsizetype i = 0; i < qsizetype(m.map.size()) && i < map.size(); ++i)
            m.map[i] = map.at(i).toInt(m.map[i]);
    }
    if (has(o, "inverted")) {
        const QJsonArray inverted = readArray(o, "inverted");
        for (qsizetype i = 0; i < qsizetype(m.inverted.size()) && i < inverted.size(); ++i)
            m.inverted[i] = inverted.at(i).isBool() && inverted.at(i).toBool();
    }
    m.presetName = readString(o, "presetName");
    m.combinedPedals = readBool(o, "combinedPedals", false);
    m.combinedPedalsCenter = readFloat(o, "combinedPedalsCenter", 0.0f);
    return m;
}

QJsonObject AxisMapping::toJson() const
{
    QJsonObject o;
    QJsonArray mapArray;
    for (int axis : map)
        mapArray.append(axis);
    o.insert(key("map"), mapArray);
    QJsonArray invertedArray;
    for (bool inv : inverted)
        invertedArray.append(inv);
    o.insert(key("inverted"), invertedArray);
    o.insert(key("presetName"), presetName);
    if (combinedPedals)
        o.insert(key("combinedPedals"), true);
    if (combinedPedalsCenter != 0.0f)
        o.insert(key("combinedPedalsCenter"), fromFloat(combinedPedalsCenter));
    return o;
}

DeviceConfig DeviceConfig::fromJson(const QJsonObject& o)
{
    DeviceConfig d;
    d.productName = readString(o, "productName");
    d.instanceGuid = readString(o, "instanceGuid");
    d.devicePath = readString(o, "devicePath");
    d.uniqId = readString(o, "uniqId");
    d.vendorId = quint16(readInt(o, "vendorId", 0));
    d.productId = quint16(readInt(o, "productId", 0));

    d.hasCustomAxisMapping = readBool(o, "hasCustomAxisMapping", false);
    if (d.hasCustomAxisMapping && has(o, "axisMapping"))
        d.axisMapping = AxisMapping::fromJson(readObject(o, "axisMapping"));

    d.hasCustomShifterMapping = readBool(o, "hasCustomShifterMapping", false);
    if (d.hasCustomShifterMapping && has(o, "shifterMapping")) {
        const QJsonObject shifter = readObject(o, "shifterMapping");
        if (has(shifter, "buttonIndex")) {
            const QJsonArray buttons = readArray(shifter, "buttonIndex");
            auto& positions = d.shifterMapping.buttonIndex;
            for (qsizetype i = 0; i < qsizetype(positions.size()) && i < buttons.size(); ++i)
                positions[i] = buttons.at(i).toInt(positions[i]);
        }
    }
    return d;
}

QJsonObject DeviceConfig::toJson() const
{
    QJsonObject o;
    if (!productName.isEmpty())
        o.insert(key("productName"), productName);
    if (!instanceGuid.isEmpty())
        o.insert(key("instanceGuid"), instanceGuid);
    if (!devicePath.isEmpty())
        o.insert(key("devicePath"), devicePath);
    if (!uniqId.isEmpty())
        o.insert(key("uniqId"), uniqId);
    if (vendorId != 0)
        o.insert(key("vendorId"), int(vendorId));
    if (productId != 0)
        o.insert(key("productId"), int(productId));
    if (hasCustomAxisMapping) {
        o.insert(key("axisMapping"), axisMapping.toJson());
        o.insert(key("hasCustomAxisMapping"), true);
    }
    if (hasCustomShifterMapping) {
        QJsonArray buttons;
        for (int button : shifterMapping.buttonIndex)
            buttons.append(button);
        o.insert(key("shifterMapping"), QJsonObject {{QStringLiteral("buttonIndex"), buttons}});
        o.insert(key("hasCustomShifterMapping"), true);
    }
    return o;
}

DeviceConnections DeviceConnections::fromJson(const QJsonObject& o)
{
    DeviceConnections c;
    if (has(o, "bridge")) {
        const QJsonObject bridge = readObject(o, "bridge");
        c.portName = readString(bridge, "portName");
        c.baudRate = readInt(bridge, "baudRate", 115200);
    }
    if (has(o, "wheelBase"))
        c.wheelBase = DeviceConfig::fromJson(readObject(o, "wheelBase"));
    if (has(o, "pedals"))
        c.pedals = DeviceConfig::fromJson(readObject(o, "pedals"));
    if (has(o, "shifter"))
        c.shifter = DeviceConfig::fromJson(readObject(o, "shifter"));
    return c;
}

QJsonObject DeviceConnections::toJson() const
{
    QJsonObject o;
    if (!portName.isEmpty()) {
        o.insert(key("bridge"),
            QJsonObject {{QStringLiteral("portName"), portName}, {QStringLiteral("baudRate"), baudRate}});
    }
    if (wheelBase.hasIdentity())
        o.insert(key("wheelBase"), wheelBase.toJson());
    if (pedals.hasIdentity())
        o.insert(key("pedals"), pedals.toJson());
    if (shifter.hasIdentity())
        o.insert(key("shifter"), shifter.toJson());
    return o;
}

} // namespace quorvex
