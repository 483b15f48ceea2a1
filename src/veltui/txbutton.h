#pragma once

#include <QFont>
#include <QPushButton>

namespace velt {

class Dot;

// Modes of the transmit button.
enum TxState : int {
    Locked = 0,
    Go = 1,
    Stop = 2,
};

// The large start/stop button of transmission. Its look comes from the style
// sheet through the "big" and "txState" properties; while transmitting a
// white dot pulses left of the text.
class TxButton : public QPushButton {
    Q_OBJECT

public:
    explicit TxButton(QWidget* parent = nullptr);

    TxState mode() const { return m_mode; }
    Dot* dot() const { return m_dot; }

    void setMode(TxState mode);
    // For callers that keep the mode as a number; anything but 1 and 2 locks.
    void setMode(int mode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void positionDot();

    TxState m_mode = Locked;
    Dot* m_dot = nullptr;
    QFont textFont;
};

} // namespace velt
