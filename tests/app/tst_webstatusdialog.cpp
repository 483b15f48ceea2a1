// The web connection dialog over made-up network interfaces, with the API
// server on a free port.

#include "support/testmain.h"

#include "api/websocketserver.h"
#include "app/webstatusdialog.h"
#include "motion/qrcode.h"
#include "support/fakeinterfaces.h"
#include "support/gallery.h"
#include "support/zbardecoder.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>

using quorvex::LanAddress;
using quorvex::WebStatusDialog;
using Interfaces = QList<LanAddress::Interface>;

// QTest::addColumn and QFETCH find the list by its metatype. The macro specializes a template of
// the global namespace, so it stays outside the anonymous namespace below.
Q_DECLARE_METATYPE(Interfaces)

using velt::test::iface;

namespace {

// The dialog sees these interfaces while the scope lasts.
struct InterfaceScope {
    // The lister is static state of WebStatusDialog, so a scope has to exist before the dialog is
    // built. Declared first in a test, it is also destroyed last, after the dialog.
    explicit InterfaceScope(const Interfaces& list)
    {
        // The lambda holds its own copy of the list, so a test may pass a temporary.
        WebStatusDialog::setInterfaceLister([list] { return list; });
    }
    // Runs on a failed QVERIFY too, since that returns from the test function, so no made-up list
    // leaks into the next row.
    ~InterfaceScope() { WebStatusDialog::setInterfaceLister({}); }
};

struct ListeningServer {
    quorvex::WebSocketServer server {nullptr};
    ListeningServer()
    {
        server.setMdnsPort(0);
        // Port 0 lets the system pick a free port, so tests read server.port() afterwards. qFail
        // only records the failure; it does not leave the test function that is building this
        // object.
        if (!server.start(0))
            QTest::qFail("the API server does not listen", __FILE__, __LINE__);
    }
};

} // namespace

// QtTest calls each slot that has a matching _data() function once per row of that table. Every
// row builds its own interfaces, server and dialog, so rows share no state but the application's.
class TestWebStatusDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    // The address shown and the QR code, module by module the symbol the
    // encoder makes of "ws://<address>:<port>" at level M.
    void addressAndCode_data()
    {
        QTest::addColumn<Interfaces>("interfaces");
        QTest::addColumn<QString>("address");

        const QString ur = QStringLiteral("ur");
        QTest::newRow("WSL adapter beside Wi-Fi") << Interfaces {iface("vEthernet (WSL)", ur, {"172.20.0.1"}),
            iface("Wi-Fi", ur, {"192.168.0.42"})} << "192.168.0.42";
        // This row and the next hold the same two addresses in opposite order, so the address
        // range has to decide, not the position in the list.
        QTest::newRow("10/8 before 192.168/16") << Interfaces {iface("eth0", ur, {"10.0.0.5"}),
            iface("wlan0", ur, {"192.168.0.7"})} << "192.168.0.7";
        QTest::newRow("192.168/16 before 10/8") << Interfaces {iface("wlan0", ur, {"192.168.0.7"}),
            iface("eth0", ur, {"10.0.0.5"})} << "192.168.0.7";
        QTest::newRow("two 192.168 addresses: the first")
            << Interfaces {iface("eth0", ur, {"fe80::1", "192.168.5.9"}), iface("wlan0", ur, {"192.168.0.7"})}
            << "192.168.5.9";
        QTest::newRow("carrier-grade NAT only")
            << Interfaces {iface("wwan0", ur, {"100.100.1.1"})} << "100.100.1.1";
        // Address and flags equal those of the row above; only the adapter name differs, so the
        // name alone must rule it out.
        QTest::newRow("the same on a Tailscale adapter")
            << Interfaces {iface("Tailscale", ur, {"100.100.1.1"})} << "127.0.0.1";
        // The flag letters are u for up, r for running and l for loopback. "r" alone is an adapter
        // that is down and "u" alone one that is not running, so neither private address counts
        // and the loopback address remains.
        QTest::newRow("loopback, down and not running") << Interfaces {iface("lo", "url", {"127.0.0.1"}),
            iface("eth0", "r", {"192.168.1.2"}), iface("eth1", "u", {"10.1.1.1"})}
                                                        << "127.0.0.1";
        QTest::newRow("no interfaces") << Interfaces {} << "127.0.0.1";
    }

    void addressAndCode()
    {
        QFETCH(Interfaces, interfaces);
        QFETCH(QString, address);

        InterfaceScope scope(interfaces);
        ListeningServer api;
        WebStatusDialog dialog(&api.server);
        const QString url = QStringLiteral("ws://%1:%2").arg(address).arg(api.server.port());
        QCOMPARE(dialog.address(), address);
        QCOMPARE(dialog.webSocketUrl(), url);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("addressLabel"))->text(), address);

        const QImage shown = dialog.findChild<QLabel*>(QStringLiteral("qrLabel"))->pixmap().toImage();
        const QByteArray utf8 = url.toUtf8();
        // These arguments have to match the dialog's own encoding: another level, version range or
        // mask can give a different symbol for the same text.
        const quorvex::QrCode code =
            quorvex::QrCode::encodeSegments(quorvex::QrSegment::makeSegments(utf8.constData()),
                quorvex::QrCode::Ecc::MEDIUM, 1, 40, -1, true);
        // The code with its quiet zone of four white modules.
        const int module = 180 / code.size();
        // The integer division gives every module the same whole number of pixels. A code of 25
        // modules gets 180 / 25 = 7 pixels each, a margin of 28 and a side of 7 * 25 + 56 = 231.
        const int quiet = 4 * module;
        QCOMPARE(shown.size(), QSize(module * code.size() + 2 * quiet, module * code.size() + 2 * quiet));
        for (int y = 0; y < quiet; ++y)
            QCOMPARE(qGray(shown.pixel(shown.width() / 2, y)), 255);
        for (int y = 0; y < code.size(); ++y) {
            for (int x = 0; x < code.size(); ++x) {
                // Samples the middle of the module, away from its edges: with 7-pixel modules,
                // module 0,0 is read at pixel 31,31.
                const bool dark =
                    qGray(shown.pixel(quiet + x * module + module / 2, quiet + y * module + module / 2))
                    < 128;
                QVERIFY2(dark == code.module(x, y), qPrintable(QStringLiteral("module %1,%2").arg(x).arg(y)));
            }
        }
    }

    // What the phone's camera reads, and what "Copy IP" copies: the
    // address alone, not the WebSocket address.
    void scanCopyAndClose()
    {
        InterfaceScope scope({iface("wlan0", "ur", {"192.168.0.42"})});
        ListeningServer api;
        WebStatusDialog dialog(&api.server);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Connect from Mobile Device"));

        // Shown as exec() shows it, on a screen lower than the dialog: the
        // code keeps its full size.
        QVERIFY(dialog.screen()->availableGeometry().height() * 2 / 3 < dialog.sizeHint().height());
        // Showing a window without a set size adjusts it to its size hint, which Qt caps at two
        // thirds of the screen. The check above makes sure that this cap really applies here.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* code = dialog.findChild<QLabel*>(QStringLiteral("qrLabel"));
        QVERIFY(code->height() >= code->sizeHint().height());
        QVERIFY(!velt::test::saveShownGalleryImage(dialog, QStringLiteral("webstatusdialog")).isEmpty());
        QString failure;
        // Grabs the label as drawn, not its pixmap, so clipping or scaling by the layout would
        // show. The decoder is also independent of the encoder that addressAndCode() compares
        // with.
        const QByteArray decoded = velt::test::decodeQrWithZbar(
            dialog.findChild<QLabel*>(QStringLiteral("qrLabel"))->grab().toImage(), &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(QString::fromUtf8(decoded), QStringLiteral("ws://192.168.0.42:%1").arg(api.server.port()));

        // Overwrites the clipboard first, so that an address left there earlier cannot pass for a
        // working button.
        QApplication::clipboard()->setText(QStringLiteral("something else"));
        dialog.findChild<QPushButton*>(QStringLiteral("copyIpBtn"))->click();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("192.168.0.42"));

        dialog.findChild<QPushButton*>(QStringLiteral("closeBtn"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // A server that is not listening has nothing to reach: the dialog says
    // so, and shows no address and no code to scan.
    void serverNotListening_data()
    {
        QTest::addColumn<bool>("portTaken");
        QTest::newRow("never started") << false;
        QTest::newRow("port taken by another program") << true;
    }

    void serverNotListening()
    {
        QFETCH(bool, portTaken);
        // A usable address is present, so an empty URL can only come from the server's state.
        InterfaceScope scope({iface("eth0", "ur", {"10.0.0.5"})});
        QTcpServer squatter;
        // Holds a free port until the test ends, so the start() below fails on a port known to be
        // taken.
        QVERIFY(squatter.listen(QHostAddress::Any, 0));
        quorvex::WebSocketServer server(nullptr);
        server.setMdnsPort(0);
        if (portTaken)
            QVERIFY(!server.start(squatter.serverPort()));
        WebStatusDialog dialog(&server);
        QCOMPARE(dialog.webSocketUrl(), QString());
        // isVisible() is false for every child of a window not yet shown, so the checks for hidden
        // widgets below would prove nothing without this.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* offline = dialog.findChild<QLabel*>(QStringLiteral("offlineLabel"));
        QVERIFY(offline->isVisible());
        const QString expected = portTaken
            ? QStringLiteral("The connection server is not running: port %1 could not be opened (%2). Close the "
                             "program that uses this port, then restart Drovane Velt.")
                  .arg(squatter.serverPort())
                  .arg(server.listenError())
            : QStringLiteral("The connection server is not running. Restart Drovane Velt to start it.");
        QCOMPARE(offline->text(), expected);
        for (const char* name : {"qrLabel", "addressLabel", "instructionsLabel"})
            QVERIFY2(!dialog.findChild<QLabel*>(QLatin1String(name))->isVisible(), name);
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("copyIpBtn"))->isVisible());
        // Only one row saves the picture, as both would use the same name.
        if (portTaken)
            QVERIFY(!velt::test::saveShownGalleryImage(dialog, QStringLiteral("webstatusdialog-offline")).isEmpty());
    }
};

VELT_TEST_MAIN(TestWebStatusDialog)
#include "tst_webstatusdialog.moc"
