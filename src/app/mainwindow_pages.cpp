// The scroll area every page sits in.

#include "app/mainwindow.h"

#include "veltui/kithelpers.h"

#include <QFrame>
#include <QScrollArea>

QScrollArea* MainWindow::scrollingPage(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop of its own, which would show nothing: Tab goes through the
    // page's controls and the page follows them; Page Up and Page Down
    // still reach it from them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    velt::followFocus(scroll);
    return scroll;
}
