#include "apirig.h"

#include <QTest>

namespace velt::test {

ApiRig::ApiRig(const quorvex::ControllerTiming& timing)
    : m_ownRig(std::make_unique<ControllerRig>(timing)), m_rig(m_ownRig.get())
{
    startServer();
}

ApiRig::ApiRig(ControllerRig& rig) : m_rig(&rig)
{
    startServer();
}

void ApiRig::startServer()
{
    m_server = std::make_unique<quorvex::WebSocketServer>(&m_rig->controller());
    m_server->setMdnsPort(0);
    if (!m_server->start(0))
        QTest::qFail("the API server does not listen", __FILE__, __LINE__);
}

ApiRig::~ApiRig()
{
    m_client.reset();
    m_server.reset();
}

ApiClient& ApiRig::client()
{
    if (!m_client)
        m_client = connectClient();
    return *m_client;
}

std::unique_ptr<ApiClient> ApiRig::connectClient()
{
    const int before = m_server->clientCount();
    auto client = std::make_unique<ApiClient>(m_server->port());
    if (!client->waitConnected())
        QTest::qFail("the API client does not connect", __FILE__, __LINE__);
    // The server has registered the client once it counts it.
    if (!QTest::qWaitFor([&] { return m_server->clientCount() > before; }, 10000))
        QTest::qFail("the server does not count the client", __FILE__, __LINE__);
    return client;
}

} // namespace velt::test
