#pragma once

#include <QString>
#include <QWidget>

#include <array>

namespace quorvex {

// The four actuators of a 3DOF platform as bars: empty fully retracted,
// full fully extended, red near either end.
class PreviewActuators : public QWidget {
public:
    static constexpr int kCount = 4; // FL, FR, RL, RR

    explicit PreviewActuators(QWidget* parent = nullptr);

    // extension: -1 .. 1 per actuator; live: the car's data is current.
    // Repaints.
    void setState(const std::array<float, kCount>& extension, bool live);

    const std::array<float, kCount>& extension() const { return m_extension; }
    bool isLive() const { return m_live; }
    // The figure above bar i: its fill in percent.
    QString barText(int i) const { return m_barTexts[i]; }
    // The fill colour of bar i.
    QColor barColor(int i) const;
    // The bar's track and its fill, in the panel's coordinates.
    QRectF barTrack(int i) const;
    QRectF barFill(int i) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<float, kCount> m_extension {};
    bool m_live = false;
    std::array<QString, kCount> m_barTexts;
};

} // namespace quorvex
