#pragma once

#include <QPushButton>

namespace quorvex {

// The run button of the motion test card: a push button that fills from the
// left as the test it started runs.
class MotionRunButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    double progress = 0.0; // 0 none, up to 1

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quorvex
