#include "veltui/busybutton.h"

#include "veltui/spinner.h"

#include <QFontMetrics>
#include <QTimer>

namespace velt {

namespace {

// The busy text starts with this many spaces; the spinner sits in them.
constexpr int kLeadingSpaces = 6;

} // namespace

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_spinner(new Spinner(this))
{
    m_spinner->hide();
}

void BusyButton::setBusy(bool on, const QString& text)
{
    if (on == busy)
        return;
    busy = on;
    if (on) {
        savedText = this->text();
        setText(QString(kLeadingSpaces, QLatin1Char(' ')) + (text.isEmpty() ? savedText : text));
        m_spinner->show();
    } else {
        setText(savedText);
        m_spinner->hide();
    }
    setEnabled(!on);
    update();
}

void BusyButton::pulse(const QString& text, int ms)
{
    setBusy(true, text);
    // The button is the timer's context: deleting it drops the timer.
    QTimer::singleShot(ms, this, [this] {
        if (busy)
            setBusy(false);
    });
}

void BusyButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!busy)
        return;
    const QFontMetrics metrics = fontMetrics();
    const int x =
        (width() - metrics.horizontalAdvance(text())) / 2 + metrics.horizontalAdvance(QStringLiteral("  "));
    const int y = (height() - m_spinner->height()) / 2;
    m_spinner->move(x, y);
}

} // namespace velt
