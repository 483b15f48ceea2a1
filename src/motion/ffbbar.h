#pragma once

#include <QWidget>

namespace quorvex {

// The live force level as a bar from the centre: right for a positive
// level, left for a negative one, the whole half at full force.
class FfbBar : public QWidget {
public:
    explicit FfbBar(QWidget* parent = nullptr);

    float level() const { return m_level; }
    // Limited to -1 .. 1; repaints only on a change.
    void setLevel(float level);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level = 0.0f;
};

} // namespace quorvex
