#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace quorvex {

// Letting other computers reach a listening port through the system's
// firewall. Desktop Linux firewalls are the user's to configure, so this
// only logs what a phone needs; the program never changes them.
class Firewall {
public:
    // Makes sure inbound TCP connections to port are admitted under the rule
    // name, as far as this platform lets the program do that.
    static void ensureInboundRule(const QString& ruleName, quint16 port);

    // Tests watch the calls through this hook (null: back to the platform).
    using Hook = std::function<void(const QString& ruleName, quint16 port)>;
    static void setHook(Hook hook);
};

} // namespace quorvex
