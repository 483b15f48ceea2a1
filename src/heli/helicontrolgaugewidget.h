#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace quorvex {

// The instrument at the top of the helicopter page: the cyclic stick as a
// dot in a round field, the collective as a bar with its percentage and the
// yaw command in degrees. The live preview feeds it about 60 times a second,
// so a setter repaints only when its value changed.
class HeliControlGaugeWidget : public QWidget {
    Q_OBJECT

public:
    explicit HeliControlGaugeWidget(QWidget* parent = nullptr);

    float roll() const { return m_roll; }
    float pitch() const { return m_pitch; }
    float yaw() const { return m_yaw; }
    float collective() const { return m_collective; }
    // The line under the cyclic field, as drawn.
    QString caption() const { return captionText; }
    // What the pilot is told under the collective and the yaw read-outs
    // while the lever or the pedals are lost, or wait to count again;
    // empty otherwise.
    QString collectiveNote() const
    {
        return leverLost ? leverLostNote : leverWaiting ? leverNote : QString();
    }
    QString yawNote() const { return pedalsLost ? pedalsLostNote : pedalsWaiting ? pedalsNote : QString(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the pieces are drawn at the current width.
    QRectF cyclicField() const;
    QRectF collectiveTrack() const;

public Q_SLOTS:
    void setRoll(float v); // -1 .. 1
    void setPitch(float v); // -1 .. 1, forward moves the dot up
    void setYaw(float v); // -1 .. 1
    void setCollective(float v); // 0 .. 1
    // The lever back in flight waits at idle, the pedals for their centre.
    void setLeverWaiting(bool waiting);
    void setPedalsWaiting(bool waiting);
    // Lost in flight: the lever down and the pedals centred go out.
    void setLeverLost(bool lost);
    void setPedalsLost(bool lost);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The texts change only with the values; painting just draws them.
    void updateCyclicText();

    float m_roll = 0.0f;
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    float m_collective = 0.0f;
    bool leverWaiting = false;
    bool pedalsWaiting = false;
    bool leverLost = false;
    bool pedalsLost = false;

    QString captionText;
    QString collectiveText;
    QString yawText;
    const QString collectiveCaption;
    const QString yawCaption;
    const QString leverNote;
    const QString pedalsNote;
    const QString leverLostNote;
    const QString pedalsLostNote;
    const QFont captionFont;
    const QFont readoutCaptionFont;
    const QFont readoutValueFont;
    const QFont noteFont;
};

} // namespace quorvex
