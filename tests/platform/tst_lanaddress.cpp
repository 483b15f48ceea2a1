/*
 * Checks which address LanAddress picks out of a list of network interfaces, and the score it
 * gives to single addresses. choose() and score() are table driven: Qt Test calls the slot ending
 * in _data first and then the test slot once per row. Their input is built by hand, so the results
 * do not depend on the machine, while system() asks the real one. The two tables belong together,
 * since the winners expected in choose() follow from the numbers in score(): a changed score can
 * need new rows in both.
 */
#include "support/testmain.h"

#include "platform/lanaddress.h"
#include "support/fakeinterfaces.h"

using quorvex::LanAddress;
using Interfaces = QList<LanAddress::Interface>;

// A QList of a declared element type works as a metatype too, so the Interfaces column needs no
// declaration of its own. The macro specialises a Qt template and has to stand at global scope.
Q_DECLARE_METATYPE(LanAddress::Interface)

using velt::test::iface;

namespace {

// The rows below show the letters at work: without u or r an interface is skipped, and l adds the
// loopback flag. What this helper builds passes those checks and leaves name and addresses to
// decide.
LanAddress::Interface lan(const QString& name, const QStringList& addresses)
{
    return iface(name, QStringLiteral("ur"), addresses);
}

} // namespace

class TestLanAddress : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choose_data()
    {
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<QString>("address");

        const QString lo = QStringLiteral("127.0.0.1");
        // An empty list has to give the loopback text, the same fallback as when filtering leaves
        // no candidate.
        QTest::newRow("nothing") << Interfaces {} << lo;
        QTest::newRow("loopback only") << Interfaces {iface("lo", "url", {"127.0.0.1"})} << lo;
        QTest::newRow("wsl adapter skipped by name") << Interfaces {lan("vEthernet (WSL)", {"172.20.0.1"}),
            lan("Wi-Fi", {"192.168.0.42"})} << "192.168.0.42";
        QTest::newRow("192.168 beats an earlier 10")
            << Interfaces {lan("eth0", {"10.0.0.5"}), lan("wlan0", {"192.168.0.7"})} << "192.168.0.7";
        QTest::newRow("192.168 beats a later 10")
            << Interfaces {lan("wlan0", {"192.168.0.7"}), lan("eth0", {"10.0.0.5"})} << "192.168.0.7";
        // Both score 100, so a later candidate has to score strictly higher to replace the one
        // already found.
        QTest::newRow("first of equal scores")
            << Interfaces {lan("eth0", {"192.168.0.9"}), lan("wlan0", {"192.168.0.7"})} << "192.168.0.9";
        QTest::newRow("first of equal scores, one interface")
            << Interfaces {lan("eth0", {"192.168.0.9", "192.168.0.7"})} << "192.168.0.9";
        QTest::newRow("carrier-grade NAT beats nothing")
            << Interfaces {lan("eth0", {"100.100.1.1"})} << "100.100.1.1";
        // Same address as in the row above, so here the name alone leads to the fallback.
        QTest::newRow("tailscale adapter skipped") << Interfaces {lan("Tailscale", {"100.100.1.1"})} << lo;
        QTest::newRow("tailscale in any case")
            << Interfaces {lan("TailScale0", {"10.1.1.1"}), lan("wlan0", {"192.168.1.20"})} << "192.168.1.20";
        QTest::newRow("172.16/12 alone") << Interfaces {lan("eth0", {"172.20.3.4"})} << "172.20.3.4";
        // 50 against 10 in the score table, although the carrier-grade address comes first.
        QTest::newRow("public address beats CGNAT")
            << Interfaces {lan("eth0", {"100.64.0.1"}), lan("eth1", {"203.0.113.5"})} << "203.0.113.5";
        // Linux virtual interfaces hold private addresses that would win.
        QTest::newRow("docker bridge skipped")
            << Interfaces {lan("docker0", {"172.17.0.1"}), lan("eth0", {"203.0.113.5"})} << "203.0.113.5";
        QTest::newRow("libvirt bridge skipped")
            << Interfaces {lan("virbr0", {"192.168.122.1"}), lan("eth0", {"10.1.2.3"})} << "10.1.2.3";
        QTest::newRow("compose bridge skipped")
            << Interfaces {lan("br-3f2a9c1d", {"192.168.49.1"}), lan("eth0", {"10.1.2.3"})} << "10.1.2.3";
        QTest::newRow("veth skipped")
            << Interfaces {lan("veth12ab", {"192.168.3.1"}), lan("eth0", {"10.1.2.3"})} << "10.1.2.3";
        QTest::newRow("tunnels skipped") << Interfaces {lan("tun0", {"192.168.255.6"}),
            lan("wg0", {"192.168.2.1"}), lan("eth0", {"10.1.2.3"})}
                                         << "10.1.2.3";
        QTest::newRow("a name only containing br- is kept")
            << Interfaces {lan("abr-1", {"10.9.9.9"})} << "10.9.9.9";
        QTest::newRow("down interface skipped")
            << Interfaces {iface("eth0", "r", {"192.168.1.2"}), lan("eth1", {"10.0.0.2"})} << "10.0.0.2";
        QTest::newRow("not running skipped")
            << Interfaces {iface("eth0", "u", {"192.168.1.2"}), lan("eth1", {"10.0.0.2"})} << "10.0.0.2";
        QTest::newRow("loopback flag skipped")
            << Interfaces {iface("lo", "url", {"192.168.1.2"}), lan("eth1", {"10.0.0.2"})} << "10.0.0.2";
        QTest::newRow("IPv6 ignored")
            << Interfaces {lan("eth0", {"fe80::1", "2001:db8::1", "10.0.0.2"})} << "10.0.0.2";
        QTest::newRow("IPv6 only") << Interfaces {lan("eth0", {"2001:db8::1"})} << lo;
    }

    void choose()
    {
        QFETCH(Interfaces, interfaces);
        QTEST(LanAddress::chooseText(interfaces), "address");
    }

    void score_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("score");

        QTest::newRow("192.168.0.0") << "192.168.0.0" << 100;
        QTest::newRow("192.168.255.255") << "192.168.255.255" << 100;
        QTest::newRow("192.169.0.1") << "192.169.0.1" << 50;
        QTest::newRow("10.255.0.1") << "10.255.0.1" << 90;
        // 172.16/12 runs from 172.16 to 172.31, so the neighbours 172.15 and 172.32 drop from 80
        // to the general 50.
        QTest::newRow("172.15.0.1") << "172.15.0.1" << 50;
        QTest::newRow("172.16.0.1") << "172.16.0.1" << 80;
        QTest::newRow("172.31.255.1") << "172.31.255.1" << 80;
        QTest::newRow("172.32.0.1") << "172.32.0.1" << 50;
        // 100.64/10 runs from 100.64 to 100.127. Its addresses score 10, below the 50 of the
        // neighbours 100.63 and 100.128.
        QTest::newRow("100.63.0.1") << "100.63.0.1" << 50;
        QTest::newRow("100.64.0.1") << "100.64.0.1" << 10;
        QTest::newRow("100.127.255.1") << "100.127.255.1" << 10;
        QTest::newRow("100.128.0.1") << "100.128.0.1" << 50;
        QTest::newRow("169.254.1.1") << "169.254.1.1" << 50;
        QTest::newRow("IPv6") << "fd00::1" << -1;
    }

    void score()
    {
        QFETCH(QString, address);
        QTEST(LanAddress::score(QHostAddress(address)), "score");
    }

    // The system's own list gives a usable dotted IPv4 text.
    void system()
    {
        // QHostAddress has no IPv4 protocol when its text is empty or does not parse, so the
        // comparison below covers the form of the text too.
        const QHostAddress address(LanAddress::forPhone());
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!LanAddress::systemInterfaces().isEmpty());
    }
};

VELT_TEST_MAIN(TestLanAddress)
#include "tst_lanaddress.moc"
