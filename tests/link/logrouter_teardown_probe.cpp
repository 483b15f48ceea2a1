// Logs through the router while the application and then the router itself
// are torn down, with the routing message handler still installed.

#include "link/logrouter.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

QtMessageHandler previousHandler = nullptr;

void routingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    quorvex::LogRouter::instance()->route(type, message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// Built before the router, so destroyed after it.
struct LateLogger {
    ~LateLogger() { qWarning("logged after the router was destroyed"); }
} lateLogger;

class DyingChild : public QObject {
public:
    using QObject::QObject;
    ~DyingChild() override { qWarning("logged while the application is destroyed"); }
};

} // namespace

int main(int argc, char* argv[])
{
    auto* app = new QCoreApplication(argc, argv);
    QObject::connect(quorvex::LogRouter::instance(), &quorvex::LogRouter::logEmitted,
        [](QtMsgType, const QString& line) { std::fprintf(stderr, "delivered: %s\n", qPrintable(line)); });
    previousHandler = qInstallMessageHandler(routingHandler);
    new DyingChild(app);

    qWarning("delivered before exit");
    QTimer::singleShot(0, app, &QCoreApplication::quit);
    app->exec();

    qWarning("logged after the loop has finished");
    delete app;
    qWarning("logged after the application is gone");
    return 0;
}
