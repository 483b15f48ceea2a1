#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace quorvex {

// The steering servo's left, centre and right end points as markers on one
// track over the CRSF range 0 .. 2047.
class SteeringRangePreview : public QWidget {
    Q_OBJECT

public:
    explicit SteeringRangePreview(QWidget* parent = nullptr);

    void setValues(int left, int center, int right);
    int left() const { return m_left; }
    int center() const { return m_center; }
    int right() const { return m_right; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTexts();

    // Made when the values or the font change, not on every paint.
    QString rightText;
    QFont textFont;
    int m_left = 0;
    int m_center = 1024;
    int m_right = 2047;
};

} // namespace quorvex
