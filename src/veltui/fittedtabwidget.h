#pragma once

#include <QTabWidget>

namespace velt {

// A tab widget as tall as the page it shows. The other pages count for its
// width only, so a short page leaves no blank band under it, and a dialog
// opens (and scrolls) as tall as what it shows. With its bar hidden (a
// dialog that switches pages with its own control) it is no focus stop of
// its own: Tab goes on into the page.
class FittedTabWidget : public QTabWidget {
    Q_OBJECT

public:
    explicit FittedTabWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void tabInserted(int index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int tallestPageHint() const;
    int hiddenBarHeight(bool least = false) const;
    void followBar(bool shown);
};

} // namespace velt
