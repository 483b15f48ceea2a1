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
#include "support/loopbackcrowd.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "support/tcprelay.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSize>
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
const QString kNoAnswer = QStringLiteral("no answer: it may have been carried out; check the platform");
const QString kNoAnswerStop = QStringLiteral(
    "No answer from the computer: the STOP may not have arrived. It is carried out whenever it arrives.");
const QString kStale = QStringLiteral("The web panel was restarted on the computer: scan its QR code again.");
const QString kOffCentre = QStringLiteral("The platform may be off centre: tap AUTO HOME to bring it back.");
// The sizes of phones the page is made for, upright and turned.
const QList<QSize> kPhones {{844, 390}, {667, 375}, {390, 844}, {375, 667}};
const QString kLostBoard = QStringLiteral("Test cut short: the motion controller was lost. The platform may "
                                          "be off centre: AUTO HOME brings it back.");
const QString kStopOnItsWay = QStringLiteral("STOP on its way to the computer\u2026");
const QString kStopBusy =
    QStringLiteral("The computer was too busy to take this STOP: it was not carried out. Tap STOP again.");
// What the page says once a STOP it sent ended the test: the STOP's answer,
// or the status if the page gave up on the answer first.
const QStringList kStopped {QStringLiteral("test stopped - recentered"),
    QStringLiteral("Test stopped with STOP: the platform went back to the centre.")};

// A script expression: the contrast ratio of the text of the element that
// `selector` finds against its background (1 to 21).
QString contrastOf(const char* selector)
{
    return QStringLiteral(R"((() => {
        const style = getComputedStyle(document.querySelector(%1));
        const light = colour => {
          const [r, g, b] = colour.match(/\d+/g).slice(0, 3).map(c => {
            c /= 255;
            return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const [a, b] = [light(style.color), light(style.backgroundColor)].sort((x, y) => y - x);
        return (a + 0.05) / (b + 0.05);
    })())")
        .arg(QString::fromUtf8(
            QJsonDocument(QJsonArray {QLatin1String(selector)}).toJson(QJsonDocument::Compact))
                 .mid(1)
                 .chopped(1));
}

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
    // The open page in a viewport of another size, as a phone turned.
    bool resize(QSize size)
    {
        return call({{"cmd", "resize"}, {"width", size.width()}, {"height", size.height()}}).toBool();
    }
    // A picture of the viewport, to look at.
    bool shot(const QString& path) { return call({{"cmd", "shot"}, {"path", path}}).toBool(); }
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
    // page knows nothing newer of the platform or its settings. With
    // `settingsOnly`, the poll takes its status and waits for the settings.
    bool freezePolls(bool settingsOnly = false)
    {
        QJsonArray patterns {QStringLiteral("*/cfg?*")};
        if (!settingsOnly)
            patterns.append(QStringLiteral("*/status?*"));
        return call({{"cmd", "hold"}, {"patterns", patterns}}).toBool()
            && QTest::qWaitFor(
                [&] {
                    return call({{"cmd", "held"}}).toInt() >= 1;
                },
                kPageMs);
    }
    bool resume() { return call({{"cmd", "resume"}}).toBool(); }
    // From now on the page notes every 10 ms what `fields` (an object
    // literal of plain values, evaluated each time) says; notes() gives what
    // it noted so far, each note with its time "t" in ms.
    bool watch(const QString& fields)
    {
        return eval(QStringLiteral(R"((() => {
            clearInterval(window.watcher);
            window.notes = [];
            const start = performance.now();
            window.watcher = setInterval(() => notes.push(Object.assign({t: performance.now() - start}, %1)), 10);
            return true;
        })())")
                        .arg(fields))
            .toBool();
    }
    QJsonArray notes() { return eval(QStringLiteral("window.notes")).toArray(); }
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
    // false when it did not within limitMs.
    bool untilFrozen(const QString& condition, int limitMs = kPageMs)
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
                              .arg(limitMs))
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
    // The board greeted, the panel listening, the page open on a phone
    // (through the relay when `relayed`) showing the board ready, and Heave chosen.
    bool readyForHeave(bool relayed)
    {
        if (!greet() || !start() || !browser.open(relayed ? relayedUrl() : url(), 390, 844))
            return false;
        return QTest::qWaitFor([&] { return browser.text("#chip") == QLatin1String("ready"); }, kPageMs)
            && browser.tap("#dofs button:nth-child(5)");
    }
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
    // The last set-points the board got put every actuator at the centre.
    bool centred() const
    {
        const QList<velt::test::MotionFrameRecord> frames = board.framesOf('6');
        return !frames.isEmpty()
            && frames.last().setPoints()
            == (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF});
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
              panelLate: PANEL_LATE_MS,
              actionWait: ACTION_MS,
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
        QVERIFY(!page.value("stopDisabled").toBool()); // never off, also with nothing to stop
        QVERIFY(page.value("saveDisabled").toBool()); // nothing changed
        // An action the panel takes is answered before the page gives up on it.
        QCOMPARE(page.value("panelLate").toInt(), MotionWebPanel::kActionMaxDelayMs);
        QVERIFY(page.value("actionWait").toInt() >= 2 * MotionWebPanel::kActionMaxDelayMs);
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
        const QString oldUrl = rig.url();
        rig.panel->stop();
        QVERIFY(rig.panel->start(rig.panel->port()));
        expectedProblems << QStringLiteral("403");
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#banner"), kStale, kPageMs);
        QVERIFY(!browser.eval(QStringLiteral("document.getElementById('banner').hidden")).toBool());
        QCOMPARE(browser.text("#chip"), QStringLiteral("NEW KEY"));
        for (const char* control :
            {"#test", "#home", "#save", "#dofs button", "#axes input", "#settings input"})
            QVERIFY2(browser.disabled(control), control);

        // The old address opened again says what to do.
        QVERIFY(browser.open(oldUrl, 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#banner"), kStale, kPageMs);
        QCOMPARE(browser.text("#chip"), QStringLiteral("NEW KEY"));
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
        QVERIFY(!browser.disabled("#stop"));
    }

    // A test started on the computer shows on the phone, what moves and how
    // far, and the end of the one before is no longer said; it goes when the
    // test ends.
    void windowTestSeenOnThePhone()
    {
        Rig rig(browser, 500); // the test runs on long after the checks
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QVERIFY(rig.controller->startBoardTest(-1, 30, 100, 5)); // the board reports it done at once
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("Test finished."), kPageMs);
        QCOMPARE(browser.text("#running"), QString());

        QVERIFY(rig.controller->startTest(MotionSystemController::Roll, 45, 50, 30));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#running"), QStringLiteral("Running Roll at 45% travel"), kPageMs);
        QCOMPARE(browser.text("#testMsg"), QString());
        QVERIFY(browser.inView("#running"));

        rig.controller->release();
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#running"), QString(), kPageMs);
    }

    // STOP stays on screen wherever the page is scrolled, the actuators in
    // view, on each phone, upright and turned.
    void stopOnScreenWithTheActuators()
    {
        Rig rig(browser);
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        for (const QSize phone : kPhones) {
            QVERIFY(browser.resize(phone));
            for (const char* block : {"start", "center", "end"}) {
                QVERIFY(browser
                            .eval(QStringLiteral(
                                "(document.getElementById('axes').scrollIntoView({block: '%1'}), "
                                "true)")
                                      .arg(QLatin1String(block)))
                            .toBool());
                QVERIFY2(browser.inView("#stop"),
                    qPrintable(QStringLiteral("%1x%2, actuators at %3")
                                   .arg(phone.width())
                                   .arg(phone.height())
                                   .arg(QLatin1String(block))));
            }
            QVERIFY(browser.eval(QStringLiteral("(scrollTo(0, document.body.scrollHeight), true)")).toBool());
            QVERIFY2(browser.inView("#stop"),
                qPrintable(QStringLiteral("%1x%2, at the bottom").arg(phone.width()).arg(phone.height())));
        }
        // Tapped where it stands, the test's card out of view (a tap that
        // scrolls to its target first would hide that).
        QVERIFY(!browser.inView("#testMsg"));
        expectedProblems << QStringLiteral("409");
        QVERIFY(browser.eval(QStringLiteral("(document.getElementById('stop').click(), true)")).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("no test running"), kPageMs);
        // Its answer is brought into view, under the header it was tapped in.
        QTRY_VERIFY_WITH_TIMEOUT(browser.inView("#testMsg"), kPageMs);
    }

    // Over a slow link, a poll under way when TEST is tapped brings its
    // status, taken before the test began, after TEST's answer: it does not
    // undo the answer. STOP is on from the tap through the test's first second.
    void stopInReachAsTestStarts()
    {
        Rig rig(browser, 500); // the test runs on long after the check
        QVERIFY(rig.readyForHeave(true));
        rig.relay->setDelay(60);

        QVERIFY(browser.freezePolls(true)); // a poll has its status and waits for the settings
        QVERIFY(browser.watch(QStringLiteral(R"({
            reply: document.getElementById("testMsg").textContent,
            tapped: document.getElementById("test").disabled,
            stop: !document.getElementById("stop").disabled})")));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Heave at 30%"), kPageMs);
        QVERIFY(browser.resume());
        QVERIFY(rig.controller->sineTestRunning());

        // Noted from the tap to a second after the answer.
        QJsonArray notes;
        double tapped = -1;
        double answered = -1;
        const auto noted = [&] {
            notes = browser.notes();
            tapped = answered = -1;
            for (const QJsonValue& n : std::as_const(notes)) {
                if (tapped < 0 && n[QLatin1String("tapped")].toBool())
                    tapped = n[QLatin1String("t")].toDouble();
                if (answered < 0 && n[QLatin1String("reply")].toString().startsWith(QLatin1String("testing")))
                    answered = n[QLatin1String("t")].toDouble();
            }
            return tapped >= 0 && answered >= 0
                && notes.last()[QLatin1String("t")].toDouble() > answered + 1000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(noted(), kPageMs);
        QStringList off;
        for (const QJsonValue& n : std::as_const(notes)) {
            const double t = n[QLatin1String("t")].toDouble();
            if (t >= tapped && t <= answered + 1000 && !n[QLatin1String("stop")].toBool())
                off << QString::number(t - tapped, 'f', 0);
        }
        QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("STOP off, ms after the tap: ") + off.join(u' ')));
        rig.controller->release();
    }

    // Requests get through and answers do not, or come late: the page never
    // says an action the panel took was not carried out, and an answer given
    // within the panel's limit is awaited.
    void answersLostOrLate_data()
    {
        QTest::addColumn<int>("requestsHeldMs"); // after the tap
        QTest::addColumn<int>("answersHeldMs"); // after the tap; -1: until the page gave up
        QTest::newRow("answers lost one way") << 0 << -1;
        QTest::newRow("link back in time, answer after 2.5 s") << 500 << 2500;
    }

    void answersLostOrLate()
    {
        QFETCH(int, requestsHeldMs);
        QFETCH(int, answersHeldMs);
        Rig rig(browser, 500);
        QVERIFY(rig.readyForHeave(true));
        QVERIFY(browser.watch(QStringLiteral(R"({reply: document.getElementById("testMsg").textContent})")));

        rig.relay->pause(requestsHeldMs > 0 ? TcpRelay::BothWays : TcpRelay::Down);
        QVERIFY(browser.tap("#test"));
        QElapsedTimer sinceTap;
        sinceTap.start();
        if (requestsHeldMs > 0) {
            QTest::qWait(int(qMax<qint64>(0, requestsHeldMs - sinceTap.elapsed())));
            rig.relay->resume(TcpRelay::Up);
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.controller->sineTestRunning(), kPageMs); // the panel took it
        QTRY_VERIFY2(rig.answeredAll("POST /test", 200), rig.exchanges().constData());
        QCOMPARE(rig.relay->exchangesOf("POST /test").size(), 1);
        if (answersHeldMs < 0) {
            QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), kNoAnswer, kPageMs);
            QCOMPARE(browser.text("#chip"), QStringLiteral("NO APP"));
            QVERIFY(!browser.disabled("#stop"));
        } else {
            QTest::qWait(int(qMax<qint64>(0, answersHeldMs - sinceTap.elapsed())));
        }
        rig.relay->resume();
        // The status shows the test running: the line says so in place of "may have been".
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"),
            answersHeldMs >= 0 ? QStringLiteral("testing Heave at 30%")
                               : QStringLiteral("A test is running."),
            kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
        QTRY_VERIFY_WITH_TIMEOUT(!browser.disabled("#stop"), kPageMs); // the test runs
        QVERIFY(browser.disabled("#test"));
        for (const QJsonValue& n : browser.notes()) {
            const QString reply = n[QLatin1String("reply")].toString();
            QVERIFY2(!reply.contains(QLatin1String("not be carried out")), qPrintable(reply));
        }
        rig.controller->release();
    }

    // Replies sit below what they answer and never over a control: in each
    // size, wherever a control is scrolled to, its centre and most of it
    // take a tap.
    void repliesCoverNoControl()
    {
        Rig rig(browser);
        QVERIFY(rig.greet());
        QVERIFY(rig.setState("released")); // the banner shows too
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), kPhones.first().width(), kPhones.first().height()));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("released"), kPageMs);
        // The longest replies each card has.
        QVERIFY(browser
                    .eval(QStringLiteral(R"((() => {
            say($("testMsg"), ENDS.lost[0], "bad");
            say($("axesMsg"), NO_ANSWER, "bad");
            say($("saveMsg"), NO_ANSWER, "bad");
            return true;
        })())"))
                    .toBool());
        const QString coveredControls = QStringLiteral(R"((() => {
            const covered = [];
            for (const c of document.querySelectorAll("main button, main input")) {
              for (const block of ["end", "center"]) {
                c.scrollIntoView({block});
                const r = c.getBoundingClientRect();
                const takes = (x, y) => {
                  const e = document.elementFromPoint(x, y);
                  return e === c || c.contains(e);
                };
                let taken = 0;
                for (let i = 1; i <= 5; i++)
                  for (let j = 1; j <= 3; j++) taken += takes(r.left + r.width * i / 6, r.top + r.height * j / 4);
                const centre = takes(r.left + r.width / 2, r.top + r.height / 2);
                if (!centre || taken <= 7)
                  covered.push((c.id || c.getAttribute("aria-label") || c.textContent) + " at " + block
                    + ": centre " + centre + ", " + taken + " of 15");
              }
            }
            return covered;
        })())");
        for (const QSize phone : kPhones) {
            QVERIFY(browser.resize(phone));
            const QJsonArray covered = browser.eval(coveredControls).toArray();
            QVERIFY2(covered.isEmpty(),
                qPrintable(QStringLiteral("%1x%2: ").arg(phone.width()).arg(phone.height())
                    + QString::fromUtf8(QJsonDocument(covered).toJson(QJsonDocument::Compact))));
        }
    }

    // The program killed mid-test left the platform off centre; started
    // again it knows nothing of that, but the board's positions tell.
    void offCentreAfterRestart()
    {
        Rig rig(browser);
        rig.board.setPositions({{0, 75}, {1, 75}, {2, 53}, {3, 97}, {4, 75}, {5, 75}});
        QVERIFY(rig.greet());
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#banner"), kOffCentre, kPageMs);
        QCOMPARE(browser.text("#chip"), QStringLiteral("ready"));

        QVERIFY(browser.tap("#home"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("homing requested"), kPageMs);
        QTRY_COMPARE(rig.board.commandLetters(), QByteArray("H"));
        rig.board.setPositions({{0, 75}, {1, 75}, {2, 76}, {3, 74}, {4, 75}, {5, 75}});
        QVERIFY(rig.setState("homing"));
        QVERIFY(rig.setState("ready"));
        QTRY_VERIFY_WITH_TIMEOUT(
            browser.eval(QStringLiteral("document.getElementById('banner').hidden")).toBool(), kPageMs);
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
        QVERIFY(browser.slide("#axes .row:nth-child(2) input", 0.5, 0.9));
        QTRY_VERIFY(!rig.relay->exchangesOf("POST /move").isEmpty()); // no move once TEST is on its way
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), kNoAnswer, kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#axesMsg"), kNoAnswer, kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("NO APP"), kPageMs);
        QCOMPARE(browser.text("#axes .row:nth-child(2) .val"), QStringLiteral("\u2014"));
        for (const char* control : {"#test", "#home", "#save", "#dofs button", "#force", "#axes input"})
            QVERIFY2(browser.disabled(control), control);
        QVERIFY(!browser.disabled("#stop")); // it may still get through
        // The DOF chosen stays readable while it cannot be used.
        const double contrast = browser.eval(contrastOf("#dofs button.sel")).toDouble();
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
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

        // The DOF chosen before the link dropped is still the choice.
        QCOMPARE(browser.text("#dofs button.sel"), QStringLiteral("Heave"));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Heave at 30%"), kPageMs);
        rig.controller->release();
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
        QVERIFY(!browser.disabled("#stop"));
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#axes .row:nth-child(1) .val"), QStringLiteral("70 mm"), kPageMs);
    }

    // The program freezes for as long as the page takes to give up six
    // polls, and STOP is tapped twice: each tap sends, the page says a STOP
    // is on its way, and the STOP is carried out when the program thaws.
    void stopAfterSixGivenUpPolls()
    {
        Rig rig(browser, 500); // the test still runs when the program thaws, however slow this machine is
        QVERIFY(rig.readyForHeave(false));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Heave at 30%"), kPageMs);
        // The page's requests, counted as it makes them.
        QVERIFY(browser
                    .eval(QStringLiteral(R"((() => {
            window.givenUp = 0;
            window.stopsSent = 0;
            const plain = window.fetch;
            window.fetch = (url, init) => {
              const sent = plain(url, init);
              if (String(url).startsWith("/stop")) stopsSent++;
              if (String(url).startsWith("/status"))
                sent.catch(e => { if (e.name === "AbortError") givenUp++; });
              return sent;
            };
            return true;
        })())"))
                    .toBool());

        // Frozen from here to the end of the block.
        {
            QVERIFY(browser.untilFrozen(QStringLiteral("givenUp >= 6"), 60000));
            QVERIFY(browser.tapFrozen("#stop"));
            QCOMPARE(browser.evalFrozen(QStringLiteral("document.getElementById('testMsg').textContent"))
                         .toString(),
                kStopOnItsWay);
            QVERIFY(!browser.evalFrozen(QStringLiteral("document.getElementById('stop').disabled")).toBool());
            QVERIFY(browser.tapFrozen("#stop"));
            QCOMPARE(browser.evalFrozen(QStringLiteral("stopsSent")).toInt(), 2);
            QVERIFY(rig.controller->sineTestRunning()); // nothing has run
        }

        QTRY_VERIFY_WITH_TIMEOUT(!rig.controller->testRunning(), kPageMs);
        QTRY_VERIFY(!rig.board.framesOf('6').isEmpty()
            && rig.board.framesOf('6').last().setPoints()
                == (std::array<int, 6> {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}));
        expectedProblems << QStringLiteral("409"); // the second STOP found nothing left to stop
        QTRY_VERIFY_WITH_TIMEOUT(kStopped.contains(browser.text("#testMsg")), kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("ready"), kPageMs);
    }

    // A TEST held back on its way (a lost packet sent again) is overtaken
    // by the STOP tapped after it: the STOP finds no test, and the TEST,
    // when it arrives, is not carried out.
    void stopOvertakesAPendingTest()
    {
        Rig rig(browser, 500);
        QVERIFY(rig.readyForHeave(true));
        rig.relay->holdBack("POST /test");
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE(rig.relay->exchangesOf("POST /test").size(), 1);
        QTest::qWait(150);
        expectedProblems << QStringLiteral("409");
        QVERIFY(browser.tap("#stop"));
        QTRY_VERIFY2_WITH_TIMEOUT(rig.answeredAll("POST /stop", 409), rig.exchanges().constData(), kPageMs);
        rig.relay->letGo();
        QTRY_VERIFY2_WITH_TIMEOUT(rig.answeredAll("POST /test", 409), rig.exchanges().constData(), kPageMs);
        QVERIFY2(
            rig.relay->exchangesOf("POST /test").first().answer.endsWith("stopped before it could start"),
            rig.exchanges().constData());
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.text("#testMsg"), QStringLiteral("stopped before it could start"), kPageMs);
        QVERIFY(!rig.controller->testRunning());
        QVERIFY(rig.board.framesOf('6').isEmpty());
        QVERIFY(!browser.disabled("#test"));
    }

    // The phone's STOP, its connection made, is held up on a 20 ms link while
    // strangers from other addresses crowd the panel with idle connections,
    // or connect again as soon as they are closed; then it arrives. It is
    // carried out, and the page says so.
    void stopThroughACrowdOfStrangers_data()
    {
        QTest::addColumn<int>("strangers");
        QTest::addColumn<bool>("reconnecting");
        QTest::newRow("20 silent") << 20 << false;
        QTest::newRow("100 reconnecting") << 100 << true;
    }

    void stopThroughACrowdOfStrangers()
    {
        QFETCH(int, strangers);
        QFETCH(bool, reconnecting);
        Rig rig(browser, 500); // the test still runs when the STOP arrives, however slow this machine is
        // However long the crowd takes to gather, the STOP's connection is not timed out.
        MotionTiming timing = MotionTiming::current();
        timing.webRequestTimeoutMs = 3600 * 1000;
        MotionTiming::setCurrent(timing);
        rig.panel = std::make_unique<MotionWebPanel>(rig.controller.get());
        rig.panel->setListenAddress(QHostAddress::LocalHost);
        QVERIFY(rig.readyForHeave(true));
        rig.relay->setDelay(20);
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Heave at 30%"), kPageMs);

        rig.relay->holdBack("POST /stop");
        QVERIFY(browser.tap("#stop"));
        QTRY_COMPARE(rig.relay->exchangesOf("POST /stop").size(), 1);
        velt::test::LoopbackCrowd crowd(
            rig.panel->port(), QHostAddress(QStringLiteral("127.0.0.2")), strangers, reconnecting);
        QVERIFY(crowd.gather());
        // All taken in: the panel has closed as many as it had no room for,
        // or, reconnecting, about each of them once.
        const int closings = reconnecting ? strangers : strangers + 1 - MotionWebPanel::kMaxConnections;
        QTRY_VERIFY(
            crowd.closedCount() >= closings || rig.relay->exchangesOf("POST /stop").first().status() != 0);
        QVERIFY(rig.controller->sineTestRunning());

        rig.relay->letGo();
        QTRY_VERIFY2_WITH_TIMEOUT(rig.answeredAll("POST /stop", 200), rig.exchanges().constData(), kPageMs);
        QVERIFY(!rig.controller->testRunning());
        QTRY_VERIFY(rig.centred());
        QTRY_VERIFY_WITH_TIMEOUT(kStopped.contains(browser.text("#testMsg")), kPageMs);
    }

    // A STOP the computer turned away, too busy to read it, says it was not
    // carried out and to tap STOP again; tapped again, it is.
    void stopTurnedAwaySaysSo()
    {
        Rig rig(browser, 500);
        QVERIFY(rig.readyForHeave(false));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Heave at 30%"), kPageMs);
        // The panel's answer to a connection it closed unread, in place of the panel's own.
        QVERIFY(browser
                    .eval(QStringLiteral(R"((() => {
            window.plainFetch = window.fetch;
            window.fetch = (url, init) => String(url).startsWith("/stop")
              ? Promise.resolve(new Response("busy", {status: 503, headers: {"Content-Type": "text/plain"}}))
              : plainFetch(url, init);
            return true;
        })())"))
                    .toBool());
        QVERIFY(browser.tap("#stop"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), kStopBusy, kPageMs);
        QVERIFY(!browser.disabled("#stop"));
        QVERIFY(rig.controller->sineTestRunning());

        QVERIFY(browser.eval(QStringLiteral("(window.fetch = window.plainFetch, true)")).toBool());
        QVERIFY(browser.tap("#stop"));
        QTRY_VERIFY_WITH_TIMEOUT(kStopped.contains(browser.text("#testMsg")), kPageMs);
        QVERIFY(!rig.controller->testRunning());
        QTRY_VERIFY(rig.centred());
    }

    // A store of settings that cannot be read: the phone says so, as the
    // window does, until the settings are all the user's again.
    void unreadableStoreSaidSo()
    {
        Rig rig(browser);
        rig.panel.reset();
        rig.controller.reset();
        QVERIFY(velt::test::emptyMotionSettings());
        rig.controller = std::make_unique<MotionSystemController>();
        rig.panel = std::make_unique<MotionWebPanel>(rig.controller.get());
        rig.panel->setListenAddress(QHostAddress::LocalHost);
        QVERIFY(rig.start());
        QVERIFY(browser.open(rig.url(), 390, 844));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("OFFLINE"), kPageMs);
        QVERIFY(!browser.eval(QStringLiteral("document.getElementById('storeNote').hidden")).toBool());
        QCOMPARE(browser.text("#storeNote").simplified(),
            QStringLiteral(
                "The settings stored on the computer cannot be read: the motion controller keeps its "
                "own, except the values you move and SAVE."));

        // One value saved: the store holds it alone, and the note says so, as the window does.
        QVERIFY(browser.slide("#settings .row:nth-child(1) input", 0.5, 0.3));
        QVERIFY(browser.tap("#save"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#saveMsg"),
            QStringLiteral("saved - sent to the controller when it connects"), kPageMs);
        QCOMPARE(rig.controller->storedFields(), MotionSystemSettings::bit(0));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#storeNote").simplified(),
            QStringLiteral("The settings stored on the computer hold only the values you saved: the motion "
                           "controller keeps its own for the rest."),
            kPageMs);
        QVERIFY(!browser.eval(QStringLiteral("document.getElementById('storeNote').hidden")).toBool());
        rig.controller->applySettings(MotionSystemSettings());
        QTRY_VERIFY_WITH_TIMEOUT(
            browser.eval(QStringLiteral("document.getElementById('storeNote').hidden")).toBool(), kPageMs);
    }

    // The board unplugged mid-test: the page does not call that finished,
    // and once the board is back it says the platform may be off centre
    // until AUTO HOME.
    void lostBoardIsNoFinish()
    {
        Rig rig(browser, 500);
        QVERIFY(rig.readyForHeave(false));
        QVERIFY(browser.tap("#test"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), QStringLiteral("testing Heave at 30%"), kPageMs);

        rig.board.hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("OFFLINE"), kPageMs);
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"), kLostBoard, kPageMs);
        QCOMPARE(
            browser.eval(QStringLiteral("document.querySelectorAll('#dofs button.sel').length")).toInt(), 0);

        QVERIFY(rig.board.comeBack());
        QVERIFY(rig.greet());
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#banner"), kOffCentre, kPageMs);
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
        for (const char* control : {"#test", "#home", "#axes input", "#dofs button", "#force"})
            QVERIFY2(browser.disabled(control), control);
        QVERIFY(!browser.disabled("#stop"));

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
        // A SAVE now goes to the board once it answers.
        QVERIFY(browser.slide("#settings .row:nth-child(2) input", 0.6, 0.7));
        QVERIFY(browser.tap("#save"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#saveMsg"),
            QStringLiteral("saved - sent to the controller when it answers"), kPageMs);
        // The poll that follows the answer is done: none is cut off by the panel going away.
        QTRY_VERIFY_WITH_TIMEOUT(
            browser.eval(QStringLiteral("!polling && status.time > answeredAt")).toBool(), kPageMs);

        // The program is gone.
        rig.panel->stop();
        expectedProblems << QStringLiteral("ERR_CONNECTION_REFUSED");
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#chip"), QStringLiteral("NO APP"), kPageMs);
        QVERIFY(browser.text("#banner").startsWith(QStringLiteral("No answer from the computer")));
        for (const char* control : {"#test", "#home", "#save", "#dofs button"})
            QVERIFY2(browser.disabled(control), control);
        // A refused connection carried nothing.
        QVERIFY(browser.tap("#stop"));
        QTRY_COMPARE_WITH_TIMEOUT(browser.text("#testMsg"),
            QStringLiteral(
                "The STOP did not reach the computer: Drovane Velt is closed or its web panel is off."),
            kPageMs);
    }

private:
    Browser browser;
    QStringList expectedProblems; // texts of failed loads a case provokes
};

VELT_TEST_MAIN(TestMotionPanelBrowser)
#include "tst_motionpanelbrowser.moc"
