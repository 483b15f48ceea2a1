#include "support/testmain.h"

#include "api/mdnsresponder.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>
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

QByteArray pointerTo(qsizetype offset)
{
    QByteArray pointer;
    pointer.append(char(0xC0 | (offset >> 8))).append(char(offset & 0xFF));
    return pointer;
}

// `base` written out (asked as AAAA), then `depth` questions that each point
// to the one before, also asked as AAAA; then `then`.
QList<Question> pointerChain(const QByteArray& base, int depth, QList<Question> then = {})
{
    QList<Question> questions {{base, 28, 1}};
    qsizetype previous = 12;
    qsizetype next = 12 + base.size() + 4;
    for (int i = 0; i < depth; ++i) {
        questions.append({pointerTo(previous), 28, 1});
        previous = next;
        next += 6;
    }
    return questions + then;
}

// Where the last question of a chain of `depth` starts.
qsizetype chainEnd(const QByteArray& base, int depth)
{
    return depth == 0 ? 12 : 12 + base.size() + 4 + 6 * (depth - 1);
}

// A datagram that costs as much as it can: questions of another host's name
// reached through a chain of pointers as long as allowed, many times over,
// and this host's question only at the end.
QByteArray costlyQuery(const QByteArray& ours)
{
    const QByteArray other = MdnsResponder::encodeDnsName("other-host.local");
    QList<Question> costly;
    for (int i = 0; i < 300; ++i)
        costly.append({pointerTo(chainEnd(other, 16)), 1, 1});
    costly.append({ours});
    return query(3, pointerChain(other, 16, costly));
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
// queries there, as a phone on the link would. Without joining the group
// itself it hears only what the responder's membership brings in.
struct Link {
    QUdpSocket socket;
    quint16 port;
    QList<QByteArray> responses;

    explicit Link(quint16 port_) : port(port_) { }

    bool open(bool join = true)
    {
        if (!socket.bind(
                QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
            return false;
        if (join && !socket.joinMulticastGroup(MdnsResponder::groupAddress(), loopback()))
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

        // A multicast answer carries id 0 whatever the query's.
        const QByteArray answer = MdnsResponder::buildResponse(name, QHostAddress("192.168.0.42"));
        const QByteArray header("\x00\x00\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12);
        const QByteArray record("\x00\x01\x80\x01\x00\x00\x00\x78\x00\x04\xC0\xA8\x00\x2A", 14);
        QCOMPARE(answer, header + name + record);
    }

    // Which datagrams ask for the name, written out or compressed.
    void questions_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("asked");

        const QByteArray ours = wire(kName);
        const QByteArray other = wire("other-host.local");
        const QByteArray toFirstName("\xC0\x0C", 2); // a pointer to offset 12
        QTest::newRow("A") << query(7, {{ours}}) << true;
        QTest::newRow("mixed case, unicast-response bit")
            << query(0x1234, {{wire("Drovane-TRANSMITTER.Local"), 1, 0x8001}}) << true;
        QTest::newRow("ANY") << query(9, {{ours, 255, 1}}) << true;
        QTest::newRow("AAAA") << query(9, {{ours, 28, 1}}) << false;
        QTest::newRow("class CH") << query(9, {{ours, 1, 3}}) << false;
        QTest::newRow("a response") << query(9, {{ours}}, 0x84) << false;
        QTest::newRow("11 bytes") << query(9, {{ours}}).left(11) << false;
        QTest::newRow("header only") << query(9, {}, 0, 1) << false;
        QTest::newRow("another host's question first") << query(3, {{other}, {ours}}) << true;
        QTest::newRow("another host only") << query(3, {{other}}) << false;
        QTest::newRow("a longer name") << query(3, {{wire("drovane-transmitter.local.evil")}}) << false;
        QTest::newRow("a shorter name") << query(3, {{wire("drovane-transmitter")}}) << false;
        QTest::newRow("two matching questions") << query(5, {{ours}, {ours, 255, 1}}) << true;
        QTest::newRow("AAAA then A") << query(5, {{ours, 28, 1}, {ours}}) << true;
        QTest::newRow("no question counted") << query(5, {{ours}}, 0, 0) << false;
        QTest::newRow("more questions counted than sent") << query(5, {{other}, {ours}}, 0, 9) << true;
        QTest::newRow("truncated after the name") << query(5, {{ours}}).chopped(2) << false;
        QTest::newRow("truncated inside another name") << query(5, {{other}, {ours}}).left(15) << false;
        QTest::newRow("label running past the end") << query(5,
            {{QByteArray("\x3F"
                         "abc",
                4)}}) << false;

        // Compression: a resolver asking for AAAA and A together writes the
        // name once and points back to it.
        QTest::newRow("AAAA, then A by pointer") << query(3, {{ours, 28, 1}, {toFirstName}}) << true;
        QTest::newRow("another host, then a pointer to it") << query(3, {{other}, {toFirstName}}) << false;
        // "local" shared with the question before: the host label written
        // out, the rest a pointer to the first question's ".local".
        const QByteArray hostThenLocal = QByteArray("\x13"
                                                    "DROVANE-transmitter"
                                                    "\xC0\x17",
            22);
        QTest::newRow("host label, then a pointer to .local")
            << query(3, {{other, 28, 1}, {hostThenLocal}}) << true;
        QTest::newRow("pointer to itself") << query(3, {{toFirstName}}) << false;
        QTest::newRow("pointer forwards") << query(3, {{QByteArray("\xC0\x12", 2)}, {ours, 28, 1}}) << false;
        QTest::newRow("pointer cut off") << query(3, {{ours, 28, 1}}, 0, 2) + QByteArray("\xC0", 1) << false;
        const QByteArray loop = QByteArray("\x13"
                                           "drovane-transmitter"
                                           "\xC0\x0C",
            22); // the host label, then back to itself
        QTest::newRow("pointer loop") << query(3, {{loop}}) << false;

        // Chains of pointers: a name is followed through 16 at most.
        const auto chainTo = [&](int depth) {
            QList<Question> questions = pointerChain(ours, depth);
            questions.last().type = 1;
            return query(3, questions);
        };
        QTest::newRow("through 3 pointers") << chainTo(3) << true;
        QTest::newRow("through 16 pointers") << chainTo(16) << true;
        QTest::newRow("through 17 pointers") << chainTo(17) << false;
        QTest::newRow("through 300 pointers") << chainTo(300) << false;
        // The work per datagram: a question that comes after thousands of
        // labels and pointers is not looked at; an honest crowd of
        // questions is.
        QTest::newRow("after 300 costly questions") << costlyQuery(ours) << false;
        QList<Question> crowd(60, {other});
        crowd.append({ours});
        QTest::newRow("after 60 other questions") << query(3, crowd) << true;
    }

    void questions()
    {
        QFETCH(QByteArray, datagram);
        QTEST(MdnsResponder::asksFor(datagram, wire(kName)), "asked");
    }

    // Random and mutated datagrams: the parser never reads past the end
    // and never loops (the sanitizer or the time-out would stop the test).
    void fuzz()
    {
        QRandomGenerator random(20240611);
        const QByteArray name = wire(kName);
        const QByteArray valid =
            query(0x4242, {{wire("x.local")}, {name, 28, 1}, {QByteArray("\xC0\x19", 2)}, {name, 255, 1}});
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
            MdnsResponder::asksFor(exact, name);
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

    // Only senders on the computer's own networks (or the computer itself)
    // are answered, whatever they ask: the rule, and what the receive path
    // makes of a question for the name from each.
    void onLink()
    {
        QFETCH(QString, sender);
        QFETCH(bool, onLink);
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
        QCOMPARE(MdnsResponder::isOnLink(QHostAddress(sender), {wifi, down}), onLink);

        MdnsResponder responder(QStringLiteral("drovane-transmitter"));
        responder.setInterfaceSource([&] { return QList<LanAddress::Interface> {wifi, down}; });
        const QHostAddress address(QStringLiteral("192.168.0.42"));
        responder.setAddressSource([&] { return address; });
        QCOMPARE(responder.answerTo(QHostAddress(sender), query(7, {{wire(kName)}})),
            onLink ? MdnsResponder::buildResponse(responder.encodedName(), address) : QByteArray());
    }

    // Over the loopback interface at a port of the test's: one answer per
    // query that asks, compressed or not, none for one that does not, none
    // without an address. Datagrams keep their order on loopback, so once
    // the last query's answer is in, every earlier one is too.
    void answers()
    {
        const quint16 port = freePort();
        int lookups = 0;
        MdnsResponder responder(QStringLiteral("drovane-transmitter"));
        responder.setPort(port);
        responder.setInterface(loopback());
        // No address at the first lookup; the fourth answer is told apart
        // by its address.
        const QHostAddress address(QStringLiteral("192.168.0.42"));
        const QHostAddress last(QStringLiteral("192.168.0.43"));
        responder.setAddressSource([&] {
            ++lookups;
            return lookups == 1 ? QHostAddress() : lookups == 4 ? last : address;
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
        link.send(query(4, {{name, 28, 1}, {QByteArray("\xC0\x0C", 2)}}));
        link.send(query(5, {{name}}));
        const QByteArray lastAnswer = MdnsResponder::buildResponse(name, last);
        QVERIFY(QTest::qWaitFor([&] { return link.responses.contains(lastAnswer); }, 10000));
        const QByteArray answer = MdnsResponder::buildResponse(name, address);
        QCOMPARE(link.responses, QList<QByteArray>({answer, answer, lastAnswer}));

        responder.stop();
        QVERIFY(!responder.isStarted());
    }

    // Started before the computer was on any network a phone could be on,
    // the responder answers once one comes up: here the loopback adapter,
    // listed at first as what it is and then as a Wi-Fi adapter would be.
    // The phone asks again and again, as a resolver does.
    void networkComesUp()
    {
        const quint16 port = freePort();
        MdnsResponder responder(QStringLiteral("drovane-transmitter"));
        responder.setPort(port);
        const QNetworkInterface lo = loopback();
        LanAddress::Interface network;
        network.name = network.humanReadableName = lo.name();
        network.index = lo.index();
        network.up = network.running = network.loopback = true;
        QNetworkAddressEntry entry;
        entry.setIp(QHostAddress(QStringLiteral("127.0.0.1")));
        entry.setPrefixLength(8);
        network.entries = {entry};
        responder.setInterfaceSource([&] { return QList<LanAddress::Interface> {network}; });
        const QHostAddress address(QStringLiteral("192.168.0.42"));
        responder.setAddressSource([&] { return address; });
        {
            QUdpSocket probe;
            if (!probe.bind(QHostAddress::AnyIPv4, 0)
                || !probe.joinMulticastGroup(MdnsResponder::groupAddress(), lo))
                QSKIP("this machine offers no multicast on the loopback interface");
        }
        Link link(port);
        QVERIFY(link.open(false));
        QVERIFY(responder.start());
        QVERIFY(responder.isStarted());

        const QByteArray name = wire(kName);
        QTimer asking;
        QObject::connect(&asking, &QTimer::timeout, [&] { link.send(query(1, {{name}})); });
        asking.start(100);
        QTest::qWait(3 * MdnsResponder::kNetworkCheckMs);
        QVERIFY(link.responses.isEmpty());
        QVERIFY(responder.joinedNetworks().isEmpty());

        network.loopback = false;
        const QByteArray answer = MdnsResponder::buildResponse(name, address);
        QVERIFY(
            QTest::qWaitFor([&] { return !link.responses.isEmpty(); }, 4 * MdnsResponder::kNetworkCheckMs));
        QCOMPARE(link.responses.first(), answer);
        QCOMPARE(responder.joinedNetworks(), QSet<int> {lo.index()});
    }

    // Costly datagrams on loopback get no answer and leave the responder
    // answering the next honest query.
    void hostileDatagrams()
    {
        const quint16 port = freePort();
        MdnsResponder responder(QStringLiteral("drovane-transmitter"));
        responder.setPort(port);
        responder.setInterface(loopback());
        int lookups = 0; // one per answer
        responder.setAddressSource([&] {
            ++lookups;
            return QHostAddress(QStringLiteral("192.168.0.42"));
        });
        Link link(port);
        if (!link.open() || !responder.start())
            QSKIP("this machine offers no multicast on the loopback interface");

        const QByteArray name = wire(kName);
        QList<Question> deep = pointerChain(name, 300);
        deep.last().type = 1;
        for (int i = 0; i < 50; ++i) {
            link.send(costlyQuery(name));
            link.send(query(4, deep));
        }
        link.send(query(5, {{name}}));
        const QByteArray answer = MdnsResponder::buildResponse(name, QHostAddress("192.168.0.42"));
        // The datagrams are read in the order sent: the last one's answer
        // comes after any other.
        QVERIFY(QTest::qWaitFor([&] { return !link.responses.isEmpty(); }, 10000));
        QCOMPARE(lookups, 1);
        QCOMPARE(link.responses, QList<QByteArray> {answer});
    }

    // A real resolver's codec (python3-zeroconf) builds the question and
    // reads the answer; asked for AAAA and A together, it writes the name
    // of the second question as a pointer.
    void outsideResolver_data()
    {
        QTest::addColumn<QString>("types");
        QTest::newRow("A") << "A";
        QTest::newRow("AAAA and A, compressed") << "AAAA,A";
    }

    void outsideResolver()
    {
        QFETCH(QString, types);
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
                QStringLiteral("drovane-transmitter.local."), types});
        QVERIFY(QTest::qWaitFor([&] { return python.state() == QProcess::NotRunning; }, 60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
            QStringLiteral("0 drovane-transmitter.local. 192.168.0.42 120"));
    }
};

VELT_TEST_MAIN(TestMdnsResponder)
#include "tst_mdnsresponder.moc"
