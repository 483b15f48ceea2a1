// The phone panel's page in a real browser: Debian's Chromium, headless,
// driven over its DevTools protocol (cdpbridge.py), against the panel on the
// simulated motion board. The browser starts once for all the cases. A relay
// between page and panel stands in for the phone's Wi-Fi where a case loses
// the link; a case freezes the program by talking to the browser without
// running the event loop.

#include "support/testmain.h"

#include "motion/motionsystemcontroller.h"
#include "motion/motionwebpanel.h"
#include "support/freeports.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "support/tcprelay.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

using quorvex::MotionSystemController;
using quorvex::MotionSystemSettings;
using quorvex::MotionTiming;
using quorvex::MotionWebPanel;
using velt::test::MotionBoardSimulator;
using velt::test::TcpRelay;

namespace {

constexpr int kReplyMs = 60000; // the bridge's own limit for one command
constexpr int kPageMs = 15000; // the page polls every second; a loaded machine is slower

// What the page says when an action got no answer in time.
const QString kNoAnswer = QStringLiteral(
    "No answer from the computer: given up, it will not be carried out later. Check the platform before you "
    "try again.");
const QString kNoAnswerStop = QStringLiteral(
    "No answer from the computer: the STOP may not have arrived. It is carried out whenever it arrives.");
const QString kLostBoard = QStringLiteral("Test cut short: the motion controller was lost. The platform may "
                                          "be off centre: AUTO HOME brings it back.");

QString quoted(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The browser behind the bridge; every call waits for its answer with the
// event loop running, so the panel serves the page meanwhile.
class Browser {
public:
    bool start()
    {
        if (!profile.isValid())
            return false;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(CDP_BRIDGE), QStringLiteral(CHROMIUM_PATH), profile.path()});
        return process.waitForStarted() && reply().toObject().value(QStringLiteral("ready")).toBool();
    }

    void quit()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        send({{QStringLiteral("cmd"), QStringLiteral("quit")}});
        if (!process.waitForFinished(20000))
            process.kill();
    }

    // A command's value; a failure is recorded in `error`.
    QJsonValue call(const QJsonObject& command)
    {
        send(command);
        const QJsonObject answer = reply().toObject();
        error = answer.value(QStringLiteral("error")).toString();
        return answer.value(QStringLiteral("value"));
    }

    bool open(const QString& url, int width, int height)
    {
        return call({{"cmd", "open"}, {"url", url}, {"width", width}, {"height", height}}).toBool();
    }
    // An empty page in place of the open one, whose requests end unanswered.
    bool leave() { return call({{"cmd", "blank"}}).toBool(); }
    QJsonValue eval(const QString& expr) { return call({{"cmd", "eval"}, {"expr", expr}}); }
    QString text(const char* selector)
    {
        return eval(
            QStringLiteral("document.querySelector(%1).textContent").arg(quoted(QLatin1String(selector))))
            .toString();
    }
    bool disabled(const char* selector)
    {
        return eval(
            QStringLiteral("document.querySelector(%1).disabled").arg(quoted(QLatin1String(selector))))
            .toBool();
    }
    int value(const char* selector)
    {
        return eval(
            QStringLiteral("Number(document.querySelector(%1).value)").arg(quoted(QLatin1String(selector))))
            .toInt();
    }
    // block: where the element is scrolled to first ("center", "end", ...);
    // taps: 2 for a double tap.
    bool tap(const char* selector, const char* block = "center", int taps = 1)
    {
        return call({{"cmd", "tap"}, {"selector", selector}, {"block", block}, {"taps", taps}}).toBool();
    }
    // The element is on screen, and not under anything else.
    bool inView(const char* selector)
    {
        return eval(QStringLiteral(R"((() => {
            const e = document.querySelector(%1), r = e.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return r.top >= 0 && r.bottom <= innerHeight && (hit === e || e.contains(hit));
        })())")
                        .arg(quoted(QLatin1String(selector))))
            .toBool();
    }
    bool slide(const char* selector, double from, double to)
    {
        return call({{"cmd", "slide"}, {"selector", selector}, {"from", from}, {"to", to}}).toBool();
    }
    // The page's next poll waits, unanswered, until resume(): from then on the
    // page knows nothing newer of the platform or its settings.
    bool freezePolls()
    {
        const QJsonArray patterns {QStringLiteral("*/status?*"), QStringLiteral("*/cfg?*")};
        return call({{"cmd", "hold"}, {"patterns", patterns}}).toBool()
            && QTest::qWaitFor(
                [&] {
                    return call({{"cmd", "held"}}).toInt() >= 1;
                },
                kPageMs);
    }
    bool resume() { return call({{"cmd", "resume"}}).toBool(); }
    QJsonArray problems() { return call({{"cmd", "problems"}}).toArray(); }

    // While the program is frozen: the browser is talked to without running
    // the event loop, so nothing of the panel, the controller, the board or
    // the relay runs meanwhile; the system still takes the page's
    // connections and bytes, and the program finds them when it thaws.
    QJsonValue callFrozen(const QJsonObject& command)
    {
        send(command);
        process.waitForBytesWritten(kReplyMs);
        QElapsedTimer waited;
        waited.start();
        while (!process.canReadLine() && process.state() == QProcess::Running && waited.elapsed() < kReplyMs)
            process.waitForReadyRead(1000);
        const QJsonObject answer = QJsonDocument::fromJson(process.readLine()).object();
        error = answer.value(QStringLiteral("error")).toString();
        return answer.value(QStringLiteral("value"));
    }
    bool tapFrozen(const char* selector)
    {
        return callFrozen({{"cmd", "tap"}, {"selector", selector}}).toBool();
    }
    QJsonValue evalFrozen(const QString& expr) { return callFrozen({{"cmd", "eval"}, {"expr", expr}}); }
    // Waits in the page, the program frozen, until the expression holds;
    // false when it did not within kPageMs.
    bool untilFrozen(const QString& condition)
    {
        return evalFrozen(QStringLiteral(R"(new Promise(done => {
            const start = performance.now();
            const check = () => {
              if (%1) done(true);
              else if (performance.now() - start > %2) done(false);
              else setTimeout(check, 50);
            };
            check();
        }))")
                              .arg(condition)
                              .arg(kPageMs))
            .toBool();
    }

    QString error;

private:
    void send(const QJsonObject& command)
    {
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }

    QJsonValue reply()
    {
        if (!QTest::qWaitFor(
                [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, kReplyMs))
            return QJsonValue();
        const QJsonDocument line = QJsonDocument::fromJson(process.readLine());
        return line.isObject() ? QJsonValue(line.object()) : QJsonValue();
    }

    QTemporaryDir profile;
    QProcess process;
};

// The board, its controller and the panel on loopback, for the page in
// `browser`. `testTickMs`: how often the sine test's ticks come (each still
// counts 20 ms of the test).
class Rig {
public:
    explicit Rig(Browser& browser, int testTickMs = 20) : browser(browser)
    {
        velt::test::forgetMotionSettings();
        MotionTiming timing;
        timing.testTickMs = testTickMs;
        timing.heartbeatGapMs = 3600 * 1000; // the board beats on demand only
        MotionTiming::setCurrent(timing);
        controller = std::make_unique<MotionSystemController>();
        panel = std::make_unique<MotionWebPanel>(controller.get());
        panel->setListenAddress(QHostAddress::LocalHost);
        base = velt::test::freePortRun(MotionWebPanel::kPortsTried);
    }
    // The page goes first: none of its polls is cut off by the panel going away.
    ~Rig()
    {
        browser.leave();
        MotionTiming::reset();
    }

    bool start() { return base != 0 && panel->start(base); }
    bool greet() { return velt::test::greetMotionBoard(*controller, board); }
    bool setState(const QByteArray& state)
    {
        board.setState(state);
        board.sendHeartbeat();
        return QTest::qWaitFor([&] { return controller->controllerState() == QString::fromLatin1(state); });
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/?key=%2").arg(panel->port()).arg(panel->token());
    }
    // The panel behind the relay, which stands in for the phone's Wi-Fi.
    QString relayedUrl()
    {
        relay = std::make_unique<TcpRelay>(panel->port());
        if (!relay->listen())
            return QString();
        return QStringLiteral("http://127.0.0.1:%1/?key=%2").arg(relay->port()).arg(panel->token());
    }
    // Whether every exchange the relay saw for requests starting with
    // `prefix` has been answered with `status`, and there was at least one.
    // What the relay saw, for a failure's message.
    QByteArray exchanges() const
    {
        QByteArray text;
        for (const TcpRelay::Exchange& e : relay->exchanges())
            text += e.request.left(40) + " -> " + e.answer.left(60).replace("\r\n", " | ") + '\n';
        return text;
    }
    bool answeredAll(const QByteArray& prefix, int status) const
    {
        const QList<TcpRelay::Exchange> found = relay->exchangesOf(prefix);
        return !found.isEmpty()
            && std::all_of(found.cbegin(), found.cend(), [&](const auto& e) { return e.status() == status; });
    }

    Browser& browser;
    MotionBoardSimulator board;
    std::unique_ptr<MotionSystemController> controller;
    std::unique_ptr<MotionWebPanel> panel;
    std::unique_ptr<TcpRelay> relay;
    quint16 base = 0;
};

} // namespace

class TestMotionPanelBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(browser.start(), "the browser did not start"); }
    void cleanupTestCase() { browser.quit(); }
    void init() { expectedProblems.clear(); }

    // No script error and no console error; failed loads only where a case
    // provoked them (a refusal, the old key, the program gone).
    void cleanup()
    {
        const QJsonArray problems = browser.problems();
        for (const QJsonValue& p : problems) {
            const QString text = p.toObject().value(QStringLiteral("text")).toString();
            const QString source = p.toObject().value(QStringLiteral("source")).toString();
            const bool expected = source == QLatin1String("network")
                && std::any_of(expectedProblems.cbegin(), expectedProblems.cend(),
                    [&](const QString& e) { return text.contains(e); });
            QVERIFY2(expected, qPrintable(source + ": " + text));
        }
    }

    void loadsWithTheKey()
    {
        Rig rig(browser);
        rig.board.setPositions({{0, 70}, {1, 71}});
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY2(browser.open(rig.url(), 390, 844), qPrintable(browser.error));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#axes .row:nth-child(2) .val"), QStringLiteral("71 mm"), kPageMs);

        const QJsonObject page = browser
                                     .eval(QStringLiteral(R"((() => {
            const texts = sel => [...document.querySelectorAll(sel)].map(e => e.textContent);
            const boxes = sel => [...document.querySelectorAll(sel)].map(e => e.getBoundingClientRect());
            const dofs = boxes("#dofs button");
            const gaps = dofs.slice(1).filter((b, i) => b.top === dofs[i].top).map((b, i) => b.left - dofs[i].right);
            return {
              chipColour: getComputedStyle(document.getElementById("chip")).backgroundColor,
              dofs: texts("#dofs button"),
              axes: texts("#axes .val"),
              settings: texts("#settings .val"),
              travelLabel: document.getElementById("force").previousElementSibling.textContent,
              smallestTarget: Math.min(...boxes("button, input").map(b => b.height)),
              smallestGap: Math.min(...gaps),
              colourScheme: getComputedStyle(document.documentElement).colorScheme,
              stopDisabled: document.getElementById("stop").disabled,
              saveDisabled: document.getElementById("save").disabled,
            };
        })())"))
                                     .toObject();
        QCOMPARE(page.value("chipColour").toString(), QStringLiteral("rgb(76, 175, 80)"));
        QCOMPARE(page.value("dofs").toVariant().toStringList(),
            QStringList({"Surge", "Yaw", "Pitch", "Roll", "Heave"}));
        QCOMPARE(page.value("axes").toVariant().toStringList(),
            QStringList({"70 mm", "71 mm", "\u2014", "\u2014", "\u2014", "\u2014"}));
        QCOMPARE(page.value("settings").toVariant().toStringList(),
            QStringList({"100 %", "140 mm", "100 %", "100 %", "75 mm"}));
        QCOMPARE(page.value("travelLabel").toString(), QStringLiteral("Travel"));
        QVERIFY2(page.value("smallestTarget").toDouble() >= 44,
            qPrintable(QString::number(page.value("smallestTarget").toDouble())));
        QVERIFY2(page.value("smallestGap").toDouble() >= 8,
            qPrintable(QString::number(page.value("smallestGap").toDouble())));
        QCOMPARE(page.value("colourScheme").toString(), QStringLiteral("dark"));
        QVERIFY(page.value("stopDisabled").toBool()); // nothing to stop
        QVERIFY(page.value("saveDisabled").toBool()); // nothing changed
    }

    // Settings changed elsewhere reach the sliders, and SAVE sends only what
    // the user changed: a change made elsewhere a moment before survives.
    void saveSendsOnlyTheChange()
    {
        Rig rig(browser);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);

        MotionSystemSettings elsewhere = rig.controller->settings();
        elsewhere.intensity = 40;
        rig.controller->applySettings(elsewhere);
        QTRY_COMPARE_WITH_TIMEOUT(browser.value("#settings .row:nth-child(1) input"), 40, kPageMs);

        QVERIFY(browser.freezePolls());
        elsewhere.intensity = 60;
        rig.controller->applySettings(elsewhere);
        QVERIFY(browser.slide("#settings .row:nth-child(3) input", 0.5, 0.3));
        const int speed = browser.value("#settings .row:nth-child(3) input");
        QVERIFY(speed != elsewhere.speedPct);
        QVERIFY(!browser.disabled("#save"));
        QVERIFY(browser.tap("#save"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#saveMsg"), QStringLiteral("saved & applied"), kPageMs);
        QVERIFY(browser.resume());

        elsewhere.speedPct = speed;
        QCOMPARE(rig.controller->settings(), elsewhere);
        QTRY_COMPARE(rig.board.settings(), (std::array<int, 5> {60, 140, speed, 100, 75}));
        QTRY_VERIFY_WITH_TIMEOUT(browser.disabled("#save"), kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.value("#settings .row:nth-child(1) input"), 60, kPageMs);
    }

    // The reply to a refused TEST shows next to the button on a small phone,
    // and the button works again at once.
    void refusalInView()
    {
        Rig rig(browser);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 375, 667));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QVERIFY(browser.tap("#dofs button:nth-child(3)"));

        QVERIFY(browser.freezePolls());
        QVERIFY(rig.setState("homing")); // the page has not seen it
        expectedProblems << QStringLiteral("409");
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#testMsg"), QStringLiteral("state is \"homing\" - tests need \"ready\""), kPageMs);
        QVERIFY(browser.inView("#testMsg"));
        QVERIFY(!browser.disabled("#test"));
        QVERIFY(!rig.controller->testRunning());
        QVERIFY(browser.resume());
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("homing"), kPageMs);
        QVERIFY(browser.disabled("#test"));
    }

    // A panel restarted on the computer has a new key: the open page says
    // so and stops offering what cannot work.
    void staleKey()
    {
        Rig rig(browser);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        rig.panel->stop();
        QVERIFY(rig.panel->start(rig.panel->port()));
        expectedProblems << QStringLiteral("403");
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#banner"),
            QStringLiteral("The web panel was restarted on the computer: scan its QR code again."), kPageMs);
        QVERIFY(!browser.eval(QStringLiteral("document.getElementById('banner').hidden")).toBool());
        QCOMPARE(browser.text("#chip"), QStringLiteral("NEW KEY"));
        for (const char* control :
            {"#test", "#home", "#save", "#dofs button", "#axes input", "#settings input"})
            QVERIFY2(browser.disabled(control), control);
    }

    // The actuator sliders show where the platform is: they follow a move,
    // and a refused move puts the slider back.
    void slidersFollowThePlatform()
    {
        Rig rig(browser);
        rig.board.setPositions({{0, 70}, {1, 71}});
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        const char* second = "#axes .row:nth-child(2) input";
        QTRY_COMPARE_WITH_TIMEOUT(browser.value(second), 71, kPageMs);

        QVERIFY(browser.slide(second, 0.5, 0.9));
        const int wanted = browser.value(second);
        QVERIFY(wanted > 100);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.board.framesOf('M').isEmpty()
                && rig.board.framesOf('M').last().payload
                    == QByteArray::fromHex("01") + QByteArray(1, 0) + QByteArray(1, char(wanted)),
            kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#axesMsg"), QStringLiteral("Actuator 2 -> %1 mm").arg(wanted), kPageMs);
        // The actuator is on its way: the slider shows where it is.
        rig.board.setPositions({{0, 70}, {1, 90}});
        rig.board.sendHeartbeat();
        QTRY_COMPARE_WITH_TIMEOUT(browser.value(second), 90, kPageMs);
        QCOMPARE(browser.text("#axes .row:nth-child(2) .val"), QStringLiteral("90 mm"));

        QVERIFY(browser.freezePolls());
        rig.board.setReportsTests(false);
        QVERIFY(rig.controller->startBoardTest(-1, 30, 100, 30)); // from the computer
        expectedProblems << QStringLiteral("409");
        QVERIFY(browser.slide(second, 0.2, 0.1));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#axesMsg"), QStringLiteral("test running - wait"), kPageMs);
        QCOMPARE(browser.value(second), 90);
        QVERIFY(browser.resume());
        QTRY_VERIFY_WITH_TIMEOUT(browser.disabled(second), kPageMs);
        rig.controller->release();
    }

    // STOP on the phone recentres the platform; the end of a test started
    // elsewhere is shown.
    void testStopAndEnd()
    {
        Rig rig(browser, 500); // the phone's 5 s test still runs at STOP, however slow this machine is
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QVERIFY(browser.tap("#dofs button:nth-child(3)"));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Pitch at 30%"), kPageMs);
        QVERIFY(rig.controller->sineTestRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!browser.disabled("#stop"), kPageMs);
        QVERIFY(browser.disabled("#test"));
        QVERIFY(browser.tap("#stop"));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#testMsg"), QStringLiteral("test stopped - recentered"), kPageMs);
        QVERIFY(!rig.controller->testRunning());
        QTRY_VERIFY(!rig.board.framesOf('6').isEmpty());
        QTRY_COMPARE(rig.board.framesOf('6').last().setPoints(),
            (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
        QTRY_VERIFY_WITH_TIMEOUT(!browser.disabled("#test"), kPageMs);

        rig.board.setReportsTests(false);
        QVERIFY(rig.controller->startBoardTest(-1, 30, 100, 30));
        QTRY_VERIFY_WITH_TIMEOUT(!browser.disabled("#stop"), kPageMs);
        rig.board.sendLine("#TST all done");
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("Test finished."), kPageMs);
        QVERIFY(browser.disabled("#stop"));
    }

    // The phone's Wi-Fi drops and comes back. Taps made meanwhile are given
    // up on the page within its limit, and the panel refuses them when TCP
    // delivers them late; the page says it hears nothing, then recovers.
    void lateTapsAreNotCarriedOut()
    {
        Rig rig(browser);
        rig.board.setPositions({{0, 70}, {1, 71}});
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.relayedUrl(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#axes .row:nth-child(2) .val"), QStringLiteral("71 mm"), kPageMs);
        QVERIFY(browser.tap("#dofs button:nth-child(5)")); // Heave

        rig.relay->pause();
        QVERIFY(browser.tap("#test"));
        QVERIFY(browser.slide("#axes .row:nth-child(2) input", 0.5, 0.9));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), kNoAnswer, kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#axesMsg"), kNoAnswer, kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("NO APP"), kPageMs);
        QCOMPARE(browser.text("#axes .row:nth-child(2) .val"), QStringLiteral("\u2014"));
        for (const char* control : {"#test", "#home", "#save", "#dofs button", "#force", "#axes input"})
            QVERIFY2(browser.disabled(control), control);
        QVERIFY(!browser.disabled("#stop")); // it may still get through
        QCOMPARE(rig.relay->exchangesOf("POST /test").size(), 1);
        QVERIFY(!rig.relay->exchangesOf("POST /move").isEmpty());

        rig.relay->resume();
        QTRY_VERIFY2_WITH_TIMEOUT(rig.answeredAll("POST /test", 409), rig.exchanges().constData(), kPageMs);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.answeredAll("POST /move", 409), rig.exchanges().constData(), kPageMs);
        QVERIFY(rig.relay->exchangesOf("POST /test").first().answer.contains("too late"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#axes .row:nth-child(2) .val"), QStringLiteral("71 mm"), kPageMs);
        QVERIFY(!rig.controller->testRunning());
        const QByteArray sent = rig.board.commandLetters();
        QVERIFY2(!sent.contains('T') && !sent.contains('6') && !sent.contains('M'), sent.constData());
    }

    // The program freezes mid-test. The page notices within its limit:
    // no positions, no test line, only STOP offered. A STOP tapped then is
    // carried out when the program thaws, however late.
    void frozenProgram()
    {
        Rig rig(browser, 500); // the test still runs when the program thaws, however slow this machine is
        rig.board.setPositions({{0, 70}});
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.relayedUrl(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#axes .row:nth-child(1) .val"), QStringLiteral("70 mm"), kPageMs);
        QVERIFY(browser.tap("#dofs button:nth-child(3)"));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Pitch at 30%"), kPageMs);
        QTRY_VERIFY_WITH_TIMEOUT(!browser.disabled("#stop"), kPageMs);

        // Frozen from here to the end of the block.
        {
            const auto byId = [](const char* id) {
                return QStringLiteral("document.getElementById('%1')").arg(id);
            };
            QVERIFY(browser.untilFrozen(byId("chip") + ".textContent === 'NO APP'"));
            const QJsonObject page = browser
                                         .evalFrozen(QStringLiteral(R"(({
                testLine: document.getElementById("testMsg").textContent,
                position: document.querySelector("#axes .row:nth-child(1) .val").textContent,
                stop: document.getElementById("stop").disabled,
                test: document.getElementById("test").disabled,
            }))"))
                                         .toObject();
            QCOMPARE(page.value("testLine").toString(), QString());
            QCOMPARE(page.value("position").toString(), QStringLiteral("\u2014"));
            QVERIFY(!page.value("stop").toBool());
            QVERIFY(page.value("test").toBool());
            QVERIFY(browser.tapFrozen("#stop"));
            QVERIFY(browser.untilFrozen(byId("testMsg") + ".textContent === " + quoted(kNoAnswerStop)));
            QVERIFY(rig.controller->sineTestRunning()); // nothing has run
        }

        QTRY_VERIFY2_WITH_TIMEOUT(rig.answeredAll("POST /stop", 200), rig.exchanges().constData(), kPageMs);
        QVERIFY(!rig.controller->testRunning());
        QTRY_VERIFY(!rig.board.framesOf('6').isEmpty()
            && rig.board.framesOf('6').last().setPoints()
                == (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"),
            QStringLiteral("Test stopped with STOP: the platform went back to the centre."), kPageMs);
        QVERIFY(browser.disabled("#stop"));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#axes .row:nth-child(1) .val"), QStringLiteral("70 mm"), kPageMs);
    }

    // The board unplugged mid-test: the page does not call that finished,
    // and once the board is back it says the platform may be off centre
    // until AUTO HOME.
    void lostBoardIsNoFinish()
    {
        Rig rig(browser, 500);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QVERIFY(browser.tap("#dofs button:nth-child(5)"));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Heave at 30%"), kPageMs);

        rig.board.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("OFFLINE"), kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), kLostBoard, kPageMs);
        QCOMPARE(
            browser.eval(QStringLiteral("document.querySelectorAll('#dofs button.sel').length")).toInt(), 0);

        QVERIFY(rig.board.comeBack());
        QVERIFY(rig.greet());
        const QString offCentre = QStringLiteral(
            "A test was cut short: the platform may be off centre. Tap AUTO HOME to bring it back.");
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#banner"), offCentre, kPageMs);
        QCOMPARE(browser.text("#chip"), QStringLiteral("ready"));
        QCOMPARE(browser.text("#testMsg"), kLostBoard);
        QVERIFY(browser.tap("#home"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("homing requested"), kPageMs);
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("H"));
        QTRY_VERIFY_WITH_TIMEOUT(
            browser.eval(QStringLiteral("document.getElementById('banner').hidden")).toBool(), kPageMs);
    }

    // A double tap on AUTO HOME sends one home, which waits for the board
    // to home; in landscape its reply is in view.
    void oneHomePerTap()
    {
        Rig rig(browser);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.relayedUrl(), 844, 390));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);

        QVERIFY(browser.tap("#home", "end", 2)); // the button at the bottom of the screen
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("homing requested"), kPageMs);
        QVERIFY(browser.inView("#testMsg"));
        // A request after both taps has been answered: any second home was too.
        QVERIFY(browser.eval(QStringLiteral("fetch('/status?key=' + KEY + '&after=taps').then(r => r.ok)"))
                    .toBool());
        QTRY_VERIFY(rig.answeredAll("GET /status?key=" + rig.panel->token().toLatin1() + "&after=taps", 200));
        QCOMPARE(rig.relay->exchangesOf("POST /home").size(), 1);
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("H"));
        QVERIFY(browser.disabled("#home")); // until the board reports homing

        QVERIFY(rig.setState("homing"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("homing"), kPageMs);
        QVERIFY(browser.disabled("#home"));
        QVERIFY(rig.setState("ready"));
        QTRY_VERIFY_WITH_TIMEOUT(!browser.disabled("#home"), kPageMs);
    }

    // Another phone saves a setting this phone has changed and not saved:
    // the slider says so, keeps the user's value, and SAVE puts it back.
    void editedSettingChangedElsewhere()
    {
        Rig rig(browser);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        const char* speed = "#settings .row:nth-child(3) input";
        QVERIFY(browser.slide(speed, 0.5, 0.3));
        const int mine = browser.value(speed);
        QVERIFY(mine < 90);
        QVERIFY(
            browser.eval(QStringLiteral("document.querySelector('#settings .row:nth-child(3) .note').hidden"))
                .toBool());

        MotionSystemSettings elsewhere = rig.controller->settings();
        elsewhere.speedPct = 90;
        rig.controller->applySettings(elsewhere);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#settings .row:nth-child(3) .note"),
            QStringLiteral(
                "Changed on the computer to 90 % since you moved this: SAVE puts yours in its place."),
            kPageMs);
        QVERIFY(
            !browser
                 .eval(QStringLiteral("document.querySelector('#settings .row:nth-child(3) .note').hidden"))
                 .toBool());
        QCOMPARE(browser.value(speed), mine);

        QVERIFY(browser.tap("#save"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#saveMsg"), QStringLiteral("saved & applied"), kPageMs);
        QCOMPARE(rig.controller->settings().speedPct, mine);
        QTRY_VERIFY_WITH_TIMEOUT(
            browser.eval(QStringLiteral("document.querySelector('#settings .row:nth-child(3) .note').hidden"))
                .toBool(),
            kPageMs);
    }

    // Without the board, without heartbeats, without the program: the page
    // says what is wrong and offers only what can work.
    void saysWhatIsWrong()
    {
        Rig rig(browser);
        rig.board.setPositions({{0, 70}});
        QVERIFY(rig.greet());
        rig.controller->disconnectFromPort(); // positions known, board gone
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("OFFLINE"), kPageMs);
        QCOMPARE(browser.text("#banner"),
            QStringLiteral("The motion controller is not connected to the computer: connect it on the Motion "
                           "System page."));
        QCOMPARE(browser.text("#axes .row:nth-child(1) .val"), QStringLiteral("\u2014"));
        for (const char* control : {"#test", "#stop", "#home", "#axes input", "#dofs button", "#force"})
            QVERIFY2(browser.disabled(control), control);

        // Settings are kept for the board, and the page says when they go.
        QVERIFY(browser.slide("#settings .row:nth-child(2) input", 0.5, 0.6));
        QVERIFY(browser.tap("#save"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#saveMsg"),
            QStringLiteral("saved - sent to the controller when it connects"), kPageMs);

        // Connected, but the board is silent.
        QVERIFY(rig.controller->connectToPort(rig.board.portName()));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("WAITING"), kPageMs);
        QCOMPARE(browser.text("#banner"),
            QStringLiteral(
                "No heartbeat from the motion controller: if this lasts, unplug and replug its USB "
                "cable."));
        QVERIFY(browser.disabled("#test"));
        QVERIFY(!browser.disabled("#home"));

        // The program is gone.
        rig.panel->stop();
        expectedProblems << QStringLiteral("ERR_CONNECTION_REFUSED");
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("NO APP"), kPageMs);
        QVERIFY(browser.text("#banner").startsWith(QStringLiteral("No answer from the computer")));
        for (const char* control : {"#test", "#home", "#save", "#dofs button"})
            QVERIFY2(browser.disabled(control), control);
    }

private:
    Browser browser;
    QStringList expectedProblems; // texts of failed loads a case provokes
};

VELT_TEST_MAIN(TestMotionPanelBrowser)
#include "tst_motionpanelbrowser.moc"
