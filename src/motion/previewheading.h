#pragma once

#include <QString>
#include <QWidget>

namespace quorvex {

// The car seen from above, turned to its heading.
class PreviewHeading : public QWidget {
public:
    explicit PreviewHeading(QWidget* parent = nullptr);

    // fresh: the attitude is current. Repaints.
    void setState(float yawDeg, bool fresh);

    float yawDeg() const { return m_yawDeg; }
    bool isFresh() const { return m_fresh; }
    QString valueText() const { return m_valueText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_yawDeg = 0.0f;
    bool m_fresh = false;
    QString m_valueText;
};

} // namespace quorvex
