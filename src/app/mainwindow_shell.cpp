// The frame of the window: title bar, sidebar, header with its pills and the
// page stack; which page shows what in the header; the theme switch.

#include "app/mainwindow.h"

#include "app/restarter.h"
#include "controller/quorvexcontroller.h"
#include "heli/helicoptersetupwidget.h"
#include "platform/framelessresizer.h"
#include "platform/windowpositionsync.h"
#include "veltui/ambientbackground.h"
#include "veltui/messagebox.h"
#include "veltui/pageheader.h"
#include "veltui/pagestack.h"
#include "veltui/pill.h"
#include "veltui/sidebar.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"
#include "veltui/toast.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Sidebar items.
constexpr int kDashboardItem = 0;
constexpr int kMotionItem = 1;
constexpr int kVehiclesItem = 2;
constexpr int kInfoItem = -1;

// What the header shows on each page.
struct PageLook {
    const char* title;
    const char* backText; // empty: no back link
    int sidebarItem;
    bool transmitterPill;
    bool webPill;
    bool profilePill;
    bool controllerPill;
};

constexpr PageLook kPageLooks[MainWindow::PageCount] = {
    {QT_TRANSLATE_NOOP("MainWindow", "Dashboard"), "", kDashboardItem, false, false, false, false},
    {QT_TRANSLATE_NOOP("MainWindow", "RC Car"), QT_TRANSLATE_NOOP("MainWindow", "Quorvex"), kVehiclesItem,
        true, true, true, false},
    {QT_TRANSLATE_NOOP("MainWindow", "Info"), "", kInfoItem, false, false, false, false},
    {QT_TRANSLATE_NOOP("MainWindow", "Quorvex"), "", kVehiclesItem, true, true, false, false},
    {QT_TRANSLATE_NOOP("MainWindow", "RC Helicopter"), QT_TRANSLATE_NOOP("MainWindow", "Quorvex"),
        kVehiclesItem, true, true, true, false},
    {QT_TRANSLATE_NOOP("MainWindow", "ZEL Motion System"), "", kMotionItem, false, false, false, true},
    // The title comes from motionPanelTitle().
    {nullptr, QT_TRANSLATE_NOOP("MainWindow", "Motion System"), kMotionItem, false, false, false, true},
};

velt::Pill* headerPill(velt::PageHeader* header, const char* name)
{
    auto* pill = new velt::Pill(header, 1);
    pill->setObjectName(QLatin1String(name));
    return pill;
}

} // namespace

void MainWindow::buildShell()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint);
    setMinimumSize(1000, 680);
    // Placed before the native window exists, so that it is made in its
    // place: a move of a made but unmapped window reaches Qt too late on
    // X11 (see WindowPositionSync).
    placeWindow();
    // Without a frame the window system resizes only when asked from the
    // edges; that needs the native window now.
    winId();
    new quorvex::FramelessResizer(windowHandle());
    new quorvex::WindowPositionSync(windowHandle());

    ambient = new velt::AmbientBackground(this);
    setCentralWidget(ambient);
    auto* column = new QVBoxLayout(ambient);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBar = new velt::TitleBar(this, ambient);
    column->addWidget(titleBar);
    connect(titleBar, &velt::TitleBar::minimizeRequested, this, &QWidget::showMinimized);
    connect(titleBar, &velt::TitleBar::maximizeRequested, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(titleBar, &velt::TitleBar::closeRequested, this, &QWidget::close);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 12);
    row->setSpacing(12);
    column->addLayout(row, 1);
    sidebar = new velt::Sidebar(QStringLiteral("v%1").arg(QStringLiteral(VELT_VERSION)), ambient);
    row->addWidget(sidebar);
    auto* pageColumn = new QVBoxLayout;
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    row->addLayout(pageColumn, 1);

    header = new velt::PageHeader(ambient);
    pageColumn->addWidget(header);
    // No history: back leads to the chooser the page belongs to.
    connect(header, &velt::PageHeader::backClicked, this,
        [this] { showPage(currentPage == MotionPanelPage ? MotionChooserPage : VehicleChooserPage); });

    transmitterPill = headerPill(header, "transmitterPill");
    webPill = headerPill(header, "webPill");
    webPill->setClickable(true);
    webPill->setToolTip(tr("Web / mobile app connection — click for details"));
    controllerPill = headerPill(header, "controllerPill");
    profilePill = headerPill(header, "profilePill");
    profilePill->setDot(false);
    profilePill->setClickable(true);
    profilePill->setToolTip(tr("Change profile"));
    // While the car or helicopter is live a Stop stays in the header on every
    // page, above the page's scroll: the Transmission card may be scrolled
    // away, or on another page.
    headerStopButton = new QPushButton(tr("Stop transmission"), header);
    headerStopButton->setObjectName(QStringLiteral("headerStopBtn"));
    headerStopButton->setProperty("danger", true);
    headerStopButton->setCursor(Qt::PointingHandCursor);
    headerStopButton->setToolTip(tr("Stop sending to the vehicle"));
    headerStopButton->hide();
    connect(headerStopButton, &QPushButton::clicked, this, &MainWindow::onHeaderStop);
    header->actions->addWidget(headerStopButton);
    for (velt::Pill* pill : {profilePill, transmitterPill, webPill, controllerPill})
        header->actions->addWidget(pill);

    pageStack = new velt::PageStack(ambient);
    pageStack->setObjectName(QStringLiteral("contentStack"));
    pageColumn->addWidget(pageStack, 1);
}

// Every page of the stack is made here, in the order of Page.
void MainWindow::buildPages()
{
    pageStack->addWidget(buildDashboardPage());
    pageStack->addWidget(buildCarPage());
    pageStack->addWidget(buildInfoPage());
    pageStack->addWidget(buildVehicleChooserPage());
    pageStack->addWidget(buildHelicopterPage());
    pageStack->addWidget(buildMotionChooserPage());
    pageStack->addWidget(buildMotionPanelPage());
    // The car page's controls are found by name once the page is in place.
    wireCarPage();
    wireFirmwareRows();

    // A child of the window, not of a page, so it floats above all of them.
    pitLimiterOverlay = new QLabel(tr("Pit limiter on"), this);
    pitLimiterOverlay->setObjectName(QStringLiteral("pitLimiterOverlay"));
    pitLimiterOverlay->setAlignment(Qt::AlignCenter);
    pitLimiterOverlay->setFont(velt::font(28, 600));
    pitLimiterOverlay->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(18, 166, 106, 0.88); color: white; border: none; }"));
    pitLimiterOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    pitLimiterOverlay->hide();
    pitLimiterOverlay->raise();
}

void MainWindow::showPage(int index)
{
    if (index < 0 || index >= PageCount)
        return;
    const PageLook& look = kPageLooks[index];
    // The window's own focus also while a dialog has the keyboard (the
    // terms, asked on the way in): it comes back when the dialog closes.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != this)
        focus = focusWidget();
    QWidget* leaving = pageStack->currentWidget();
    const bool focusFollows =
        index != pageStack->currentIndex() && focus && leaving && leaving->isAncestorOf(focus);
    currentPage = index;
    pageStack->showPage(index);
    // The focus that follows into the helicopter page skips its rate switch,
    // whose arrow keys change what the helicopter flies.
    if (focusFollows && index == HelicopterPage && heliPage)
        heliPage->openingFocus()->setFocus(Qt::OtherFocusReason);
    header->setTitle(look.title ? tr(look.title) : motionPanelTitle());
    header->setBackText(*look.backText ? tr(look.backText) : QString());
    sidebar->setCurrentIndex(look.sidebarItem, true);
    transmitterPill->setVisible(look.transmitterPill);
    webPill->setVisible(look.webPill);
    profilePill->setVisible(look.profilePill);
    controllerPill->setVisible(look.controllerPill);
    updateHeaderStop();
}

void MainWindow::updateHeaderStop()
{
    if (!headerStopButton)
        return;
    const bool shown = controller && controller->isRunning();
    if (headerStopButton->isHidden() != shown)
        return;
    // Qt would hand the focus of the hidden Stop to the next control, where
    // a second press of the same key starts or changes what the vehicle
    // does. The page itself takes no key; Tab leads on from it.
    if (!shown && focusWidget() == headerStopButton)
        pageStack->currentWidget()->setFocus(Qt::OtherFocusReason);
    headerStopButton->setVisible(shown);
}

void MainWindow::onNavigate(int sidebarIndex)
{
    switch (sidebarIndex) {
    case kDashboardItem:
        showPage(DashboardPage);
        break;
    case kMotionItem:
        showPage(MotionChooserPage);
        break;
    case kVehiclesItem:
        showPage(VehicleChooserPage);
        break;
    default:
        break;
    }
}

void MainWindow::onInfoButtonClicked()
{
    showPage(InfoPage);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && titleBar)
        titleBar->updateMaximizeButton();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    updatePitLimiterOverlay();
}

// The theme is chosen once at start, so a switch means a restart, now or at
// the next start.
void MainWindow::onThemeToggle()
{
    const bool dark = velt::isDark();
    // Named as the title bar names the program.
    const QString text = tr("%1 restarts to change its colours.").arg(windowTitle());

    velt::MessageBox box(velt::MessageBox::Question,
        dark ? tr("Switch to light mode") : tr("Switch to dark mode"), text, QDialogButtonBox::NoButton,
        this);
    box.setTextFormat(Qt::PlainText);
    QPushButton* restartNow = box.addButton(tr("Restart now"), QDialogButtonBox::AcceptRole);
    QPushButton* nextTime = box.addButton(tr("Next time"), QDialogButtonBox::ActionRole);
    box.addButton(QDialogButtonBox::Cancel);
    box.setDefaultButton(restartNow);
    // While a vehicle transmits Enter keeps it running: the restart stops
    // it and takes a deliberate choice. A start while the box is open (a
    // client's) moves Enter off the restart too.
    const auto showTransmission = [this, &box, text, nextTime] {
        const bool transmitting = controller && controller->isRunning();
        box.setText(transmitting
                ? text + QStringLiteral("\n\n") + tr("Transmission is running and will stop.")
                : text);
        if (transmitting)
            box.setDefaultButton(nextTime);
    };
    showTransmission();
    if (controller)
        connect(controller, &quorvex::QuorvexController::runningChanged, &box, showTransmission);
    box.exec();

    QAbstractButton* chosen = box.clickedButton();
    if (chosen != restartNow && chosen != nextTime)
        return;
    // A restart ends this copy as closing does: asked before anything
    // changes, so keeping it running keeps everything as it was.
    if (chosen == restartNow && !mayCloseDuringUpdate())
        return;
    if (!velt::setDarkPreferred(!dark)) {
        // Not kept: a restart would come back as it was. The settings box
        // says why, the first time.
        velt::Toast::show(this, tr("The colour choice could not be saved"));
        return;
    }
    if (chosen == nextTime) {
        velt::Toast::show(
            this, dark ? tr("Light mode from the next start") : tr("Dark mode from the next start"));
        return;
    }
    if (controller && controller->isRunning())
        controller->stop();
    // The new copy starts once this one has closed its ports and the API.
    quorvex::Restarter::schedule();
    // Quitting closes the window, whose close would ask again.
    const QScopedValueRollback<bool> answered(endingAnswered, true);
    QCoreApplication::quit();
}
