#pragma once

#include "api/apitiming.h"
#include "api/websocketserver.h"
#include "apiclient.h"
#include "support/controllerrig.h"

#include <memory>

namespace velt::test {

// The API handlers' timings for one test, put back when it ends; make it
// before the rig, whose handlers copy the timings they are made with.
struct ApiTimingScope {
    explicit ApiTimingScope(const quorvex::ApiTiming& timing) { quorvex::ApiTiming::setCurrent(timing); }
    ~ApiTimingScope() { quorvex::ApiTiming::reset(); }
    ApiTimingScope(const ApiTimingScope&) = delete;
    ApiTimingScope& operator=(const ApiTimingScope&) = delete;
};

// The remote API as the window runs it: the bridge controller on its test
// doubles (ControllerRig), the WebSocket server on an ephemeral loopback
// port without mDNS, the handlers a test adds, and clients over real
// sockets. Construct it inside a test function.
class ApiRig {
public:
    explicit ApiRig(const quorvex::ControllerTiming& timing = ControllerRig::fastTiming());
    // The server over a controller rig the test made, which outlives this.
    explicit ApiRig(ControllerRig& rig);
    ~ApiRig();

    ControllerRig& rig() { return *m_rig; }
    quorvex::QuorvexController& controller() { return m_rig->controller(); }
    quorvex::WebSocketServer& server() { return *m_server; }

    // Creates a handler of that class as the window does (the controller,
    // the server as parent) and registers it.
    template<class Handler>
    Handler* addHandler()
    {
        auto* handler = new Handler(&controller(), m_server.get());
        m_server->registerHandler(handler);
        return handler;
    }

    // The first client, connected on first use; further ones on demand.
    ApiClient& client();
    std::unique_ptr<ApiClient> connectClient();

private:
    void startServer();

    std::unique_ptr<ControllerRig> m_ownRig;
    ControllerRig* m_rig;
    std::unique_ptr<quorvex::WebSocketServer> m_server;
    std::unique_ptr<ApiClient> m_client;
};

} // namespace velt::test
