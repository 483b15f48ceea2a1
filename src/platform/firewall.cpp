#include "platform/firewall.h"

#include <QDebug>

namespace quorvex {

namespace {

Firewall::Hook& hook()
{
    static Firewall::Hook h;
    return h;
}

} // namespace

void Firewall::ensureInboundRule(const QString& ruleName, quint16 port)
{
    if (const Hook& h = hook()) {
        h(ruleName, port);
        return;
    }
    qInfo().noquote() << QStringLiteral("Firewall: rule \"%1\" left to the system; if a firewall is active, "
                                        "allow inbound TCP port %2 for phones to connect")
                             .arg(ruleName)
                             .arg(port);
}

void Firewall::setHook(Hook hook_)
{
    hook() = std::move(hook_);
}

} // namespace quorvex
