// The button mapping tile: the car's button dialog over the helicopter's
// three devices.

#include "heli/helicoptersetupwidget.h"

#include "controller/quorvexcontroller.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/profilebinding.h"
#include "veltui/messagebox.h"

namespace quorvex {

void HelicopterSetupWidget::openButtonMapping()
{
    if (!controller->isHeliJoystickConnected() && !controller->isHeliThrottleConnected()
        && !controller->isHeliPedalsConnected()) {
        velt::MessageBox::warning(this, tr("Device Required"),
            tr("Please connect a joystick, throttle or pedals before configuring buttons."));
        return;
    }
    if (controlsRefused(controller->heliControlsRefusal()))
        return;
    ButtonConfigDialog dialog(controller, this);
    // Inputs are coded over this device order, which the helicopter frame reads.
    dialog.setInputDevices({controller->heliJoystick(), controller->heliThrottle(), controller->heliPedals()},
        {tr("Joystick"), tr("Throttle"), tr("Pedals")});
    dialog.setMappings(controller->buttonMappings());
    if (ProfileBinding::exec(dialog, controller) != QDialog::Accepted)
        return;
    QString refusal;
    if (!controller->setButtonMappings(dialog.mappings(), &refusal))
        controlsRefused(refusal);
}

} // namespace quorvex
