// Where the window opens: fitting the screen, or where the user left it.

#include "app/mainwindow.h"

#include "app/windowplacement.h"
#include "profiles/appsettings.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {

const char* const kGeometryKey = "window/geometry";
constexpr QSize kPreferredSize(1440, 900);

} // namespace

void MainWindow::placeWindow()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    }
    const QRect remembered = quorvex::AppSettings::value(QLatin1String(kGeometryKey)).toRect();
    placedGeometry = quorvex::placeMainWindow(remembered, areas, kPreferredSize, minimumSize());
    setGeometry(placedGeometry);
}

// Only a place the user chose is kept; the opening one is worked out anew. A
// place the file does not take is logged.
void MainWindow::rememberGeometry()
{
    if (!geometryRemembered)
        return;
    const QRect now = normalGeometry();
    if (now.isValid() && now != placedGeometry)
        quorvex::AppSettings::set(QLatin1String(kGeometryKey), now);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!endingAnswered && !mayCloseDuringUpdate()) {
        event->ignore();
        return;
    }
    closing = true;
    rememberGeometry();
    QMainWindow::closeEvent(event);
}
