#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace velt {

// The turning busy arc of a BusyButton: a faint ring with a quarter arc that
// goes round once every 700 ms while it is visible and motion is on.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr);

    // Degrees the arc has turned.
    double angle() const { return m_angle; }
    bool isTurning() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size = 11;
    QColor m_color;
    double m_angle = 0.0;
    QVariantAnimation* anim = nullptr;
};

} // namespace velt
