#include "veltui/theme.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    // The theme reads its settings, so it follows the names; every widget
    // created afterwards already has the fonts, colours and style sheet.
    velt::applyTheme(app);

    // Placeholder until the application shell exists: an empty window.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Drovane Velt"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
