#pragma once

#include <QFrame>

class QLabel;

namespace velt {

class VMeter;

// One RC channel as a small tile: "CH<n>", a vertical bar for 1000..2000 µs
// and the value in microseconds.
class ChannelCell : public QFrame {
public:
    explicit ChannelCell(int channel, QWidget* parent = nullptr);

    // A negative value means no data: "—", greyed, empty bar.
    void setMicroseconds(int us);

    QLabel* const caption;
    VMeter* const bar;
    QLabel* const valueLabel;

private:
    void setInk(const QColor& captionInk, const QColor& valueInk);

    // -1 before the first call, then whether data was shown.
    int hasData = -1;
};

} // namespace velt
