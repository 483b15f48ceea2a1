/*
 * Paints a window's caption strip, its three window buttons and the sidebar button, and prepares
 * the logo pixmap. The strip turns button clicks and double clicks into request signals, while a
 * left press arms a drag that a later move hands to the window system. The buttons sit in a list
 * ordered minimize, maximize, close, and both the signal connections and the restore glyph rely on
 * that order. The logo code recolours pixels and measures the red mark in one pass, then crops and
 * scales.
 */
#include "veltui/titlebar.h"

#include "veltui/boxshadow.h"
#include "veltui/focusring.h"
#include "veltui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace velt {

namespace {

// Shared by the strip and its buttons, so that the buttons fill the full height.
constexpr int kStripHeight = 38;
const QString kLogoPath = QStringLiteral(":/images/drovane-logo.png");

} // namespace

// One painted window button: 0 minimize, 1 maximize (or restore), 2 close.
class WinButton : public QAbstractButton {
public:
    WinButton(int kind, QWidget* parent) : QAbstractButton(parent), kind(kind)
    {
        setFixedSize(46, kStripHeight);
        setAttribute(Qt::WA_Hover);
        // Neither a click nor Tab moves the focus here, so the control being used in the window
        // keeps it.
        setFocusPolicy(Qt::NoFocus);
    }

    int kind = 0;
    bool hovered = false;
    // Read only when kind is 1; TitleBar::updateMaximizeButton() sets it from the window's state.
    bool restore = false;

protected:
    void enterEvent(QEnterEvent* event) override
    {
        hovered = true;
        update();
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        hovered = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // For the fixed size of 46 by 38 the centre is (23, 19); the glyphs are drawn as offsets
        // from it.
        const QPointF c = QRectF(rect()).center();
        QColor glyph = tokens::ink2;
        if (hovered && kind == 2) {
            painter.fillRect(rect(), tokens::red);
            glyph = Qt::white;
        } else if (hovered) {
            QColor tint = tokens::inverse;
            tint.setAlphaF(0.06f);
            painter.fillRect(rect(), tint);
        }
        QPen pen(glyph, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        switch (kind) {
        case 0:
            // The half pixel puts the line at y 19.5, the middle of a pixel row, so a pen one
            // pixel wide stays sharp instead of spreading over two rows.
            painter.drawLine(QPointF(c.x() - 5, c.y() + 0.5), QPointF(c.x() + 5, c.y() + 0.5));
            break;
        case 1:
            if (!restore) {
                painter.drawRoundedRect(QRectF(c.x() - 4.5, c.y() - 4.5, 9, 9), 2, 2);
            } else {
                // The front square sits to the lower left. Of the one behind it only the top and
                // right edges are drawn, as the rest would be covered by the front one.
                painter.drawRoundedRect(QRectF(c.x() - 4.5, c.y() - 2.5, 7.5, 7.5), 1.5, 1.5);
                QPainterPath behind;
                behind.moveTo(c.x() - 2.5, c.y() - 4.5);
                behind.lineTo(c.x() + 3.5, c.y() - 4.5);
                behind.quadTo(c.x() + 5, c.y() - 4.5, c.x() + 5, c.y() - 3);
                behind.lineTo(c.x() + 5, c.y() + 3);
                painter.drawPath(behind);
            }
            break;
        default:
            pen.setWidthF(1.1);
            painter.setPen(pen);
            painter.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 5));
            painter.drawLine(QPointF(c.x() + 5, c.y() - 5), QPointF(c.x() - 5, c.y() + 5));
            break;
        }
    }
};

TitleBar::TitleBar(QWidget* window, QWidget* parent) : QWidget(parent), m_window(window)
{
    setFixedHeight(kStripHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch takes all free width and so pushes the buttons to the right edge.
    layout->addStretch(1);
    const QString tips[] = {tr("Minimize"), tr("Maximize"), tr("Close")};
    for (int kind = 0; kind < 3; ++kind) {
        auto* button = new WinButton(kind, this);
        button->setToolTip(tips[kind]);
        layout->addWidget(button);
        // The list index equals the button's kind, which the connections below and
        // updateMaximizeButton() depend on.
        buttons.append(button);
    }
    connect(buttons[0], &QAbstractButton::clicked, this, &TitleBar::minimizeRequested);
    connect(buttons[1], &QAbstractButton::clicked, this, &TitleBar::maximizeRequested);
    connect(buttons[2], &QAbstractButton::clicked, this, &TitleBar::closeRequested);
}

bool TitleBar::isOverButton(const QPoint& pos) const
{
    for (const WinButton* button : buttons) {
        // The buttons are direct children of the strip, so their geometry is already in the
        // coordinates of pos. A hidden button keeps its geometry and therefore needs the
        // visibility test.
        if (button->isVisible() && button->geometry().contains(pos))
            return true;
    }
    return false;
}

void TitleBar::updateMaximizeButton()
{
    if (buttons.size() < 2 || !m_window)
        return;
    WinButton* button = buttons[1];
    button->restore = m_window->isMaximized();
    button->update();
    button->setToolTip(button->restore ? tr("Restore") : tr("Maximize"));
}

// The move starts only once the pointer has travelled: handing the pointer
// to the window manager on the press would swallow the double click that
// maximizes.
void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragArmed = true;
        pressPos = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: from (100, 10) to (106, 14) it is 10, which reaches
    // Qt's default drag distance of 10. The button state is checked as well, so a move without the
    // left button held starts nothing.
    if (dragArmed && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed before the hand-over, so one press asks for at most one move even if the window
        // system refuses or the release never arrives here.
        dragArmed = false;
        startWindowMove();
    }
    QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragArmed = false;
    QWidget::mouseReleaseEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragArmed = false;
        Q_EMIT maximizeRequested();
    }
    QWidget::mouseDoubleClickEvent(event);
}

bool TitleBar::startWindowMove()
{
    // A widget has no window handle until its native window exists, so an early call returns
    // false.
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}

void TitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokens::red);
    // At a strip height of 38 the top is 38 / 2 - 4 = 15, which centres the mark of 8 pixels.
    painter.drawRoundedRect(QRectF(16, height() / 2 - 4, 8, 8), 2, 2);
    if (!m_window)
        return;
    painter.setFont(velt::font(12.5, 500));
    painter.setPen(tokens::ink2);
    // The text starts right of the mark and ends before the buttons. In a strip 800 wide it spans
    // 34 to 634, while the three buttons of 46 start at 662. The lower bound keeps the width from
    // going negative in a narrow strip.
    painter.drawText(QRect(34, 0, qMax(0, width() - 200), height()), Qt::AlignLeft | Qt::AlignVCenter,
        m_window->windowTitle());
}

Hamburger::Hamburger(QWidget* parent) : QAbstractButton(parent)
{
    // Reached by Tab; a click needs no ring left behind.
    setFocusPolicy(Qt::TabFocus);
}

void Hamburger::enterEvent(QEnterEvent* event)
{
    hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Hamburger::leaveEvent(QEvent* event)
{
    hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Hamburger::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QColor shadow = tokens::scrim;
    shadow.setAlphaF(0.08f);
    paintBoxShadow(painter, r, 8, 1, 2, 0, shadow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hovered ? tokens::hairline : tokens::surface);
    painter.drawRoundedRect(r, 8, 8);
    painter.setBrush(tokens::inkHover);
    // The bars start at 8.75, 13.25 and 17.75. The middle one is centred on 14, as is their
    // horizontal span of 8 to 20, so the glyph sits centred in a button of 28 by 28.
    for (int i = -1; i <= 1; ++i)
        painter.drawRoundedRect(QRectF(8, 13.25 + 4.5 * i, 12, 1.5), 1, 1);
    if (hasFocus())
        paintFocusRing(painter, r, 8);
}

QPixmap brandPixmap(int logicalWidth, bool markOnly)
{
    const QImage logo(kLogoPath);
    if (logo.isNull())
        return {};
    // Without an application object the ratio falls back to 1.
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    return brandPixmap(logo, logicalWidth, markOnly, ratio);
}

QPixmap brandPixmap(const QImage& logo, int logicalWidth, bool markOnly, double devicePixelRatio)
{
    if (logo.isNull() || logicalWidth <= 0)
        return {};
    // This format makes each scan line an array of QRgb, as the cast below requires, and keeps
    // colour separate from alpha. The caller's image is not changed.
    QImage image = logo.convertToFormat(QImage::Format_ARGB32);
    const QRgb ink = tokens::inverse.rgb();
    // The bounds start inside out, so the first red pixel sets all four; right stays at -1 when
    // there is none.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            const QColor colour = QColor::fromRgb(pixel);
            // Low saturation marks a pixel as colourless. Its alpha is kept, so smoothed edges
            // stay smooth in the new ink.
            if (colour.hsvSaturationF() < 0.3f) {
                // Grey, black and white parts take the theme's ink.
                line[x] = qRgba(qRed(ink), qGreen(ink), qBlue(ink), alpha);
            } else if (alpha > 160) {
                const int hue = colour.hsvHue();
                // Red lies around the zero point of the hue circle, so the range wraps: 350 and 10
                // count as red, 30 does not. Faint pixels were excluded above so that soft edges
                // do not widen the crop.
                if (hue < 20 || hue >= 341) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                    top = qMin(top, y);
                    bottom = qMax(bottom, y);
                }
            }
        }
    }
    // Without any red pixel the whole logo is used, even when only the mark was asked for.
    if (markOnly && right >= 0) {
        // One pixel is added on each side for the soft edge left out of the measurement; where
        // this reaches past the image, copy() fills in transparent pixels.
        const QRect mark = QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-1, -1, 1, 1);
        image = image.copy(mark);
    }
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Scaled in device pixels and then tagged with the ratio: 100 logical pixels at 1.5 make an
    // image 150 wide that paints 100 wide.
    QPixmap pixmap = QPixmap::fromImage(
        image.scaledToWidth(qMax(1, qRound(logicalWidth * ratio)), Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace velt
