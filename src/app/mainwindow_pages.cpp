// The scroll area every page sits in.

#include "app/mainwindow.h"

#include <QFrame>
#include <QScrollArea>

QScrollArea* MainWindow::scrollingPage(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}
