#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velt {

// Why a name cannot be taken, empty when it can.
using NameCheck = std::function<QString(const QString& name)>;

// The kit's one-line prompt for a name, asked again with the text as typed
// after a box that gives the check's reason, until the name passes or the
// prompt is cancelled. The name; a null string after Cancel (ok false).
QString askName(QWidget* parent, const QString& title, const QString& label, const QString& offered,
    const NameCheck& check, bool* ok = nullptr);

} // namespace velt
