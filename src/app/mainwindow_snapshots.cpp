// The unattended picture run: every page, the collapsed sidebar and the
// dialogs of the snapshot list, each saved as a PNG, then the program quits.

#include "app/mainwindow.h"

#include "app/snapshotlist.h"
#include "app/windowtiming.h"
#include "profiles/atomicfile.h"
#include "veltui/sidebar.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// The run's schedule in milliseconds from its start. The steps are far
// enough apart for every page and dialog animation to settle.
constexpr int kFirstPageMs = 800;
constexpr int kStepMs = 1300;
constexpr int kGrabAfterMs = 900;
constexpr int kSidebarMs = 9900;
constexpr int kSidebarGrabMs = 10800;
constexpr int kFirstDialogMs = 11200;
constexpr int kQuitAfterMs = 400;

int scaled(int ms)
{
    return qRound(ms * quorvex::WindowTiming::current().snapshotTimeScale);
}

// Whole or not at all: a picture cut short by a full disk would pass for
// one. A failure is logged.
void savePicture(const QPixmap& picture, const QString& path)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        qWarning("Snapshot: cannot encode %s", qPrintable(path));
    else
        quorvex::AtomicFile::write(path, png);
}

void savePageSnapshot(QWidget& window, const QString& dir, int index, const QString& name)
{
    savePicture(window.grab(), quorvex::snapshotFilePath(dir, index, name));
}

void saveSidebarSnapshot(QWidget& window, velt::Sidebar* sidebar, const QString& dir, int index)
{
    savePicture(window.grab(), quorvex::snapshotFilePath(dir, index, QStringLiteral("sidebar-collapsed")));
    sidebar->setCollapsed(false, false);
}

// The dialog may have been closed by hand meanwhile: then there is no picture.
void saveDialogSnapshot(const QPointer<QWidget>& dialog, const QString& dir, int index, const QString& name)
{
    if (!dialog)
        return;
    savePicture(dialog->grab(), quorvex::snapshotFilePath(dir, index, QStringLiteral("dlg-") + name));
    dialog->close();
}

} // namespace

void MainWindow::captureSnapshots(const QString& dir)
{
    // An empty dir is the current directory, which exists.
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    // The run's sizes are not the user's.
    geometryRemembered = false;
    const QSize size = quorvex::parseSnapshotSize(qEnvironmentVariable("ZELVELT_SNAPSHOT_SIZE"));
    if (size.isValid()) {
        showNormal();
        resize(size);
    }

    const QList<quorvex::SnapshotPage>& pages = quorvex::snapshotPages();
    for (int i = 0; i < pages.size(); ++i) {
        const int page = pages[i].page;
        const QString name = QLatin1String(pages[i].name);
        const int shownAt = kFirstPageMs + kStepMs * i;
        QTimer::singleShot(scaled(shownAt), Qt::PreciseTimer, this, [this, page] { showPage(page); });
        QTimer::singleShot(scaled(shownAt + kGrabAfterMs), Qt::PreciseTimer, this,
            [this, dir, i, name] { savePageSnapshot(*this, dir, i, name); });
    }

    // The car page as entering it shows it, but without the terms' gate.
    QTimer::singleShot(scaled(kSidebarMs), Qt::PreciseTimer, this, [this] {
        showPage(CarPage);
        sidebar->setCollapsed(true, false);
    });
    QTimer::singleShot(scaled(kSidebarGrabMs), Qt::PreciseTimer, this,
        [this, dir] { saveSidebarSnapshot(*this, sidebar, dir, quorvex::kSidebarSnapshotIndex); });

    int scheduled = 0;
    if (qEnvironmentVariableIsSet("ZELVELT_SNAPSHOT_DIALOGS")) {
        const quorvex::SnapshotContext context {this, controller};
        const QList<quorvex::SnapshotDialog>& dialogs = quorvex::snapshotDialogs();
        for (int j = 0; j < dialogs.size(); ++j) {
            const quorvex::SnapshotFactory make = dialogs[j].make;
            if (!make)
                continue;
            const QString name = QLatin1String(dialogs[j].name);
            const int index = quorvex::kFirstDialogSnapshotIndex + j;
            const int shownAt = kFirstDialogMs + kStepMs * scheduled;
            // Both steps are timed from now, so a slow show cannot let a later
            // step (or the quit) overtake the grab.
            auto shown = std::make_shared<QPointer<QWidget>>();
            QTimer::singleShot(scaled(shownAt), Qt::PreciseTimer, this, [context, make, shown] {
                QWidget* dialog = make(context);
                if (!dialog)
                    return;
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->show();
                *shown = dialog;
            });
            QTimer::singleShot(scaled(shownAt + kGrabAfterMs), Qt::PreciseTimer, this,
                [shown, dir, index, name] { saveDialogSnapshot(*shown, dir, index, name); });
            ++scheduled;
        }
    }
    QTimer::singleShot(scaled(kFirstDialogMs + kStepMs * scheduled + kQuitAfterMs), Qt::PreciseTimer, qApp,
        &QCoreApplication::quit);
}
