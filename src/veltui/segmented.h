#pragma once

#include <QFont>
#include <QList>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

namespace velt {

// A row of mutually exclusive options on a rounded track, the current one on
// a raised highlight that slides between them. An option text may hold a
// line break; the part after it is drawn as a smaller second line. It is one
// stop of the keyboard's Tab chain; the arrow keys (Home, End) choose.
class Segmented : public QWidget {
    Q_OBJECT

public:
    explicit Segmented(const QStringList& options = {}, QWidget* parent = nullptr);

    QStringList options() const { return m_options; }
    int count() const { return int(m_options.size()); }
    int currentIndex() const { return m_currentIndex; }
    // -1 when the pointer is over no option.
    int hoverIndex() const { return m_hoverIndex; }
    // Left edge of the highlight, in widget coordinates.
    double highlightX() const { return m_highlightX; }

    // Replaces the options; an index that no longer exists becomes 0. The
    // highlight jumps, and nothing is emitted.
    void setOptions(const QStringList& options);
    // An index outside the options is ignored. Emits currentIndexChanged()
    // when the index changed.
    void setCurrentIndex(int index, bool animate = true);

    QRectF optionRect(int index) const;
    // The option under pos, or -1.
    int indexAt(const QPointF& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void currentIndexChanged(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Lines {
        QString first;
        QString second;
        bool twoLines = false;
    };

    void select(int index, bool animate);
    void moveHighlight(int index, bool animate);
    void snapHighlight();

    QStringList m_options;
    QList<Lines> lines;
    bool anyTwoLines = false;
    int m_currentIndex = 0;
    int m_hoverIndex = -1;
    double m_highlightX = 4.0;
    QVariantAnimation* anim = nullptr;

    // Built once, not on every paint.
    QFont oneLineFont;
    QFont firstLineFont;
    QFont secondLineFont;
};

} // namespace velt
