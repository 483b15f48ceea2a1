#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace velt {

// An on/off switch: a rounded track that fills from the handle colour to the
// checked colour as its knob slides across. Use toggled() and clicked().
class Toggle : public QAbstractButton {
    Q_OBJECT

public:
    explicit Toggle(QWidget* parent = nullptr);

    // 0 with the knob at the off end, 1 at the on end.
    double knob() const { return m_knob; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;
    void hideEvent(QHideEvent* event) override;

private:
    void animateTo(bool checked);

    double m_knob = 0.0;
    QVariantAnimation* anim = nullptr;
};

} // namespace velt
