// The setup guide, and the two things it asks of the window: the axis
// dialog and a start of transmission.

#include "app/mainwindow.h"

#include "app/onboardingwizard.h"
#include "veltui/listrow.h"
#include "veltui/txbutton.h"

// The Configure card's "Setup guide" row.
void MainWindow::wireSetupGuide()
{
    if (auto* row = findChild<velt::ListRow*>(QStringLiteral("setupGuideRow")))
        connect(row, &QAbstractButton::clicked, this, &MainWindow::onOpenOnboarding);
}

void MainWindow::onOpenOnboarding()
{
    quorvex::OnboardingWizard guide(controller, this);
    // On top of the guide, which stays open below it.
    connect(&guide, &quorvex::OnboardingWizard::requestOpenAxisConfig, this, &MainWindow::onConfigureAxes);
    // A start goes through the page's button and so through the pedal
    // check, and only when that button offers a start.
    connect(&guide, &quorvex::OnboardingWizard::requestStartTransmission, this, [this] {
        velt::TxButton* start = car.startStopButton;
        if (start && start->isEnabled() && start->mode() == velt::Go)
            start->click();
    });
    guide.exec();
}
