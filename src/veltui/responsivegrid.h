#pragma once

#include <QLayout>
#include <QList>

namespace velt {

// Lays items out in equal columns whose number follows the available width:
// as many columns of at least minColumnWidth as fit, at most maxColumns when
// that is set, and never more than there are items, so a short row still
// spans the width. Every item of a row gets the row's height.
class ResponsiveGrid : public QLayout {
public:
    ResponsiveGrid(int minColumnWidth, int spacing, QWidget* parent = nullptr);
    ~ResponsiveGrid() override;

    // 0 means no limit.
    void setMaxColumns(int n);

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
    QList<QLayoutItem*> items;
    int minColumnWidth;
    int m_spacing;
    int maxColumns = 0;
};

} // namespace velt
