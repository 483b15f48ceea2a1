#pragma once

#include <QStackedWidget>

namespace velt {

// A page stack as tall as the page it shows; the other pages count for its
// width only, so a short page leaves no blank band under it and the dialog
// around it is as tall as what it shows.
class FittedStack : public QStackedWidget {
    Q_OBJECT

public:
    explicit FittedStack(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void holdToShownPage();
};

} // namespace velt
