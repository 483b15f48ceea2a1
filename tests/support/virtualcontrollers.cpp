#include "support/virtualcontrollers.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using quorvex::JoyAxis;
using Call = quorvex::VirtualGameControllerBackend::Call;

namespace velt::test {

VirtualControllers::VirtualControllers() : m_backend(std::make_shared<Backend>())
{
    quorvex::GameControllerBackend::setCurrent(m_backend);
}

VirtualControllers::~VirtualControllers()
{
    quorvex::GameControllerBackend::setCurrent(nullptr);
}

int VirtualControllers::plugWheel(const QString& name, bool forceFeedback)
{
    quorvex::VirtualControllerSpec spec;
    spec.instanceName = name;
    spec.axes = {JoyAxis::X};
    spec.buttons = 24;
    spec.povs = 1;
    spec.forceFeedback = forceFeedback;
    if (forceFeedback)
        spec.ffActuators = {JoyAxis::X};
    return plug(spec);
}

int VirtualControllers::plugPedals(const QString& name)
{
    quorvex::VirtualControllerSpec spec;
    spec.instanceName = name;
    spec.axes = {JoyAxis::Y, JoyAxis::Z, JoyAxis::Rz};
    spec.buttons = 0;
    spec.povs = 0;
    const int device = plug(spec);
    for (JoyAxis a : spec.axes)
        setAxis(device, a, 1.0);
    return device;
}

int VirtualControllers::plugShifter(const QString& name)
{
    quorvex::VirtualControllerSpec spec;
    spec.instanceName = name;
    spec.axes = {};
    spec.buttons = 16;
    spec.povs = 0;
    return plug(spec);
}

int VirtualControllers::plugJoystick(const QString& name)
{
    quorvex::VirtualControllerSpec spec;
    spec.instanceName = name;
    spec.buttons = 12;
    spec.povs = 1;
    return plug(spec);
}

int VirtualControllers::plug(const quorvex::VirtualControllerSpec& spec)
{
    return m_backend->plug(spec);
}

void VirtualControllers::unplug(int device)
{
    m_backend->unplug(device);
}

void VirtualControllers::replug(int device)
{
    m_backend->replug(device);
}

void VirtualControllers::replug(int device, const QList<JoyAxis>& axes, int buttons, int povs)
{
    m_backend->replug(device, axes, buttons, povs);
}

void VirtualControllers::setAxis(int device, JoyAxis axis, double value)
{
    const double clamped = std::clamp(value, -1.0, 1.0);
    setAxisUnits(device, axis, int32_t(std::lround((clamped + 1.0) / 2.0 * quorvex::JoyDefaultRangeMax)));
}

void VirtualControllers::setRawAxis(int device, int rawIndex, double value)
{
    if (rawIndex >= 0 && rawIndex < quorvex::JoyAxisCount)
        setAxis(device, quorvex::JoyRawAxisOrder[rawIndex], value);
}

void VirtualControllers::setAxisUnits(int device, JoyAxis axis, int32_t units)
{
    m_backend->setAxis(device, axis, units);
}

void VirtualControllers::setButton(int device, int button, bool pressed)
{
    m_backend->setButton(device, button, pressed);
}

void VirtualControllers::setHat(int device, int hat, int degrees)
{
    m_backend->setPov(device, hat, degrees < 0 ? quorvex::JoyPovCentred : uint32_t(degrees % 360) * 100);
}

void VirtualControllers::failPolls(int device, int times, quorvex::JoyResult result)
{
    m_backend->failNext(device, Call::Poll, result, times);
}

void VirtualControllers::loseInput(int device, int failedAcquires)
{
    m_backend->failNext(device, Call::Poll, quorvex::joyresult::InputLost, 1);
    m_backend->failNext(device, Call::Acquire, quorvex::joyresult::InputLost, failedAcquires);
}

void VirtualControllers::failCapabilities(int device)
{
    m_backend->failNext(device, Call::Capabilities, quorvex::joyresult::Fail, -1);
}

void VirtualControllers::refuseExclusive(int device, bool background, bool foreground)
{
    m_backend->refuseExclusive(device, background, foreground);
}

QStringList VirtualControllers::callLog(int device, const QString& prefix) const
{
    QStringList log = m_backend->callLog(device);
    if (!prefix.isEmpty())
        log = log.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
    return log;
}

void VirtualControllers::clearCallLog(int device)
{
    m_backend->clearCallLog(device);
}

} // namespace velt::test
