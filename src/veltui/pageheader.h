#pragma once

#include <QHBoxLayout>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velt {

// The strip above the current page: an optional back link, the page title
// in large type and a trailing row for the page's own pills and buttons.
class PageHeader : public QWidget {
    Q_OBJECT

public:
    explicit PageHeader(QWidget* parent = nullptr);

    void setTitle(const QString& text);
    // Shows the back link as an arrow and the text; an empty text hides it.
    void setBackText(const QString& text);

    QString title() const;
    QPushButton* backButton() const { return back; }

    // The trailing row (spacing 10); the owner adds its widgets to it.
    QHBoxLayout* actions = nullptr;

Q_SIGNALS:
    void backClicked();

private:
    QPushButton* back = nullptr;
    QLabel* m_title = nullptr;
};

} // namespace velt
