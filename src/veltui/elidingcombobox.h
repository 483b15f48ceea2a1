#pragma once

#include <QComboBox>

class QStyleOptionComboBox;

namespace velt {

// The kit's chooser: a combo box whose shown entry ends in an ellipsis when
// it does not fit, with the whole entry as its tooltip; the popup list shows
// entries whole. It asks for the width of its longest entry but lets a
// layout give it less, down to a few characters.
class ElidingComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // The text the closed box shows in its current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateToolTip();
    const QString& elided(const QStyleOptionComboBox& opt) const;

    mutable QString cut;
    mutable QString cutFrom;
    mutable int cutWidth = -1;
};

} // namespace velt
