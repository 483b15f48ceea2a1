#include "link/portchoice.h"

#include "link/quorvexserialport.h"

#include <QCoreApplication>

namespace quorvex {

bool isUsbPort(const SerialPortEntry& port)
{
    return port.vendorId != 0;
}

QString portChoiceText(const SerialPortEntry& port)
{
    // One pass each, so a "%" in a description stays as it is.
    QString text = port.description.isEmpty()
        ? port.portName
        : QStringLiteral("%1 — %2").arg(port.portName, port.description);
    if (!isUsbPort(port))
        text = QCoreApplication::translate("PortChoice", "%1 (not USB)").arg(text);
    return text;
}

int preselectedPort(const QList<SerialPortEntry>& ports, const QString& kept, const QString& remembered,
    const QString& preferred, const QString& taken)
{
    return preselectedPort(
        ports, kept, remembered, preferred, taken.isEmpty() ? QStringList() : QStringList {taken});
}

int preselectedPort(const QList<SerialPortEntry>& ports, const QString& kept, const QString& remembered,
    const QString& preferred, const QStringList& taken)
{
    // The user's own pick stays whatever it is; a port picked for the user
    // is a free USB port.
    const auto find = [&ports, &taken](const QString& name, bool forUser) {
        for (int i = 0; !name.isEmpty() && i < ports.size(); ++i) {
            if (ports[i].portName == name && (!forUser || (isUsbPort(ports[i]) && !taken.contains(name))))
                return i;
        }
        return -1;
    };
    for (const int found : {find(kept, false), find(remembered, true), find(preferred, true)}) {
        if (found >= 0)
            return found;
    }
    for (int i = 0; i < ports.size(); ++i) {
        if (isUsbPort(ports[i]) && !taken.contains(ports[i].portName))
            return i;
    }
    return -1;
}

} // namespace quorvex
