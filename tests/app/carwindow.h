#pragma once

#include "app/mainwindow.h"
#include "controller/quorvexcontroller.h"
#include "dialogs/pedalverificationdialog.h"
#include "support/controllerrig.h"
#include "support/tileserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace velt::test {

// The real window on the controller rig's doubles, showing the RC-car page:
// the transmitter simulator and the receiver console listed as serial
// ports, virtual game controllers plugged as asked, map tiles from a
// loopback server. The window makes its own controller, as the program does.
struct CarWindow {
    explicit CarWindow(bool plugWheel = true, bool plugPedals = true, bool plugShifter = true)
    {
        QSettings().setValue(QStringLiteral("map/tileBaseUrl"), tiles.baseUrl());
        if (plugWheel)
            wheel = rig.devices().plugWheel();
        if (plugPedals)
            pedals = rig.devices().plugPedals();
        if (plugShifter)
            shifter = rig.devices().plugShifter();
        window = std::make_unique<MainWindow>();
        controller = window->findChild<quorvex::QuorvexController*>();
        window->showPage(MainWindow::CarPage);
    }

    template<typename T = QWidget>
    T* get(const QString& name) const
    {
        const QList<T*> found = window->findChildren<T*>(name);
        if (found.size() != 1)
            qFatal("%d widgets named %s", int(found.size()), qPrintable(name));
        return found.first();
    }

    // Picks the entry whose text starts with `text` (a device's name) or
    // whose data equals it (a port); false when there is none.
    bool choose(const QString& comboName, const QString& text) const
    {
        return choose(get<QComboBox>(comboName), text);
    }
    static bool choose(QComboBox* combo, const QString& text)
    {
        int index = combo->findData(text);
        for (int i = 0; index < 0 && i < combo->count(); ++i) {
            if (combo->itemText(i).startsWith(text))
                index = i;
        }
        if (index < 0)
            return false;
        combo->setCurrentIndex(index);
        return true;
    }

    void click(const QString& buttonName) const { get<QAbstractButton>(buttonName)->click(); }

    // Chooses and connects the transmitter, wheel base, pedals and (when
    // plugged) shifter through the device rows.
    bool connectAll()
    {
        if (!choose(QStringLiteral("transmitterCombo"), rig.transmitter().portName()))
            return false;
        click(QStringLiteral("connectTransmitterBtn"));
        const std::pair<const char*, const char*> rows[3] = {{"wheelBaseCombo", "connectWheelBaseBtn"},
            {"pedalsCombo", "connectPedalsBtn"}, {"shifterCombo", "connectShifterBtn"}};
        const char* const names[3] = {"Virtual Wheel", "Virtual Pedals", "Virtual Shifter"};
        const int plugged[3] = {wheel, pedals, shifter};
        for (int i = 0; i < 3; ++i) {
            if (plugged[i] < 0)
                continue;
            if (!choose(QLatin1String(rows[i].first), QLatin1String(names[i])))
                return false;
            click(QLatin1String(rows[i].second));
        }
        return controller->isSerialConnected() && (wheel < 0 || controller->isWheelBaseConnected())
            && (pedals < 0 || controller->isPedalsConnected())
            && (shifter < 0 || controller->isShifterConnected());
    }

    // Moves a pedal of the virtual pedals (1 throttle, 2 brake, 3 clutch)
    // to a travel of 0 (released) .. 1 (floored), through the pedals' axis
    // mapping.
    void setPedal(int logicalAxis, double travel)
    {
        const quorvex::AxisMapping mapping = controller->pedals()->axisMapping();
        const double reading = 2.0 * travel - 1.0;
        rig.devices().setRawAxis(pedals, mapping.map[size_t(logicalAxis)],
            mapping.inverted[size_t(logicalAxis)] ? -reading : reading);
    }

    ControllerRig rig;
    TileServer tiles {&TileServer::streetTile};
    int wheel = -1;
    int pedals = -1;
    int shifter = -1;
    std::unique_ptr<MainWindow> window;
    quorvex::QuorvexController* controller = nullptr;
};

// Answers the pedal check the start button runs modally: `before` may act
// on the dialog first (called again on each poll until it returns true);
// then the confirmation is ticked and "Start Transmission" clicked, or the
// dialog cancelled.
class PedalCheckAnswer : public QObject {
public:
    explicit PedalCheckAnswer(bool accept, std::function<bool(quorvex::PedalVerificationDialog&)> before = {})
        : accept(accept), before(std::move(before))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }

    int seen() const { return m_seen; }

private:
    void poll()
    {
        auto* dialog = qobject_cast<quorvex::PedalVerificationDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (before && !before(*dialog))
            return;
        timer.stop();
        ++m_seen;
        if (accept) {
            dialog->findChild<QCheckBox*>(QStringLiteral("confirmCheck"))->click();
            dialog->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
        } else {
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        }
    }

    bool accept;
    std::function<bool(quorvex::PedalVerificationDialog&)> before;
    QTimer timer;
    int m_seen = 0;
};

} // namespace velt::test
