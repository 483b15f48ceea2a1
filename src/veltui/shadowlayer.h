#pragma once

#include <QWidget>

namespace velt {

class Card;

// A transparent child that covers its parent and sits beneath every other
// child, painting the drop shadows of all the parent's visible cards in one
// pass. At most one per parent.
class ShadowLayer : public QWidget {
public:
    explicit ShadowLayer(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void stayLowest();
};

// The parent's shadow layer, created (as its lowest child) when missing.
// Null for a null parent.
ShadowLayer* findOrCreateShadowLayer(QWidget* parent);

// The parent's shadow layer when it has one; never creates it. For events
// that may arrive while the parent is being torn down.
ShadowLayer* findShadowLayer(QWidget* parent);

} // namespace velt
