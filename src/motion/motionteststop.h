#pragma once

#include <QPointer>
#include <QPushButton>

namespace quorvex {

class MotionSystemController;

// The Stop of a running platform test for the window's header: shown on
// every page while a test runs, whoever started it, and gone with it. It
// ends the test as the phone's STOP does: a test of the host's stops with
// the platform sent back to the centre, the board's own test is released.
class MotionTestStop : public QPushButton {
    Q_OBJECT

public:
    explicit MotionTestStop(MotionSystemController* controller, QWidget* parent = nullptr);

private:
    void follow();
    void onClicked();

    QPointer<MotionSystemController> controller; // not owned
};

} // namespace quorvex
