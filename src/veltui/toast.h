#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace velt {

// A short message that rises in at the bottom centre of a window, stays for
// 1.8 s and fades out. A window holds at most one, found by its object name
// "veltToast" among the window's direct children.
class Toast : public QWidget {
public:
    // Shows text on the window of anchor, reusing the window's toast. A null
    // anchor does nothing.
    static void show(QWidget* anchor, const QString& text);
    // The static show() above hides QWidget::show(); keep the base reachable.
    using QWidget::show;

    explicit Toast(QWidget* parent);

    QString text() const { return m_text; }
    // 0 hidden, 10 px below its place; 1 fully shown in place.
    double progress() const { return m_progress; }

    // Replaces the text and (re)starts the fade-in from the current progress
    // and the hold.
    void present(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setProgress(double p);
    void fadeOut();

    QString m_text;
    double m_progress = 0.0;
    QVariantAnimation* anim = nullptr;
    QTimer* holdTimer = nullptr;
    QFont textFont;
};

} // namespace velt
