// The helicopter dialogs against the car dialogs: the same closing row (a
// light Cancel and a dark primary Apply on its right, no icons) and the
// same segmented view switch.

#include "support/testmain.h"

#include "dialogs/axisconfigdialog.h"
#include "dialogs/escconfigdialog.h"
#include "heli/helicopterconfigdialog.h"
#include "heli/helicoptercurvesdialog.h"
#include "heli/helicopterelrsdialog.h"
#include "heli/helicopterflysettingsdialog.h"
#include "helirig.h"
#include "veltui/segmented.h"
#include "veltui/theme.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>

#include <functional>
#include <memory>

using velt::test::HeliRig;

namespace {

using Make = std::function<QDialog*(quorvex::QuorvexController*)>;

// The fill a person sees on a button: a pixel inside its rounded face, left
// of the text.
QColor faceColour(QPushButton* button)
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(6, image.height() / 2);
}

} // namespace

Q_DECLARE_METATYPE(Make)

class TestHeliDialogControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QSettings().setValue(QStringLiteral("ui/reduceMotion"), true);
        velt::applyTheme(*qApp);
    }

    void closingRowAsTheCarDialogs_data()
    {
        QTest::addColumn<Make>("make");
        QTest::newRow("channel mapping")
            << Make([](quorvex::QuorvexController* c) { return new quorvex::HelicopterConfigDialog(c); });
        QTest::newRow("fly settings")
            << Make([](quorvex::QuorvexController*) { return new quorvex::HelicopterFlySettingsDialog; });
        QTest::newRow("curves") << Make(
            [](quorvex::QuorvexController*) { return new quorvex::HelicopterCurvesDialog; });
        QTest::newRow("arming") << Make(
            [](quorvex::QuorvexController*) { return new quorvex::HelicopterElrsDialog; });
        QTest::newRow("car axes") << Make(
            [](quorvex::QuorvexController* c) { return new quorvex::AxisConfigDialog(c); });
        QTest::newRow("car drive") << Make(
            [](quorvex::QuorvexController* c) { return new quorvex::EscConfigDialog(c); });
    }

    void closingRowAsTheCarDialogs()
    {
        QFETCH(Make, make);
        HeliRig rig;
        std::unique_ptr<QDialog> dialog(make(&rig.controller()));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

        QVERIFY(dialog->findChildren<QDialogButtonBox*>().isEmpty());
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelBtn"));
        auto* apply = dialog->findChild<QPushButton*>(QStringLiteral("applyBtn"));
        QVERIFY(cancel && apply);
        QCOMPARE(apply->text(), QStringLiteral("Apply"));
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        // One row, the primary action last.
        const QPoint cancelAt = cancel->mapTo(dialog.get(), QPoint());
        const QPoint applyAt = apply->mapTo(dialog.get(), QPoint());
        QCOMPARE(applyAt.y(), cancelAt.y());
        QVERIFY(applyAt.x() > cancelAt.x());

        // What a person sees: Apply dark on ink, Cancel light on the surface.
        QCOMPARE(faceColour(apply), velt::tokens::ink);
        QCOMPARE(faceColour(cancel), velt::tokens::surface);
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->objectName() != QLatin1String("veltDialogClose"))
                QVERIFY2(button->icon().isNull(), qPrintable(button->text()));
        }
    }

    // The view switch of the car's axis dialog, not underline tabs.
    void channelMappingSwitchesViewsWithTheSegmentedControl()
    {
        HeliRig rig;
        quorvex::HelicopterConfigDialog dialog(&rig.controller());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (QTabBar* bar : dialog.findChildren<QTabBar*>())
            QVERIFY(!bar->isVisible());
        auto* views = dialog.findChild<velt::Segmented*>(QStringLiteral("configSwitch"));
        QVERIFY(views && views->isVisible());
        auto* detect = dialog.findChild<QPushButton*>(QStringLiteral("detectBtn_0"));
        auto* setMin = dialog.findChild<QPushButton*>(QStringLiteral("setMinBtn_0"));
        QVERIFY(detect && setMin);
        QVERIFY(detect->isVisible() && !setMin->isVisible());

        // A click on the right half: "Calibration".
        QTest::mouseClick(views, Qt::LeftButton, {}, QPoint(views->width() * 3 / 4, views->height() / 2));
        QVERIFY(!detect->isVisible() && setMin->isVisible());
        QTest::mouseClick(views, Qt::LeftButton, {}, QPoint(views->width() / 4, views->height() / 2));
        QVERIFY(detect->isVisible() && !setMin->isVisible());
    }
};

VELT_TEST_MAIN(TestHeliDialogControls)
#include "tst_helidialogcontrols.moc"
