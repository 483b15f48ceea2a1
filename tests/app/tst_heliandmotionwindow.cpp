// The helicopter page inside the window, and the Configure card's
// force-feedback and motion rows with the dialogs they open.

#include "support/testmain.h"

#include "app/mainwindow.h"
#include "controller/quorvexcontroller.h"
#include "heli/helicoptersetupwidget.h"
#include "motion/ffbmotionpreviewdialog.h"
#include "motion/motionoutputdialog.h"
#include "motion/wheelffbdialog.h"
#include "support/controllerrig.h"
#include "veltui/devicerow.h"
#include "veltui/listrow.h"
#include "veltui/pagestack.h"
#include "veltui/pill.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include <memory>

using quorvex::HelicopterSetupWidget;
using velt::test::ControllerRig;

namespace {

template<typename T = QWidget>
T* named(const QObject& parent, const QString& name)
{
    const QList<T*> found = parent.findChildren<T*>(name);
    return found.size() == 1 ? found.first() : nullptr;
}

// What a modal dialog looked like while it ran.
struct ModalSeen {
    QString className;
    QWidget* parent = nullptr;
    bool modal = false;
};

} // namespace

class TestHeliAndMotionWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helicopterPageDrivesTheWindowsController()
    {
        ControllerRig rig;
        MainWindow window;
        auto* stack = window.findChild<velt::PageStack*>(QStringLiteral("contentStack"));
        auto* scroll = qobject_cast<QScrollArea*>(stack->widget(MainWindow::HelicopterPage));
        QVERIFY(scroll);
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const QList<HelicopterSetupWidget*> pages = window.findChildren<HelicopterSetupWidget*>();
        QCOMPARE(pages.size(), 1);
        QVERIFY(scroll->widget()->isAncestorOf(pages.first()));

        // Names the window's code and tests look up stay unique with the
        // page inside.
        for (const char* name : {"transmitterPill", "transmitterCombo", "connectTransmitterBtn"})
            QVERIFY2(named(window, QLatin1String(name)), name);

        window.resize(1440, 900);
        window.show();
        window.showPage(MainWindow::HelicopterPage);
        QVERIFY(pages.first()->isVisible());

        // The page's transmitter is the window's: the car page and the
        // header see it connected.
        auto* ports = named<QComboBox>(*pages.first(), QStringLiteral("portCombo"));
        QVERIFY(ports);
        const int port = ports->findData(rig.transmitter().portName());
        QVERIFY(port >= 0);
        ports->setCurrentIndex(port);
        named<QPushButton>(*pages.first(), QStringLiteral("connectBtn"))->click();
        auto* controller = window.findChild<quorvex::QuorvexController*>();
        QVERIFY(controller->isSerialConnected());
        QCOMPARE(controller->serialPortName(), rig.transmitter().portName());
        QCOMPARE(named<velt::Pill>(window, QStringLiteral("transmitterPill"))->value(), QStringLiteral("Connected"));
        velt::DeviceRow* carRow = nullptr;
        for (QWidget* w = named(window, QStringLiteral("transmitterCombo")); w && !carRow; w = w->parentWidget())
            carRow = qobject_cast<velt::DeviceRow*>(w);
        QVERIFY(carRow);
        QCOMPARE(carRow->state(), velt::Connected);
    }

    void configureRowsOpenTheirDialogs_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("force feedback") << "forceFeedbackRow" << "quorvex::WheelFfbDialog";
        QTest::newRow("motion output") << "motionOutputRow" << "quorvex::MotionOutputDialog";
    }
    void configureRowsOpenTheirDialogs()
    {
        QFETCH(QString, row);
        QFETCH(QString, dialog);
        ControllerRig rig;
        MainWindow window;
        window.show();
        window.showPage(MainWindow::CarPage);

        ModalSeen seen;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            poll.stop();
            seen.className = QString::fromLatin1(modal->metaObject()->className());
            seen.parent = modal->parentWidget();
            seen.modal = modal->isModal();
            modal->close();
        });
        poll.start();
        named<velt::ListRow>(window, row)->click();

        // Back from the click only once the dialog closed; nothing of it is
        // left over.
        QCOMPARE(seen.className, dialog);
        QCOMPARE(seen.parent, &window);
        QVERIFY(seen.modal);
        QVERIFY(!window.findChild<QDialog*>());
    }

    // The preview stays beside the window while pages change, goes when
    // closed, and a window closed under it takes it along.
    void previewRowOpensAWindowThatStays()
    {
        ControllerRig rig;
        auto window = std::make_unique<MainWindow>();
        window->show();
        window->showPage(MainWindow::CarPage);
        auto* row = named<velt::ListRow>(*window, QStringLiteral("motionPreviewRow"));
        row->click();
        row->click();
        const QList<quorvex::FfbMotionPreviewDialog*> previews =
            window->findChildren<quorvex::FfbMotionPreviewDialog*>();
        QCOMPARE(previews.size(), 2);
        QPointer<quorvex::FfbMotionPreviewDialog> first(previews.first());
        QPointer<quorvex::FfbMotionPreviewDialog> second(previews.last());
        QVERIFY(first->isVisible());
        QVERIFY(!first->isModal());
        QVERIFY(!QApplication::activeModalWidget());

        window->showPage(MainWindow::DashboardPage);
        QVERIFY(first->isVisible());
        first->close();
        QTRY_VERIFY(!first);
        QVERIFY(second && second->isVisible());

        window.reset();
        QVERIFY(!second);
    }
};

VELT_TEST_MAIN(TestHeliAndMotionWindow)
#include "tst_heliandmotionwindow.moc"
