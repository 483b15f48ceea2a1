#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvex {

struct SerialPortEntry;

// Every ZEL device is a USB serial device: a port the system reports
// without a USB vendor id (a board's own UART, a legacy COM port) opens
// fine and answers nothing.
bool isUsbPort(const SerialPortEntry& port);

// How every port chooser lists a port: "ttyACM0 — ZEL Transmitter", the
// name alone without a description, and "(not USB)" after a port that is
// not a USB device.
QString portChoiceText(const SerialPortEntry& port);

// The entry of ports a chooser starts on, -1 for none: `kept` (the user's
// own pick) while it is listed; else `remembered` (a port used before) or
// `preferred` (a port that looks like the device) while listed and USB;
// else the first USB port other than `taken` (a port another device of
// the program holds open). A port that is not USB is never picked for the
// user.
int preselectedPort(const QList<SerialPortEntry>& ports, const QString& kept,
    const QString& remembered = QString(), const QString& preferred = QString(),
    const QString& taken = QString());
// The same with every port in `taken` held by the program: none of them is
// picked, but for `kept`.
int preselectedPort(const QList<SerialPortEntry>& ports, const QString& kept, const QString& remembered,
    const QString& preferred, const QStringList& taken);

} // namespace quorvex
