#pragma once

#include <QObject>

class QWidget;

namespace velt {

// Space and Enter on a painted control that acts on a click, as a push
// button takes them: Enter and Return click at once, Space clicks on its
// release, and a Space still held when the focus leaves clicks nothing. It
// watches the control it is made for (its parent) while enabled.
class KeyClick : public QObject {
    Q_OBJECT

public:
    explicit KeyClick(QWidget* control);

    bool isEnabled() const { return enabled; }
    void setEnabled(bool on);
    // Space is held on the control.
    bool isPressed() const { return pressed; }

Q_SIGNALS:
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool enabled = true;
    bool pressed = false;
};

} // namespace velt
