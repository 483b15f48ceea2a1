#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

namespace velt::test {

// A private X server (Xvfb) for as long as the object lives, and what a
// child process needs to show its windows there.
class XvfbDisplay {
public:
    ~XvfbDisplay()
    {
        server.terminate();
        server.waitForFinished(5000);
    }

    // Starts the server with one screen of `size` ("1366x768"); false when
    // it does not come up.
    bool start(const QString& xvfbPath, const QString& size)
    {
        // The server writes its display number to stdout once it accepts
        // connections.
        server.start(xvfbPath,
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                size + QStringLiteral("x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server.waitForStarted() || !QTest::qWaitFor([this] { return server.canReadLine(); }, 20000))
            return false;
        display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
        return display.size() > 1;
    }

    QString name() const { return display; }

    // The system environment on this display, on the xcb platform.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The X keyboard library reads past a string's end with strndup,
        // within its own buffer; strict string checks would stop a child at
        // its start.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        asan.replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0"));
        if (!asan.isEmpty())
            env.insert(QStringLiteral("ASAN_OPTIONS"), asan);
        return env;
    }

private:
    QProcess server;
    QString display;
};

} // namespace velt::test
