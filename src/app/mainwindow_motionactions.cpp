// The Configure card's force-feedback and motion rows.

#include "app/mainwindow.h"

#include "motion/ffbmotionpreviewdialog.h"
#include "motion/motionoutputdialog.h"
#include "motion/wheelffbdialog.h"
#include "veltui/listrow.h"

void MainWindow::wireMotionActions()
{
    connect(car.forceFeedbackRow, &velt::ListRow::clicked, this, &MainWindow::onOpenWheelFfb);
    if (auto* row = findChild<velt::ListRow*>(QStringLiteral("motionOutputRow")))
        connect(row, &velt::ListRow::clicked, this, &MainWindow::onOpenMotionOutput);
    if (auto* row = findChild<velt::ListRow*>(QStringLiteral("motionPreviewRow")))
        connect(row, &velt::ListRow::clicked, this, &MainWindow::onOpenFfbMotionPreview);
}

// Both dialogs act on the controller directly (a test force, the stream's
// target and switch); there is no copy to hand back.
void MainWindow::onOpenWheelFfb()
{
    quorvex::WheelFfbDialog dialog(controller, this);
    dialog.exec();
}

void MainWindow::onOpenMotionOutput()
{
    quorvex::MotionOutputDialog dialog(controller, this);
    dialog.exec();
}

// Stays open beside the window while the user drives; a child of the window,
// so it goes with it.
void MainWindow::onOpenFfbMotionPreview()
{
    auto* preview = new quorvex::FfbMotionPreviewDialog(controller, this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->show();
}
