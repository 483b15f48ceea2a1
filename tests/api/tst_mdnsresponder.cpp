#include "support/testmain.h"

#include "api/mdnsresponder.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QUdpSocket>

using quorvex::LanAddress;
using quorvex::MdnsResponder;

namespace {

const QByteArray kName = "drovane-transmitter.local";

struct Question {
    QByteArray name; // wire form
    quint16 type = 1;
    quint16 cls = 1;
};

QByteArray wire(const QByteArray& dotted)
{
    return MdnsResponder::encodeDnsName(dotted);
}

QByteArray query(quint16 id, const QList<Question>& questions, quint8 flags = 0, int count = -1)
{
    QByteArray out;
    const int qd = count < 0 ? int(questions.size()) : count;
    out.append(char(id >> 8)).append(char(id & 0xFF)).append(char(flags)).append('\0');
    out.append(char(qd >> 8)).append(char(qd & 0xFF));
    out.append(QByteArray(6, '\0'));
    for (const Question& q : questions) {
        out.append(q.name);
        out.append(char(q.type >> 8)).append(char(q.type & 0xFF));
        out.append(char(q.cls >> 8)).append(char(q.cls & 0xFF));
    }
    return out;
}

QNetworkInterface loopback()
{
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (i.flags().testFlag(QNetworkInterface::IsLoopBack))
            return i;
    }
    return {};
}

// A free UDP port for the test's mDNS traffic, never the system's 5353.
quint16 freePort()
{
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0);
    return s.localPort();
}

// Listens to the mDNS group on loopback at the test's port and sends
// queries there, as a phone on the link would.
struct Link {
    QUdpSocket socket;
    quint16 port;
    QList<QByteArray> responses;

    explicit Link(quint16 port_) : port(port_) { }

    bool open()
    {
        if (!socket.bind(
                QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return false;
        if (!socket.joinMulticastGroup(MdnsResponder::groupAddress(), loopback()))
            return false;
        socket.setMulticastInterface(loopback());
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            while (socket.hasPendingDatagrams()) {
                const QByteArray d = socket.receiveDatagram().data();
                if (d.size() > 2 && (uchar(d[2]) & 0x80))
                    responses.append(d);
            }
        });
        return true;
    }

    void send(const QByteArray& datagram)
    {
        socket.writeDatagram(datagram, MdnsResponder::groupAddress(), port);
    }

    int answersWithId(quint16 id) const
    {
        int n = 0;
        for (const QByteArray& r : responses)
            n += (uchar(r[0]) << 8 | uchar(r[1])) == id;
        return n;
    }
};

} // namespace

class TestMdnsResponder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encoding()
    {
        const QByteArray name = wire(kName);
        QCOMPARE(name,
            QByteArray("\x13"
                       "drovane-transmitter"
                       "\x05"
                       "local",
                26)
                + QByteArray(1, '\0'));
        QCOMPARE(wire("a..b"),
            QByteArray("\x01"
                       "a"
                       "\x00"
                       "\x01"
                       "b"
                       "\x00",
                6));

        const QByteArray answer = MdnsResponder::buildResponse(0xBEEF, name, QHostAddress("192.168.0.42"));
        const QByteArray header("\xBE\xEF\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12);
        const QByteArray record("\x00\x01\x80\x01\x00\x00\x00\x78\x00\x04\xC0\xA8\x00\x2A", 14);
        QCOMPARE(answer, header + name + record);
    }

    // Which datagrams ask for the name, and with which id.
    void questions_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("id"); // -1: not asked for

        const QByteArray ours = wire(kName);
        const QByteArray other = wire("other-host.local");
        QTest::newRow("A") << query(7, {{ours}}) << 7;
        QTest::newRow("mixed case, unicast-response bit")
            << query(0x1234, {{wire("Drovane-TRANSMITTER.Local"), 1, 0x8001}}) << 0x1234;
        QTest::newRow("ANY") << query(9, {{ours, 255, 1}}) << 9;
        QTest::newRow("AAAA") << query(9, {{ours, 28, 1}}) << -1;
        QTest::newRow("class CH") << query(9, {{ours, 1, 3}}) << -1;
        QTest::newRow("a response") << query(9, {{ours}}, 0x84) << -1;
        QTest::newRow("11 bytes") << query(9, {{ours}}).left(11) << -1;
        QTest::newRow("header only") << query(9, {}, 0, 1) << -1;
        QTest::newRow("another host's question first") << query(3, {{other}, {ours}}) << 3;
        QTest::newRow("another host only") << query(3, {{other}}) << -1;
        QTest::newRow("a longer name") << query(3, {{wire("drovane-transmitter.local.evil")}}) << -1;
        QTest::newRow("a shorter name") << query(3, {{wire("drovane-transmitter")}}) << -1;
        QTest::newRow("our name compressed") << query(3, {{other}, {QByteArray("\xC0\x0C", 2)}}) << -1;
        QTest::newRow("a compressed name skipped") << query(3, {{QByteArray("\xC0\x0C", 2)}, {ours}}) << 3;
        QTest::newRow("two matching questions") << query(5, {{ours}, {ours, 255, 1}}) << 5;
        QTest::newRow("AAAA then A") << query(5, {{ours, 28, 1}, {ours}}) << 5;
        QTest::newRow("no question counted") << query(5, {{ours}}, 0, 0) << -1;
        QTest::newRow("more questions counted than sent") << query(5, {{other}, {ours}}, 0, 9) << 5;
        QTest::newRow("truncated after the name") << query(5, {{ours}}).chopped(2) << -1;
        QTest::newRow("truncated inside another name") << query(5, {{other}, {ours}}).left(15) << -1;
        QTest::newRow("label running past the end") << query(5,
            {{QByteArray("\x3F"
                         "abc",
                4)}}) << -1;
    }

    void questions()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, id);
        quint16 got = 0;
        QCOMPARE(MdnsResponder::asksFor(datagram, wire(kName), &got), id >= 0);
        if (id >= 0)
            QCOMPARE(int(got), id);
    }

    // Random and mutated datagrams: the parser never reads past the end
    // (the sanitizer would stop the test) and a yes always carries the
    // datagram's own id.
    void fuzz()
    {
        QRandomGenerator random(20240611);
        const QByteArray name = wire(kName);
        const QByteArray valid = query(0x4242, {{wire("x.local")}, {name}, {name, 255, 1}});
        for (int round = 0; round < 20000; ++round) {
            QByteArray d;
            if (round % 2 == 0) {
                d.resize(random.bounded(0, 80));
                for (char& c : d)
                    c = char(random.bounded(256));
                if (d.size() >= 6 && round % 4 == 0)
                    d[5] = char(random.bounded(1, 4)); // a small question count
            } else {
                d = valid;
                const int flips = random.bounded(1, 6);
                for (int f = 0; f < flips; ++f)
                    d[random.bounded(int(d.size()))] = char(random.bounded(256));
                d.truncate(random.bounded(int(d.size()) + 1));
            }
            // Exactly the bytes of the datagram: a heap copy ASan can guard.
            const QByteArray exact(d.constData(), d.size());
            quint16 id = 0;
            if (MdnsResponder::asksFor(exact, name, &id))
                QCOMPARE(id, quint16(uchar(exact[0]) << 8 | uchar(exact[1])));
        }
    }

    void onLink_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("onLink");

        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("same /24") << "192.168.0.77" << true;
        QTest::newRow("other /24") << "192.168.1.77" << false;
        QTest::newRow("same /8 of a down interface") << "10.1.2.3" << false;
        QTest::newRow("far away") << "203.0.113.9" << false;
    }

    void onLink()
    {
        QFETCH(QString, sender);
        LanAddress::Interface wifi;
        wifi.up = wifi.running = true;
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress("192.168.0.42"));
        entry.setPrefixLength(24);
        wifi.entries = {entry};
        LanAddress::Interface down;
        entry.setIp(QHostAddress("10.0.0.1"));
        entry.setPrefixLength(8);
        down.entries = {entry};
        QTEST(MdnsResponder::isOnLink(QHostAddress(sender), {wifi, down}), "onLink");
    }

    // Over the loopback interface at a port of the test's: one answer per
    // query that asks, none for one that does not, none without an address.
    void answers()
    {
        const quint16 port = freePort();
        int lookups = 0;
        MdnsResponder responder(QStringLiteral("drovane-transmitter"));
        responder.setPort(port);
        responder.setInterface(loopback());
        responder.setAddressSource([&lookups] {
            return ++lookups == 1 ? QHostAddress() : QHostAddress(QStringLiteral("192.168.0.42"));
        });
        Link link(port);
        if (!link.open() || !responder.start())
            QSKIP("this machine offers no multicast on the loopback interface");
        QVERIFY(responder.start());
        QVERIFY(responder.isStarted());

        const QByteArray name = wire(kName);
        link.send(query(1, {{name}})); // the first lookup finds no address
        link.send(query(2, {{name, 28, 1}}));
        link.send(query(3, {{name}, {wire("DROVANE-transmitter.local"), 255, 0x8001}}));
        link.send(query(4, {{name}}));
        QVERIFY(QTest::qWaitFor([&] { return link.answersWithId(4) > 0; }, 10000));
        QCOMPARE(link.answersWithId(1), 0);
        QCOMPARE(link.answersWithId(2), 0);
        QCOMPARE(link.answersWithId(3), 1);
        QCOMPARE(link.responses.size(), 2);
        QCOMPARE(link.responses.last(), MdnsResponder::buildResponse(4, name, QHostAddress("192.168.0.42")));

        responder.stop();
        QVERIFY(!responder.isStarted());
    }

    // A real resolver's codec (python3-zeroconf) builds the question and
    // reads the answer.
    void outsideResolver()
    {
        const quint16 port = freePort();
        MdnsResponder responder(QStringLiteral("drovane-transmitter"));
        responder.setPort(port);
        responder.setInterface(loopback());
        responder.setAddressSource([] { return QHostAddress(QStringLiteral("192.168.0.42")); });
        Link link(port);
        if (!link.open() || !responder.start())
            QSKIP("this machine offers no multicast on the loopback interface");
        link.socket.close();

        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
            {QFINDTESTDATA("mdnsquery.py"), QString::number(port),
                QStringLiteral("drovane-transmitter.local.")});
        QVERIFY(QTest::qWaitFor([&] { return python.state() == QProcess::NotRunning; }, 60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
            QStringLiteral("drovane-transmitter.local. 192.168.0.42 120"));
    }
};

VELT_TEST_MAIN(TestMdnsResponder)
#include "tst_mdnsresponder.moc"
