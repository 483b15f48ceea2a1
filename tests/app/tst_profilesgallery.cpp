/*
 * Takes pictures of the profile manager dialog and of every page of the setup guide, for a person
 * to judge by eye. Each test builds its own rig, fills it with enough state to be worth looking
 * at, and then hands the live window to the gallery helper. The checks only ask that each save
 * returns a non-empty result, so a changed look does not fail here.
 */
#include "support/gallery.h"
#include "support/testmain.h"

#include "app/onboardingwizard.h"
#include "app/profilemanagerdialog.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSettings>

using velt::test::ControllerRig;

// Pictures of the profile manager and of each page of the setup guide for a
// person to look at (see support/gallery.h).
class TestProfilesGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Still pictures: no fade half way.
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
        velt::test::applyGalleryTheme();
    }

    void profileManager()
    {
        ControllerRig rig;
        quorvex::ProfileManager& store = rig.profiles();
        store.createProfile(QStringLiteral("Buggy 1:10"));
        const QString heli = store.createProfile(QStringLiteral("Heli 450"));
        // Written through the pointer before the dialog is built, so the list shows two vehicle
        // types.
        store.profile(heli)->vehicleType = QStringLiteral("rc_helicopter");
        store.createProfile(QStringLiteral("crawler & trail"));
        quorvex::ProfileManagerDialog dialog(&store);
        QVERIFY(!velt::test::saveShownGalleryImage(dialog, QStringLiteral("profile-manager")).isEmpty());
    }

    // Each page as a user on a connected set sees it, the bars moved.
    void guidePages()
    {
        ControllerRig rig;
        const int wheel = rig.devices().plugWheel();
        const int pedals = rig.devices().plugPedals();
        quorvex::QuorvexController& c = rig.controller();
        QVERIFY(rig.connectTransmitter());
        QVERIFY(c.connectWheelBase(rig.deviceIndex(wheel)));
        QVERIFY(c.connectPedals(rig.deviceIndex(pedals)));
        // The mapping gives the raw axis number, so the test follows whichever axis the wheel
        // uses.
        rig.devices().setRawAxis(wheel, c.wheelBase()->axisMapping().map[0], -0.4);
        const quorvex::AxisMapping pedalMap = c.pedals()->axisMapping();
        // An inverted pedal gets -0.3 and a plain one 0.3, so the bar moves the same way under
        // either mapping.
        rig.devices().setRawAxis(pedals, pedalMap.map[1], pedalMap.inverted[1] ? -0.3 : 0.3);

        quorvex::OnboardingWizard guide(&c);
        auto* next = guide.findChild<QAbstractButton*>(QStringLiteral("nextButton"));
        auto* status = guide.findChild<QLabel*>(QStringLiteral("pedalsStatus"));
        // The label changes through the event loop, so the first picture waits for it.
        QVERIFY(QTest::qWaitFor([&] { return status->text().startsWith(QStringLiteral("Connected")); }));
        for (int page = 0; page < quorvex::OnboardingWizard::PageCount; ++page) {
            // Ticked before the picture, so it shows there, and before the wait for the next
            // button.
            if (page == quorvex::OnboardingWizard::PowerPage)
                guide.findChild<QAbstractButton*>(QStringLiteral("powerCheck"))->click();
            // Pages count from 0 and pictures from 1: page 0 is saved as setup-guide-1.
            QVERIFY(!velt::test::saveShownGalleryImage(guide, QStringLiteral("setup-guide-%1").arg(page + 1))
                         .isEmpty());
            if (page + 1 < quorvex::OnboardingWizard::PageCount) {
                // Clicking a disabled button does nothing, and the same page would be pictured
                // twice.
                QVERIFY(QTest::qWaitFor([&] { return next->isEnabled(); }));
                next->click();
            }
        }
    }
};

VELT_TEST_MAIN(TestProfilesGallery)
#include "tst_profilesgallery.moc"
