#pragma once

#include <QLayout>
#include <QList>

namespace velt {

// Puts a few items side by side, sharing the width by stretch factors, and
// stacks them one above the other once the width is below the sum of their
// minimum widths. Used for the two-column sections of the pages.
class WrapRow : public QLayout {
public:
    struct Item {
        QLayoutItem* item = nullptr;
        int stretch = 1;
        int minWidth = 0;
    };

    explicit WrapRow(int spacing, QWidget* parent = nullptr);
    ~WrapRow() override;

    // The widget becomes a child of the layout's parent widget.
    void add(QWidget* widget, int stretch, int minWidth);
    void add(QLayout* layout, int stretch, int minWidth);

    // When stacked, the item added at index goes on top of the others, so
    // what must stay in view does not end up screens down.
    void setFirstWhenStacked(int index);

    // Items added this way get stretch 1 and minimum width 0.
    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // Places the shown items inside rect (only measures when testOnly) and
    // returns the height used.
    int doLayout(const QRect& rect, bool testOnly) const;

private:
    QList<Item> items;
    int m_spacing;
    int m_firstWhenStacked = -1;
};

} // namespace velt
