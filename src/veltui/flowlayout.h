#pragma once

#include <QLayout>
#include <QList>

namespace velt {

// Places items left to right and wraps them into lines like text, so a row
// of pills or tags reflows with the width. Reports height for width.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int hSpacing, int vSpacing);
    ~FlowLayout() override;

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
    // returns the height used, bottom margin included.
    int doLayout(const QRect& rect, bool testOnly) const;

private:
    QList<QLayoutItem*> items;
    int hSpacing;
    int vSpacing;
};

} // namespace velt
