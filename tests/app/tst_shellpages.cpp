/*
 * Drives the main window from the outside, by clicking cards and switches and reading back the
 * page index, header title, pills, toasts and stored settings. Small finders look widgets up by
 * object name, and DisclaimerAnswer answers the terms dialog from a timer while a click is still
 * held inside that dialog's modal loop. The acceptance of the terms lives in QSettings and
 * outlasts a window, so it is removed before every test. The remaining tests cover the motion
 * pages, the info page and the terms gate called without a window.
 */
#include "support/testmain.h"

#include "app/disclaimerdialog.h"
#include "app/mainwindow.h"
#include "app/onboardingwizard.h"
#include "controller/quorvexcontroller.h"
#include "motion/motionsystemwidget.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"
#include "support/motionboardsimulator.h"
#include "support/motionrig.h"
#include "veltui/card.h"
#include "veltui/dot.h"
#include "veltui/motion.h"
#include "veltui/navbutton.h"
#include "veltui/pageheader.h"
#include "veltui/pill.h"
#include "veltui/sidebar.h"
#include "veltui/toast.h"
#include "veltui/toggle.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBrowser>

using velt::test::ControllerRig;

namespace {

// Absent and false both count as not accepted, but the tests tell them apart, because a refusal
// must not write the key.
const QString kAcceptedKey = QStringLiteral("disclaimer/accepted");

// Answers every terms dialog that runs modally: "agree", "decline",
// "close" (the window's close) or "escape". Counts them and keeps what the
// first one showed. Any other modal dialog (the setup guide) is closed and
// its class recorded.
class DisclaimerAnswer : public QObject {
public:
    // Polling starts at construction, so the object has to exist before the click that may open a
    // dialog: that click does not return until the dialog is answered.
    explicit DisclaimerAnswer(const QString& action) : action(action)
    {
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, &DisclaimerAnswer::poll);
        timer.start();
    }

    // Counts dialogs, not timer ticks, and goes on counting over the life of the object. A test
    // can therefore click twice and expect 2.
    int shown = 0;
    QStringList sections;
    QString warning;
    // Class names of modal widgets that were not the terms dialog.
    QStringList others;

private:
    void poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog can stay the active modal widget for several ticks while it closes; the check
        // keeps it from being answered and counted twice.
        if (!modal || modal == answered)
            return;
        // Noted before answering, because the answer can run code that turns the event loop and
        // brings the next tick.
        answered = modal;
        auto* dialog = qobject_cast<quorvex::DisclaimerDialog*>(modal);
        if (!dialog) {
            others.append(QLatin1String(modal->metaObject()->className()));
            // reject() ends a dialog's modal loop with a result; a modal widget that is no dialog
            // can only be closed.
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            else
                modal->close();
            return;
        }
        // Only the first dialog's texts are kept, so a second one does not double the list of
        // sections.
        if (++shown == 1) {
            for (QLabel* l : dialog->findChildren<QLabel*>(QStringLiteral("sectionLabel")))
                sections.append(l->text());
            if (auto* w = dialog->findChild<QLabel*>(QStringLiteral("warningLabel")))
                warning = w->text();
        }
        // Unknown action words end in the last branch and press Escape.
        if (action == QLatin1String("agree"))
            dialog->findChild<QPushButton*>(QStringLiteral("acceptBtn"))->click();
        else if (action == QLatin1String("decline"))
            dialog->findChild<QPushButton*>(QStringLiteral("declineBtn"))->click();
        else if (action == QLatin1String("close"))
            dialog->close();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    }

    QString action;
    QTimer timer;
    // A QPointer turns null when the dialog is destroyed, so a later dialog that happens to get
    // the same address still counts as new.
    QPointer<QWidget> answered;
};

// Expects the window to have a page header; the title follows the page being shown.
QString headerTitle(MainWindow& window)
{
    return window.findChild<velt::PageHeader*>()->title();
}

// Null when no card has that name; clickCard() turns that into a readable failure, while other
// callers use the result directly.
velt::Card* card(MainWindow& window, const QString& name)
{
    return window.findChild<velt::Card*>(name);
}

// The setup guide's start, pending until the event loop turns.
bool guidePending(MainWindow& window)
{
    // The mere existence of the named timer stands for "pending". A finished guide start must
    // therefore delete its timer, not just stop it.
    return window.findChild<QTimer*>(QStringLiteral("setupGuideTimer")) != nullptr;
}

// A window that never made a toast gives an empty string, the same as a toast without text, so
// comparing with QString() means "nothing was said".
QString toastText(MainWindow& window)
{
    auto* toast = window.findChild<velt::Toast*>(QStringLiteral("veltToast"));
    return toast ? toast->text() : QString();
}

// Shows the window on the vehicle chooser; returns its profile store.
quorvex::ProfileManager* openVehicleChooser(MainWindow& window)
{
    window.show();
    window.showPage(MainWindow::VehicleChooserPage);
    // The store is a child of the window, so the pointer is good only while the window lives.
    return window.findChild<quorvex::ProfileManager*>();
}

// Clicks the middle of a named card. A missing card fails the test, but the check returns only
// from this helper, and the caller's next lines still run.
void clickCard(MainWindow& window, const QString& name)
{
    velt::Card* c = card(window, name);
    QVERIFY2(c, qPrintable(name));
    // When the click opens the terms, this call returns after they were answered, so callers can
    // check the outcome on the next line.
    QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
}

} // namespace

// Each test builds its own window and walks it through a path a user can take. Where a terms
// dialog is expected, or must be shown to stay away, a DisclaimerAnswer is created before the
// click.
class TestShellPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() before every test function and again before every data row, so one row's
    // acceptance never reaches the next.
    void init() { QSettings().remove(kAcceptedKey); }

    void productCards()
    {
        ControllerRig rig;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QList<velt::Card*> cards;
        for (velt::Card* c : window.findChildren<velt::Card*>()) {
            // Cards of pages not on show are children of the window as well; visible and clickable
            // leaves the dashboard's two.
            if (c->isVisible() && c->isClickable())
                cards.append(c);
        }
        QCOMPARE(cards.size(), 2);
        // Each card's first pill is the product's live status.
        const auto status = [](velt::Card* c) { return c->findChildren<velt::Pill*>().value(0)->text(); };
        QCOMPARE(status(cards[0]), QStringLiteral("Transmitter not connected"));
        QCOMPARE(status(cards[1]), QStringLiteral("Controller offline"));

        QTest::mouseClick(cards[0], Qt::LeftButton, {}, cards[0]->rect().center());
        QCOMPARE(window.currentPageIndex(), int(MainWindow::VehicleChooserPage));
        // Back to the dashboard first, as the first click has left it.
        window.showPage(MainWindow::DashboardPage);
        QTest::mouseClick(cards[1], Qt::LeftButton, {}, cards[1]->rect().center());
        QCOMPARE(window.currentPageIndex(), int(MainWindow::MotionChooserPage));
    }

    // The terms once, and the setup guide only right after the first
    // acceptance.
    void firstCarEntry()
    {
        ControllerRig rig;
        MainWindow window;
        quorvex::ProfileManager* profiles = openVehicleChooser(window);

        // Stays in place for the whole test, so its count also proves that the second entry asks
        // nothing.
        DisclaimerAnswer answer(QStringLiteral("agree"));
        clickCard(window, QStringLiteral("vehicleCard_rc_car"));
        QCOMPARE(answer.shown, 1);
        // Compared in order, so moving or renaming a section fails as well.
        QCOMPARE(answer.sections,
            QStringList({"Hardware Interaction", "Safety", "Permissions", "Limitation of Liability"}));
        QVERIFY(answer.warning.startsWith(QStringLiteral("IMPORTANT:")));
        QCOMPARE(QSettings().value(kAcceptedKey).toBool(), true);
        QCOMPARE(window.currentPageIndex(), int(MainWindow::CarPage));
        QCOMPARE(headerTitle(window), QStringLiteral("RC Car"));
        QCOMPARE(profiles->vehicleType(), QStringLiteral("rc_car"));
        QCOMPARE(profiles->activeProfileName(), QStringLiteral("Default"));
        // The guide opens after this call returned, once; the test closes it.
        QVERIFY(guidePending(window));
        int guides = 0;
        QTimer guideCloser;
        guideCloser.setInterval(5);
        connect(&guideCloser, &QTimer::timeout, [&guides] {
            if (auto* guide = qobject_cast<quorvex::OnboardingWizard*>(QApplication::activeModalWidget())) {
                ++guides;
                guide->reject();
            }
        });
        guideCloser.start();
        QTRY_COMPARE(guides, 1);
        // The start timer is used up once the guide has been shown.
        QVERIFY(!guidePending(window));

        window.showPage(MainWindow::VehicleChooserPage);
        clickCard(window, QStringLiteral("vehicleCard_rc_car"));
        QCOMPARE(window.currentPageIndex(), int(MainWindow::CarPage));
        // Still 1: the stored acceptance answers the second entry without a dialog.
        QCOMPARE(answer.shown, 1);
        QVERIFY(!guidePending(window));
        // Lets anything already queued run, so a guide that was about to open a second time would
        // be noticed.
        QCoreApplication::processEvents();
        QCOMPARE(guides, 1);
        // Entering again reuses the car's profile instead of creating another.
        QCOMPARE(profiles->profiles().size(), 1);
    }

    // Each row names the vehicle type active before the click and the one expected after refusing.
    // The car rows start from a helicopter profile and end on a car one, while the helicopter row
    // starts on the car and stays there.
    void refusingTheTerms_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("activeBefore"); // the vehicle type of the active profile
        QTest::addColumn<QString>("activeAfter");

        // The car's profile is switched before the terms are asked.
        QTest::newRow("car, decline") << "rc_car"
                                      << "decline"
                                      << "rc_helicopter"
                                      << "rc_car";
        QTest::newRow("car, close") << "rc_car"
                                    << "close"
                                    << "rc_helicopter"
                                    << "rc_car";
        QTest::newRow("car, escape") << "rc_car"
                                     << "escape"
                                     << "rc_helicopter"
                                     << "rc_car";
        QTest::newRow("helicopter, decline") << "rc_helicopter"
                                             << "decline"
                                             << "rc_car"
                                             << "rc_car";
    }

    void refusingTheTerms()
    {
        QFETCH(QString, vehicle);
        QFETCH(QString, action);
        QFETCH(QString, activeBefore);
        QFETCH(QString, activeAfter);

        ControllerRig rig;
        const QString before =
            rig.profiles().ensureActiveForVehicleType(activeBefore, QStringLiteral("Mine"));
        // The rig's controller goes before the window is made, so the window builds its own and
        // loads the profile stored above; the comparison of ids below confirms that it did.
        rig.destroyController();
        MainWindow window;
        quorvex::ProfileManager* profiles = openVehicleChooser(window);
        QCOMPARE(profiles->activeProfileId(), before);

        DisclaimerAnswer answer(action);
        clickCard(window, QStringLiteral("vehicleCard_") + vehicle);
        QCOMPARE(answer.shown, 1);
        QCOMPARE(window.currentPageIndex(), int(MainWindow::VehicleChooserPage));
        QCOMPARE(headerTitle(window), QStringLiteral("Quorvex"));
        // Refusing must leave the key absent; a stored false would fail here.
        QVERIFY(!QSettings().contains(kAcceptedKey));
        QVERIFY(!guidePending(window));
        QCOMPARE(profiles->vehicleType(), activeAfter);
        // Both sides are booleans. For the car rows the profile changed and the types differ, so
        // false equals false; for the helicopter row the id is unchanged and the types match, so
        // true equals true.
        QCOMPARE(profiles->activeProfileId() == before, activeBefore == activeAfter);

        // Asked again next time.
        clickCard(window, QStringLiteral("vehicleCard_") + vehicle);
        // The second refusal is counted on top of the first, which shows that a refusal is not
        // remembered.
        QCOMPARE(answer.shown, 2);
    }

    // Agreeing on the way to the helicopter opens no guide, then or later.
    void helicopterFirst()
    {
        ControllerRig rig;
        MainWindow window;
        quorvex::ProfileManager* profiles = openVehicleChooser(window);

        DisclaimerAnswer answer(QStringLiteral("agree"));
        clickCard(window, QStringLiteral("vehicleCard_rc_helicopter"));
        QCOMPARE(answer.shown, 1);
        QCOMPARE(window.currentPageIndex(), int(MainWindow::HelicopterPage));
        QCOMPARE(headerTitle(window), QStringLiteral("RC Helicopter"));
        QCOMPARE(profiles->vehicleType(), QStringLiteral("rc_helicopter"));
        // The profile made for the helicopter carries the vehicle's name, while a first car
        // profile is called "Default".
        QCOMPARE(profiles->activeProfileName(), QStringLiteral("RC Helicopter"));
        QVERIFY(!guidePending(window));

        window.showPage(MainWindow::VehicleChooserPage);
        clickCard(window, QStringLiteral("vehicleCard_rc_car"));
        // One acceptance covers both vehicles.
        QCOMPARE(answer.shown, 1);
        QCOMPARE(window.currentPageIndex(), int(MainWindow::CarPage));
        QCOMPARE(profiles->vehicleType(), QStringLiteral("rc_car"));
        // The terms were agreed to earlier, so this first visit to the car does not count as the
        // first acceptance and starts no guide.
        QVERIFY(!guidePending(window));
    }

    void airplaneIsNotOffered()
    {
        ControllerRig rig;
        MainWindow window;
        window.show();
        window.showPage(MainWindow::VehicleChooserPage);
        velt::Card* airplane = card(window, QStringLiteral("vehicleCard_rc_airplane"));
        // Dimmed is the look and clickable the behaviour; they are separate properties and both
        // are checked.
        QVERIFY(airplane->isDimmed());
        QVERIFY(!airplane->isClickable());
        QCOMPARE(airplane->findChild<velt::Pill*>()->text(), QStringLiteral("Coming soon"));

        DisclaimerAnswer answer(QStringLiteral("agree"));
        clickCard(window, QStringLiteral("vehicleCard_rc_airplane"));
        // The pill lies on top of the card and gets its own click, which must not set off the card
        // either.
        QTest::mouseClick(airplane->findChild<velt::Pill*>(), Qt::LeftButton);
        QCOMPARE(window.currentPageIndex(), int(MainWindow::VehicleChooserPage));
        QCOMPARE(toastText(window), QString());
        QCOMPARE(answer.shown, 0);

        // A vehicle id without a page only says so.
        window.selectVehicle(QStringLiteral("rc_airplane"));
        // Called directly, past the card that refuses clicks, to reach the branch for a vehicle
        // that has no page.
        QCOMPARE(toastText(window), QStringLiteral("RC Airplane support is coming soon"));
        QCOMPARE(window.currentPageIndex(), int(MainWindow::VehicleChooserPage));
        QCOMPARE(answer.shown, 0);
    }

    void motionSelection_data()
    {
        QTest::addColumn<QString>("id");
        // An empty title marks an id that must change nothing.
        QTest::addColumn<QString>("title"); // empty: ignored

        QTest::newRow("2dof") << "motion_2dof"
                              << "2DOF ZEL Motion System";
        QTest::newRow("3dof") << "motion_3dof"
                              << "3DOF ZEL Motion System";
        QTest::newRow("5dof") << "motion_5dof"
                              << "5DOF ZEL Motion System";
        QTest::newRow("unknown platform") << "motion_x"
                                          << "";
        // Differs from a valid id only in its capitals, so it must be treated like an unknown one.
        QTest::newRow("ids are case-sensitive") << "motion_3DOF"
                                                << "";
    }

    void motionSelection()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);

        ControllerRig rig;
        MainWindow window;
        // From a vehicle card id too.
        for (bool viaVehicle : {false, true}) {
            window.showPage(MainWindow::MotionChooserPage);
            // Selects a known platform and returns to the chooser, so each pass starts from the
            // same page with an earlier choice behind it. An ignored id must not bring that
            // earlier panel back.
            window.selectMotionSystem(QStringLiteral("motion_2dof"));
            window.showPage(MainWindow::MotionChooserPage);
            if (viaVehicle)
                window.selectVehicle(id);
            else
                window.selectMotionSystem(id);
            if (title.isEmpty()) {
                QCOMPARE(window.currentPageIndex(), int(MainWindow::MotionChooserPage));
                QCOMPARE(headerTitle(window), QStringLiteral("ZEL Motion System"));
                continue;
            }
            QCOMPARE(window.currentPageIndex(), int(MainWindow::MotionPanelPage));
            QCOMPARE(headerTitle(window), title);
            // The expected number is the first character of the title: "3DOF ZEL Motion System"
            // gives 3.
            QCOMPARE(window.findChild<quorvex::MotionSystemWidget*>()->platformDof(), title.left(1).toInt());
            // The window is never shown in this test, so isVisible() would be false for every
            // pill. isHidden() tells whether the pill itself was hidden.
            QVERIFY(!window.findChild<velt::Pill*>(QStringLiteral("controllerPill"))->isHidden());
            QVERIFY(window.findChild<velt::Pill*>(QStringLiteral("transmitterPill"))->isHidden());
        }
    }

    // The header's and the dashboard's controller pills and the sidebar's
    // live mark follow the link the motion page opens: online once the
    // board answers, not when its port merely opened.
    void motionPageLink()
    {
        ControllerRig rig;
        velt::test::MotionBoardSimulator board;
        // The board has to be listed before the refresh click below, which is what makes the page
        // look for ports.
        velt::test::listMotionBoard(board);
        MainWindow window;
        window.selectMotionSystem(QStringLiteral("motion_3dof"));
        auto* page = window.findChild<quorvex::MotionSystemWidget*>();
        QVERIFY(page);
        auto* pill = window.findChild<velt::Pill*>(QStringLiteral("controllerPill"));
        QCOMPARE(pill->value(), QStringLiteral("Offline"));
        // The same button opens the link and later closes it.
        auto* connect = page->findChild<QPushButton*>(QStringLiteral("connectButton"));
        page->findChild<QPushButton*>(QStringLiteral("refreshButton"))->click();
        connect->click();
        // The port is open by now but the board has said nothing, so the pill must not have
        // changed.
        QCOMPARE(pill->value(), QStringLiteral("Offline"));
        board.sendHeartbeat();
        // The heartbeat arrives through the event loop, so this retries instead of checking once.
        QTRY_COMPARE(pill->value(), QStringLiteral("Online"));
        QCOMPARE(pill->tone(), velt::Success);
        // The motion entry is the second in the sidebar; reordering the items would break this
        // lookup.
        velt::NavButton* motionItem = window.findChild<velt::Sidebar*>()->items().at(1);
        QVERIFY(!motionItem->dot->isHidden());
        connect->click();
        // No waiting here: closing the link has to show at once.
        QCOMPARE(pill->value(), QStringLiteral("Offline"));
        QVERIFY(motionItem->dot->isHidden());
    }

    // However wide the window, at most three platforms side by side.
    void motionGrid()
    {
        ControllerRig rig;
        MainWindow window;
        // Wide enough for more than three columns, so the limit and not the lack of room decides
        // the layout.
        window.resize(2400, 900);
        window.show();
        window.showPage(MainWindow::MotionChooserPage);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<velt::Card*> cards;
        for (const char* id : {"motion_2dof", "motion_3dof", "motion_5dof"})
            cards.append(card(window, QStringLiteral("motionCard_") + QLatin1String(id)));
        // Equal y means the same row. Only the first comparison retries, since the layout settles
        // for all the cards together.
        QTRY_COMPARE(cards[1]->y(), cards[0]->y());
        QCOMPARE(cards[2]->y(), cards[0]->y());
        // A full third of the content each, not a fifth.
        const int contentWidth = cards[0]->parentWidget()->width();
        // Three cards and two gaps of 16 must fill the content to within 19 pixels. For a content
        // width of 1600 the sum has to reach 1581, so a card needs 517 (1551 + 32 = 1583). With
        // five columns a card would be about 307 wide and the sum only 953.
        QVERIFY2(cards[0]->width() * 3 + 2 * 16 >= contentWidth - 16 - 3,
            qPrintable(QStringLiteral("%1 of %2").arg(cards[0]->width()).arg(contentWidth)));

        clickCard(window, QStringLiteral("motionCard_motion_3dof"));
        QCOMPARE(headerTitle(window), QStringLiteral("3DOF ZEL Motion System"));
    }

    // The switch starts from the stored choice, stores a click at once and
    // tells the animated widgets.
    void reduceMotionSwitch()
    {
        ControllerRig rig;
        velt::Motion* motion = velt::Motion::instance();
        // The motion object is shared by the whole process. It is reset before the spy is
        // attached, so the reset is not counted as a change.
        motion->setReduced(false);
        QSignalSpy changed(motion, &velt::Motion::reducedChanged);
        {
            MainWindow window;
            window.show();
            window.showPage(MainWindow::InfoPage);
            auto* toggle = window.findChild<velt::Toggle*>(QStringLiteral("reduceMotionToggle"));
            QVERIFY(!toggle->isChecked());
            QTest::mouseClick(toggle, Qt::LeftButton);
            QVERIFY(motion->reduced());
            // Exactly one signal for one click; a switch and a stored value that set each other
            // off would give more.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed[0][0].toBool(), true);
            QCOMPARE(QSettings().value(QStringLiteral("ui/reduceMotion")).toBool(), true);
        }
        // The first window is gone at the end of the block above, so this one can only know the
        // choice from what outlived it.
        MainWindow next;
        QVERIFY(next.findChild<velt::Toggle*>(QStringLiteral("reduceMotionToggle"))->isChecked());
        // Puts the shared state back for the tests that follow.
        motion->setReduced(false);
    }

    // The platform line names what this build runs on, and the values can
    // be selected for copying.
    void systemInformation()
    {
        ControllerRig rig;
        MainWindow window;
        QStringList values;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            // Selectable text is what marks a label as a value here, so making any other label
            // selectable would change the count of three.
            if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
                values.append(label->text());
        }
        QCOMPARE(values.size(), 3);
        QCOMPARE(values[0], QStringLiteral("v1.3.2"));
        QCOMPARE(values[1], QStringLiteral("Linux"));
        // Matches a form such as "Jan 5 2024 10:20:30", with a single space before the day. The
        // compiler's __DATE__ pads a one-digit day with a second space, which would not match.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2} \\d{1,2} \\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                     .match(values[2])
                     .hasMatch(),
            qPrintable(values[2]));
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // Checks every label in the window, on whichever page, shown or not.
            if (auto* label = qobject_cast<QLabel*>(w))
                QVERIFY2(!label->text().contains(QLatin1String("Windows")), qPrintable(label->text()));
        }
    }

    // One section per release, newest first, each with the number of notes
    // the release had; only the elements the notes may use.
    void changelog()
    {
        QFile file(QStringLiteral(":/text/changelog.html"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // Pins the start of the style block, line break and indentation included.
        QVERIFY(html.startsWith(QStringLiteral("<style>\n  h3 { color: #0F1720; font-size: 15px;")));

        QSet<QString> elements;
        // Finds opening tags only: in a closing tag the slash follows the bracket and the pattern
        // does not match.
        const QRegularExpression tag(QStringLiteral("<([a-z0-9]+)[ >]"));
        for (auto it = tag.globalMatch(html); it.hasNext();)
            elements.insert(it.next().captured(1));
        // Equality works both ways: a new element fails, and so does one of the five no longer
        // being used.
        QCOMPARE(elements, QSet<QString>({"style", "h3", "b", "ul", "li"}));

        const QStringList versions = {"v1.3.2", "v1.3.1", "v1.3.0", "v1.2.7", "v1.2.6", "v1.2.5", "v1.2.4",
            "v1.2.3", "v1.2.2", "v1.2.1", "v1.2.0", "v1.1.2", "v1.1.1", "v1.1", "v1.0.21", "v1.0.20",
            "v1.0.19", "v1.0.18", "v1.0.17", "v1.0.16", "v1.0.15", "v1.0.14", "v1.0.13", "v1.0.12", "v1.0.11",
            "v1.0.10", "v1.0.9", "v1.0.8", "v1.0.7", "v1.0.6", "v1.0.5", "v1.0.4", "v1.0.3", "v1.0.2",
            "v1.0.1", "v1.0.0"};
        // Counts of list items, matched to the versions by position: v1.3.2 has 1, v1.3.1 has 4
        // and v1.3.0 has 11. A new release needs an entry at the front of both lists.
        const QList<int> items = {1, 4, 11, 2, 9, 2, 1, 1, 2, 2, 7, 1, 2, 10, 3, 5, 10, 2, 1, 4, 1, 5, 1, 2,
            5, 1, 11, 1, 1, 2, 3, 6, 3, 3, 9, 12};
        // The piece before the first heading is the style block, so it is dropped.
        const QStringList sections = html.split(QStringLiteral("<h3>")).mid(1);
        // Checked before the loop, which uses one index for the sections and both lists.
        QCOMPARE(sections.size(), versions.size());
        for (int i = 0; i < sections.size(); ++i) {
            // Takes the text between the heading's start, removed by the split, and its closing
            // tag.
            QCOMPARE(sections[i].section(QStringLiteral("</h3>"), 0, 0), versions[i]);
            QCOMPARE(int(sections[i].count(QStringLiteral("<li>"))), items[i]);
            // Every group: a heading directly followed by its list.
            QCOMPARE(
                sections[i].count(QStringLiteral("</b>\n<ul>")), sections[i].count(QStringLiteral("<ul>")));
        }

        ControllerRig rig;
        MainWindow window;
        auto* browser = window.findChild<QTextBrowser*>(QStringLiteral("changelogBrowser"));
        QVERIFY(browser->openExternalLinks());
        QVERIFY(browser->minimumHeight() >= 360);
        // The text on the page must begin with the newest release, so none of the style block may
        // show up as text.
        QVERIFY(browser->toPlainText().startsWith(QStringLiteral("v1.3.2")));
    }

    // One row for each mix of stored state and answer, with the number of dialogs, the returned
    // value and the setting expected afterwards.
    void disclaimerGate_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: absent
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QVariant>("storedAfter");

        // The action is "decline" on purpose: a dialog shown by mistake would be refused and the
        // result would turn false.
        QTest::newRow("accepted before") << QVariant(true) << "decline" << 0 << true << QVariant(true);
        QTest::newRow("stored false, agree") << QVariant(false) << "agree" << 1 << true << QVariant(true);
        QTest::newRow("absent, agree") << QVariant() << "agree" << 1 << true << QVariant(true);
        QTest::newRow("absent, decline") << QVariant() << "decline" << 1 << false << QVariant();
        QTest::newRow("absent, close") << QVariant() << "close" << 1 << false << QVariant();
        QTest::newRow("absent, escape") << QVariant() << "escape" << 1 << false << QVariant();
        // A refusal leaves the stored false as it is; it is neither removed nor changed.
        QTest::newRow("stored false, escape") << QVariant(false) << "escape" << 1 << false << QVariant(false);
    }

    void disclaimerGate()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, action);
        QFETCH(int, shown);
        QFETCH(bool, result);
        QFETCH(QVariant, storedAfter);

        // An invalid value means the key stays absent, as init() left it.
        if (stored.isValid())
            QSettings().setValue(kAcceptedKey, stored);
        // An invalid QVariant converts to false, so absent and stored false give the same answer
        // here.
        QCOMPARE(quorvex::DisclaimerDialog::isAccepted(), stored.toBool());
        DisclaimerAnswer answer(action);
        // Runs the dialog modally without a parent window and returns once the answer object has
        // dealt with it, or at once when the terms were accepted before.
        QCOMPARE(quorvex::DisclaimerDialog::ensureAccepted(nullptr), result);
        QCOMPARE(answer.shown, shown);
        // value() gives an invalid QVariant for an absent key, which is what the refusing rows
        // expect.
        QCOMPARE(QSettings().value(kAcceptedKey), storedAfter);
        QCOMPARE(quorvex::DisclaimerDialog::isAccepted(), storedAfter.toBool());
    }
};

VELT_TEST_MAIN(TestShellPages)
#include "tst_shellpages.moc"
