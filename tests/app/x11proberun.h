#pragma once

#include "support/xvfbdisplay.h"

#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QString>
#include <QStringList>

namespace velt::test {

// What a probe on its own X server said: each line of its output as its
// first word and the rest; `failure` says why when it did not end well.
struct X11ProbeRun {
    QString failure;
    QMap<QString, QString> report;
};

// Runs `probe` with `arguments` on a private X server (Xvfb, one screen of
// `screen`) with openbox as its window manager, until it ends.
inline X11ProbeRun runX11Probe(const QString& xvfb, const QString& openbox, const QString& screen,
    const QString& probe, const QStringList& arguments, int timeoutMs = 180000)
{
    X11ProbeRun run;
    XvfbDisplay display;
    if (!display.start(xvfb, screen)) {
        run.failure = QStringLiteral("no X server");
        return run;
    }
    QProcess windowManager;
    windowManager.setProcessEnvironment(display.environment());
    windowManager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!windowManager.waitForStarted()) {
        run.failure = QStringLiteral("no window manager");
        return run;
    }
    const auto stop = qScopeGuard([&windowManager] {
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000))
            windowManager.kill();
    });
    QProcess process;
    process.setProcessEnvironment(display.environment());
    process.start(probe, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        run.failure = QStringLiteral("the probe did not end");
        process.kill();
        process.waitForFinished();
        return run;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.failure = QStringLiteral("exit %1: %2")
                          .arg(process.exitCode())
                          .arg(QString::fromUtf8(process.readAllStandardError()));
        return run;
    }
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            run.report.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
    }
    return run;
}

} // namespace velt::test
