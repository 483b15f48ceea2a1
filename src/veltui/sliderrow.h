#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QSlider;

namespace velt {

// A caption, a horizontal slider and the slider's value as text in one row.
// The row's horizontal box is its layout(); callers may append to it.
class SliderRow : public QWidget {
    Q_OBJECT

public:
    SliderRow(const QString& label, int min, int max, int value, QWidget* parent = nullptr);

    // Turns the value into its text; without one the number is shown.
    void setFormatter(std::function<QString(int)> formatter);
    void setValue(int value);
    int value() const;

    QLabel* const label;
    QSlider* const slider;
    QLabel* const valueLabel;

Q_SIGNALS:
    void valueChanged(int v);

private:
    void refreshLabel();

    std::function<QString(int)> formatter;
};

} // namespace velt
