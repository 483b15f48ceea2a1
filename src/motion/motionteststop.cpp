#include "motion/motionteststop.h"

#include "motion/motionsystemcontroller.h"
#include "veltui/toast.h"

namespace quorvex {

MotionTestStop::MotionTestStop(MotionSystemController* controller, QWidget* parent)
    : QPushButton(tr("Stop platform test"), parent), controller(controller)
{
    setObjectName(QStringLiteral("motionTestStopBtn"));
    setProperty("danger", true);
    setCursor(Qt::PointingHandCursor);
    hide();
    connect(this, &QPushButton::clicked, this, &MotionTestStop::onClicked);
    connect(controller, &MotionSystemController::testStarted, this, &MotionTestStop::follow);
    connect(controller, &MotionSystemController::testFinished, this, &MotionTestStop::follow);
    // A test also ends with the link, or when the board leaves "ready".
    connect(controller, &MotionSystemController::connectedChanged, this, &MotionTestStop::follow);
    connect(controller, &MotionSystemController::controllerStateChanged, this, &MotionTestStop::follow);
    follow();
}

void MotionTestStop::follow()
{
    const bool running = controller && controller->testRunning();
    if (running) {
        const MotionSystemController::RunningTest test = controller->runningTest();
        setToolTip(test.full ? tr("Running the full system test: stop it")
                             : tr("Running %1 at %2% travel: stop it").arg(test.name).arg(test.travelPct));
    }
    if (isHidden() != running)
        return;
    // Qt would hand the focus of the hidden Stop to the next control of the
    // header, where a second press of the same key acts on something else.
    if (!running && hasFocus())
        window()->setFocus(Qt::OtherFocusReason);
    setVisible(running);
}

// Only ever stops: a click that lands just after the test ended does nothing.
void MotionTestStop::onClicked()
{
    if (!controller || !controller->testRunning())
        return;
    const MotionSystemController::Stopped stopped = controller->stopTest();
    velt::Toast::show(this,
        stopped == MotionSystemController::Stopped::Released ? tr("Board test stopped — motors released")
                                                             : tr("Platform test stopped"));
    follow();
}

} // namespace quorvex
