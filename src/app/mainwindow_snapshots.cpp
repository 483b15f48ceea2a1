// The unattended picture run: every page, the collapsed sidebar and the
// dialogs of the snapshot list, each saved as a PNG, then the program quits,
// with a failure when a picture could not be written.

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

// Pictures that could not be written, counted over the run.
using Failures = std::shared_ptr<int>;

// Whole or not at all: a picture cut short by a full disk would pass for
// one. A failure is logged and counted.
void savePicture(const QPixmap& picture, const QString& path, const Failures& failures)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    bool saved = picture.save(&buffer, "PNG");
    if (!saved)
        qWarning("Snapshot: cannot encode %s", qPrintable(path));
    else
        saved = quorvex::AtomicFile::write(path, png);
    if (!saved)
        ++*failures;
}

void savePageSnapshot(
    QWidget& window, const QString& dir, int index, const QString& name, const Failures& failures)
{
    savePicture(window.grab(), quorvex::snapshotFilePath(dir, index, name), failures);
}

void saveSidebarSnapshot(
    QWidget& window, velt::Sidebar* sidebar, const QString& dir, int index, const Failures& failures)
{
    savePicture(
        window.grab(), quorvex::snapshotFilePath(dir, index, QStringLiteral("sidebar-collapsed")), failures);
    sidebar->setCollapsed(false, false);
}

// The dialog may have been closed by hand meanwhile: then there is no picture.
void saveDialogSnapshot(const QPointer<QWidget>& dialog, const QString& dir, int index, const QString& name,
    const Failures& failures)
{
    if (!dialog)
        return;
    savePicture(
        dialog->grab(), quorvex::snapshotFilePath(dir, index, QStringLiteral("dlg-") + name), failures);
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

    const Failures failures = std::make_shared<int>(0);
    const QList<quorvex::SnapshotPage>& pages = quorvex::snapshotPages();
    for (int i = 0; i < pages.size(); ++i) {
        const int page = pages[i].page;
        const QString name = QLatin1String(pages[i].name);
        const int shownAt = kFirstPageMs + kStepMs * i;
        QTimer::singleShot(scaled(shownAt), Qt::PreciseTimer, this, [this, page] { showPage(page); });
        QTimer::singleShot(scaled(shownAt + kGrabAfterMs), Qt::PreciseTimer, this,
            [this, dir, i, name, failures] { savePageSnapshot(*this, dir, i, name, failures); });
    }

    // The car page as entering it shows it, but without the terms' gate.
    QTimer::singleShot(scaled(kSidebarMs), Qt::PreciseTimer, this, [this] {
        showPage(CarPage);
        sidebar->setCollapsed(true, false);
    });
    QTimer::singleShot(scaled(kSidebarGrabMs), Qt::PreciseTimer, this, [this, dir, failures] {
        saveSidebarSnapshot(*this, sidebar, dir, quorvex::kSidebarSnapshotIndex, failures);
    });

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
            QTimer::singleShot(
                scaled(shownAt + kGrabAfterMs), Qt::PreciseTimer, this, [shown, dir, index, name, failures] {
                    saveDialogSnapshot(*shown, dir, index, name, failures);
                });
            ++scheduled;
        }
    }
    // A run whose pictures are missing must not pass for a good one.
    QTimer::singleShot(
        scaled(kFirstDialogMs + kStepMs * scheduled + kQuitAfterMs), Qt::PreciseTimer, qApp, [failures] {
            if (*failures > 0)
                qWarning("Snapshot: %d pictures could not be written", *failures);
            QCoreApplication::exit(*failures > 0 ? 1 : 0);
        });
}
