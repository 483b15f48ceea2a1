#pragma once

#include <QSignalSpy>
#include <QStringList>

namespace velt::test {

// The first argument of every emission a spy caught, as text: what a
// signal such as errorOccurred(QString) told the user, in order.
inline QStringList spyTexts(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out.append(args.at(0).toString());
    return out;
}

} // namespace velt::test
