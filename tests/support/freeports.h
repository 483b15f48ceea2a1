#pragma once

#include <QHostAddress>
#include <QTcpServer>

namespace velt::test {

// The first of `count` loopback ports in a row, all free a moment ago; 0
// when none was found. For servers that try a run of ports from a base.
inline quint16 freePortRun(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 base = probe.serverPort();
        if (base > 65535 - count - 2)
            continue;
        probe.close();
        bool allFree = true;
        for (int i = 0; i < count && allFree; ++i) {
            QTcpServer check;
            allFree = check.listen(QHostAddress::LocalHost, quint16(base + i));
        }
        if (allFree)
            return base;
    }
    return 0;
}

} // namespace velt::test
