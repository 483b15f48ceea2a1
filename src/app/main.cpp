#include "veltui/theme.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt"));
    // Also names the map tiles' User-Agent.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.3.2"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/drovane-logo.png")));
    // The theme reads its settings, so it follows the names; every widget
    // created afterwards already has the fonts, colours and style sheet.
    velt::applyTheme(app);

    // Placeholder until the application shell exists.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Drovane Velt"));
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(40, 36, 40, 36);
    layout->setSpacing(6);
    layout->addWidget(velt::label(QStringLiteral("Drovane Velt"), "title"));
    layout->addWidget(velt::label(QObject::tr("The application shell is not built yet."), "subline"));
    layout->addStretch(1);
    window.show();
    return app.exec();
}
