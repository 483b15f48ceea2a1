#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QVariantAnimation;

namespace velt {

class NavButton;

// The left column of the main window: the logo, one item per top-level page
// with a selection pill that slides to the current one, and a footer with
// the theme switch, the info item and a card holding the collapse button and
// the version. It collapses from 236 px to an icon strip of 76 px.
//
// It does not switch pages: it emits navigate(), infoRequested() and
// themeToggleRequested(), and the owner answers with setCurrentIndex().
class Sidebar : public QFrame {
    Q_OBJECT

public:
    static constexpr int kExpandedWidth = 236;
    static constexpr int kCollapsedWidth = 76;

    explicit Sidebar(const QString& versionText, QWidget* parent = nullptr);

    // Marks the page item at index as current; a negative index marks the
    // info item instead. Any other index marks nothing.
    void setCurrentIndex(int index, bool animate);
    void setCollapsed(bool collapsed, bool animate);
    // Shows or hides the pulsing live dot of the page item at index (kept
    // while collapsed and shown again on expansion). Other indices are
    // ignored.
    void setItemLive(int index, bool on);

    int currentIndex() const { return m_currentIndex; }
    bool isCollapsed() const { return collapsed; }
    // The page items in page order: 0 Dashboard, 1 Motion System, 2 Quorvex.
    const QList<NavButton*>& items() const { return m_items; }
    NavButton* infoItem() const { return m_infoItem; }
    NavButton* themeItem() const { return m_themeItem; }
    // The sliding selection pill behind the current page item.
    QWidget* highlight() const { return m_highlight; }

Q_SIGNALS:
    void navigate(int index);
    void infoRequested();
    void themeToggleRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeHighlight(bool animate);
    void finishCollapse();
    QList<NavButton*> allItems() const;

    QList<NavButton*> m_items;
    NavButton* m_infoItem = nullptr;
    NavButton* m_themeItem = nullptr;
    QWidget* navBox = nullptr;
    QWidget* m_highlight = nullptr;
    QLabel* wordmark = nullptr;
    QLabel* mark = nullptr;
    QLabel* productLabel = nullptr;
    QLabel* versionLabel = nullptr;
    int m_currentIndex = 0;
    bool collapsed = false;
    QVariantAnimation* highlightAnim = nullptr;
    QVariantAnimation* widthAnim = nullptr;
};

} // namespace velt
