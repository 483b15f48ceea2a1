// The CPU the animated window background costs on a real display: shows a
// 1440 x 900 window, lets it animate and reads the process's own CPU time.
//
//   xvfb-run -s "-screen 0 1920x1080x24" build/release/bench/ambient_load [seconds] [--shell]
//
// --shell puts the title bar, sidebar and page header on top, as the main
// window has them. Prints the share of one core over the measured span.
// On the development machine (Xvfb without shared memory, so every repaint
// is copied over the socket) it read about 2.7 % alone; repainting the whole
// window on every tick cost about 16 %, and any widget updating a few pixels
// 20 times a second already costs about 0.8 %.

#include "veltui/ambientbackground.h"
#include "veltui/motion.h"
#include "veltui/pageheader.h"
#include "veltui/sidebar.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drovane"));
    QCoreApplication::setApplicationName(QStringLiteral("Drovane Velt Bench"));
    velt::applyTheme(app);

    double seconds = 20.0;
    bool shell = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--shell"))
            shell = true;
        else if (arg.toDouble() > 0)
            seconds = arg.toDouble();
    }

    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Drovane Velt"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ambient = new velt::AmbientBackground(&window);
    layout->addWidget(ambient);
    if (shell) {
        auto* column = new QVBoxLayout(ambient);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new velt::TitleBar(&window, ambient));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 0, 12, 12);
        row->setSpacing(12);
        row->addWidget(new velt::Sidebar(QStringLiteral("v1.3.2"), ambient));
        auto* pageColumn = new QVBoxLayout;
        auto* header = new velt::PageHeader(ambient);
        header->setTitle(QStringLiteral("Dashboard"));
        pageColumn->addWidget(header);
        pageColumn->addStretch(1);
        row->addLayout(pageColumn, 1);
        column->addLayout(row, 1);
    }
    window.resize(1440, 900);
    window.show();

    // A second to settle (first paint, caches), then the measured span.
    QElapsedTimer wall;
    double cpuStart = 0;
    QTimer::singleShot(1000, &app, [&] {
        cpuStart = cpuSeconds();
        wall.start();
        QTimer::singleShot(int(seconds * 1000), &app, [&] {
            const double cpu = cpuSeconds() - cpuStart;
            const double span = double(wall.elapsed()) / 1000.0;
            std::printf("platform %s, %dx%d%s: %.3f s CPU in %.1f s = %.2f %% of one core\n",
                qPrintable(QGuiApplication::platformName()), ambient->width(), ambient->height(),
                shell ? " with shell" : "", cpu, span, 100.0 * cpu / span);
            app.quit();
        });
    });
    return app.exec();
}
