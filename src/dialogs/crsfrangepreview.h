#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

namespace quorvex {

// The ESC's full-reverse, neutral and full-forward values as three labelled
// bars over the CRSF range 0 .. 2047.
class CrsfRangePreview : public QWidget {
    Q_OBJECT

public:
    explicit CrsfRangePreview(QWidget* parent = nullptr);

    void setValues(int reverse, int neutral, int forward);
    int reverse() const { return m_reverse; }
    int neutral() const { return m_neutral; }
    int forward() const { return m_forward; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The filled length of a value's bar on a track this wide.
    static int fillWidth(int trackWidth, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTexts();

    int m_reverse = 172;
    int m_neutral = 992;
    int m_forward = 1811;
    // Made when the values or the font change, not on every paint.
    QString texts[3];
    QFont textFont;
};

} // namespace quorvex
