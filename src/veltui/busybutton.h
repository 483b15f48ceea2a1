#pragma once

#include <QPushButton>

namespace velt {

class Spinner;

// A push button that can show a temporary busy state: disabled, with a
// spinner in front of a busy text.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    explicit BusyButton(const QString& text = QString(), QWidget* parent = nullptr);

    bool isBusy() const { return busy; }
    Spinner* spinner() const { return m_spinner; }

    // Entering saves the text and shows text (or the saved text when empty)
    // behind the spinner; leaving restores it. Setting the current state
    // again does nothing.
    void setBusy(bool busy, const QString& text = QString());
    // Busy for ms milliseconds. On a button that is already busy the busy
    // text stays; the first pending timer to fire ends the busy state.
    void pulse(const QString& text, int ms);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString savedText;
    bool busy = false;
    Spinner* m_spinner = nullptr;
};

} // namespace velt
