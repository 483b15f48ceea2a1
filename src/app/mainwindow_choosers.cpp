// The product chooser (the dashboard) and the vehicle and motion choosers:
// grids of large cards that lead to the pages behind them.

#include "app/mainwindow.h"

#include "app/disclaimerdialog.h"
#include "controller/quorvexcontroller.h"
#include "motion/motionsystemwidget.h"
#include "profiles/profilemanager.h"
#include "veltui/card.h"
#include "veltui/flowlayout.h"
#include "veltui/messagebox.h"
#include "veltui/monogram.h"
#include "veltui/pill.h"
#include "veltui/responsivegrid.h"
#include "veltui/theme.h"
#include "veltui/toast.h"
#include "veltui/tokens.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Without a parent the label belongs to nobody until its layout is attached to a widget, which
// then becomes its owner. A label made this way must therefore end up in a layout.
QLabel* styledLabel(const QString& text, double px, int weight, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setFont(velt::font(px, weight));
    return label;
}

QLabel* titleLabel(const QString& text, double px, double letterSpacing)
{
    QLabel* label = styledLabel(text, px, 600);
    QFont f = label->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    label->setFont(f);
    return label;
}

// extraStyle is placed directly after the colour's semicolon, so it has to be plain declarations
// and not a block with a selector. A later setStyleSheet on the label replaces the colour as well.
QLabel* colouredLabel(
    const QString& text, double px, const QColor& colour, const QString& extraStyle = QString())
{
    QLabel* label = styledLabel(text, px, 400);
    label->setStyleSheet(QStringLiteral("color: %1;%2").arg(velt::hex(colour), extraStyle));
    return label;
}

velt::Pill* tagPill(const QString& text, QWidget* parent)
{
    auto* pill = new velt::Pill(parent, 0);
    pill->setDot(false);
    pill->setTone(velt::Neutral);
    pill->setText(text);
    return pill;
}

// The title and description of a vehicle or motion card, right under its
// top row: cards of one grid row share their height, so titles placed from
// the top line up whatever the length of the descriptions.
void addCardCaption(velt::Card* card, const QString& title, const QString& description)
{
    card->body()->addSpacing(18);
    card->body()->addWidget(titleLabel(title, 18, -0.27));
    QLabel* text = colouredLabel(description, 14, velt::tokens::ink2);
    // Without wrapping, a description would be a single line, and its full width would become the
    // least width of the card.
    text->setWordWrap(true);
    card->body()->addWidget(text);
    card->body()->addStretch(1);
}

// Builds a dashboard card but connects nothing: buildDashboardPage links the click to a page. The
// status pill is returned through statusOut, which is written without a check and must not be
// null.
velt::Card* makeProductCard(QWidget* context, const QString& monogram, int kind, const QString& title,
    const QString& subtitle, const QString& description, const QStringList& tags, velt::Pill** statusOut)
{
    auto* card = new velt::Card(context, 2);
    card->setClickable(true);
    QVBoxLayout* body = card->body();
    body->setContentsMargins(28, 28, 28, 28);
    body->setSpacing(22);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(new velt::Monogram(monogram, kind, 56, card));
    // The title and subtitle have no parent yet. They get one when the top row, with this column
    // in it, joins the card's body below.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(3);
    heading->addWidget(titleLabel(title, 19, -0.3));
    heading->addWidget(colouredLabel(subtitle, 13.5, velt::tokens::ink3));
    top->addLayout(heading, 1);
    auto* arrow = styledLabel(QStringLiteral("→"), 16, 400);
    // Half of 36 is the radius of 18 in the style below, which makes a circle. The arrow is only a
    // sign; what reacts to a click is the whole card.
    arrow->setFixedSize(36, 36);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStyleSheet(QStringLiteral("background: %1; border-radius: 18px; color: %2;")
                             .arg(velt::hex(velt::tokens::ink), velt::hex(velt::tokens::bg)));
    top->addWidget(arrow);
    body->addLayout(top);

    QLabel* text =
        colouredLabel(description, 14.5, velt::tokens::ink2, QStringLiteral(" line-height: 155%;"));
    text->setWordWrap(true);
    body->addWidget(text);

    auto* tagRow = new QWidget(card);
    auto* flow = new velt::FlowLayout(tagRow, 8, 8);
    // Added before the tags, so it comes first in the row. It has no text here: whoever holds the
    // pointer from statusOut sets it.
    auto* status = new velt::Pill(tagRow, 0);
    flow->addWidget(status);
    *statusOut = status;
    for (const QString& tag : tags)
        flow->addWidget(tagPill(tag, tagRow));
    body->addWidget(tagRow);
    body->addStretch(1);
    return card;
}

// Takes its parent at once and leaves the click to the caller, whereas makeVehicleCard starts
// without a parent and connects its own click. The id becomes part of the object name:
// "motion_2dof" gives "motionCard_motion_2dof".
velt::Card* makeMotionCard(QWidget* context, const QString& monogram, const QString& title,
    const QString& description, const QString& id)
{
    auto* card = new velt::Card(context, 1);
    card->setObjectName(QStringLiteral("motionCard_") + id);
    card->setClickable(true);
    card->setMinimumHeight(220);
    card->body()->setContentsMargins(24, 24, 24, 24);
    card->body()->setSpacing(14);
    card->body()->addWidget(new velt::Monogram(monogram, 1, 52, card));
    addCardCaption(card, title, description);
    return card;
}

} // namespace

// Sets transmitterStatusPill and controllerStatusPill through makeProductCard, so code that
// updates either pill needs this page to be built first.
QWidget* MainWindow::buildDashboardPage()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(16);
    QLabel* intro = velt::label(tr("Choose a product to get started"), "subline", content);
    intro->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(intro);

    auto* grid = new velt::ResponsiveGrid(340, 16);
    layout->addLayout(grid);
    velt::Card* quorvex =
        makeProductCard(content, QStringLiteral("QV"), 0, tr("Drovane Quorvex"), tr("Quorvex transmitter"),
            tr("Drive real RC cars and fly RC helicopters with your sim racing wheel, pedals or joystick. "
               "Works with the game controllers Linux recognises, with force feedback on wheels whose kernel "
               "driver supports it."),
            {tr("RC Car"), tr("RC Helicopter")}, &transmitterStatusPill);
    grid->addWidget(quorvex);
    velt::Card* motion = makeProductCard(content, QStringLiteral("MS"), 1, tr("ZEL Motion System"),
        tr("Motion platforms"),
        tr("Connect the motion controller over USB, test each movement and tune intensity, travel, speed, "
           "smoothness and park position. One controller drives every platform."),
        {tr("2DOF"), tr("3DOF"), tr("5DOF")}, &controllerStatusPill);
    grid->addWidget(motion);
    layout->addStretch(1);

    // The numbers do not follow the order of the cards: the first card passes 2 and the second
    // passes 1.
    connect(quorvex, &velt::Card::clicked, this, [this] { onNavigate(2); });
    connect(motion, &velt::Card::clicked, this, [this] { onNavigate(1); });
    return scrollingPage(content);
}

// The shared frame of both choosers: a heading above an empty grid. The caller fills the grid
// through gridOut and uses contentOut as the parent for its cards. Both pointers are written
// without a check, so neither may be null.
QScrollArea* MainWindow::makeChooserPage(
    const QString& title, const QString& subtitle, QWidget** contentOut, velt::ResponsiveGrid** gridOut)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(16);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(4);
    header->addWidget(styledLabel(title, 17, 600));
    header->addWidget(colouredLabel(subtitle, 14, velt::tokens::ink3));
    layout->addLayout(header);

    // The grid joins the page's layout before it is handed out, so the callers add their cards to
    // a grid that already belongs to content.
    auto* grid = new velt::ResponsiveGrid(260, 16);
    layout->addLayout(grid);
    layout->addStretch(1);

    *contentOut = content;
    *gridOut = grid;
    return scrollingPage(content);
}

QWidget* MainWindow::buildVehicleChooserPage()
{
    QWidget* content = nullptr;
    velt::ResponsiveGrid* grid = nullptr;
    QScrollArea* page = makeChooserPage(
        tr("What are you driving?"), tr("Pick a vehicle type. You can switch at any time."), &content, &grid);
    velt::Card* cards[] = {
        makeVehicleCard(QStringLiteral("RC"), 0, tr("RC Car"),
            tr("Use your wheel, pedals and shifter to drive an RC car. The original Quorvex experience."),
            true, QStringLiteral("rc_car")),
        makeVehicleCard(QStringLiteral("RH"), 1, tr("RC Helicopter"),
            tr("Fly an RC helicopter with a joystick, throttle and pedals. Set up inputs, channels and "
               "calibration."),
            true, QStringLiteral("rc_helicopter")),
        makeVehicleCard(QStringLiteral("RA"), 2, tr("RC Airplane"),
            tr("Fixed-wing RC airplane support is on the way."), false, QStringLiteral("rc_airplane")),
    };
    for (velt::Card* card : cards) {
        // makeVehicleCard creates its cards without a parent, so this gives them their owner
        // before the grid places them.
        card->setParent(content);
        grid->addWidget(card);
    }
    return page;
}

// The enabled flag decides four things together: whether the card reacts to clicks, whether it
// carries the "Coming soon" pill, whether its click is connected and whether it is dimmed. The id
// names the card, as in "vehicleCard_rc_car", and is what selectVehicle receives, so it has to
// match the ids compared there.
velt::Card* MainWindow::makeVehicleCard(const QString& monogram, int kind, const QString& title,
    const QString& description, bool enabled, const QString& id)
{
    auto* card = new velt::Card(nullptr, 1);
    card->setObjectName(QStringLiteral("vehicleCard_") + id);
    card->setClickable(enabled);
    card->setMinimumHeight(220);
    card->body()->setContentsMargins(24, 24, 24, 24);
    card->body()->setSpacing(14);

    auto* top = new QHBoxLayout;
    top->addWidget(new velt::Monogram(monogram, kind, 52, card));
    top->addStretch(1);
    if (!enabled) {
        velt::Pill* soon = tagPill(tr("Coming soon"), card);
        soon->setHeight(26);
        // Aligned to the top, the pill keeps its own height beside the taller monogram; the
        // stretch before it pushes it to the right edge.
        top->addWidget(soon, 0, Qt::AlignTop);
    }
    card->body()->addLayout(top);
    addCardCaption(card, title, description);

    if (enabled)
        connect(card, &velt::Card::clicked, this, [this, id] { selectVehicle(id); });
    else
        card->setDimmed(true);
    return card;
}

QWidget* MainWindow::buildMotionChooserPage()
{
    QWidget* content = nullptr;
    velt::ResponsiveGrid* grid = nullptr;
    QScrollArea* page = makeChooserPage(tr("Which platform do you have?"),
        tr("One controller drives every platform — pick yours to see its tests."), &content, &grid);
    // The limit is set after the grid has joined the page's layout, so the call to invalidate()
    // makes it drop sizes worked out with the old one. With three cards, a wide window shows them
    // in one row.
    grid->setMaxColumns(3);
    grid->invalidate();

    // The title and description are QStrings because tr() has already translated them when the
    // array is filled. The id and the monogram stay the same in every language.
    struct MotionCard {
        const char* id;
        const char* monogram;
        QString title;
        QString description;
    };
    const MotionCard cards[] = {
        {"motion_2dof", "2D", tr("2DOF ZEL Motion System"),
            tr("Two degrees of freedom — yaw and surge motion platform.")},
        {"motion_3dof", "3D", tr("3DOF ZEL Motion System"),
            tr("Three degrees of freedom — pitch, roll and heave motion platform.")},
        {"motion_5dof", "5D", tr("5DOF ZEL Motion System"),
            tr("Five degrees of freedom — pitch, roll, heave, yaw and surge motion platform.")},
    };
    for (const MotionCard& c : cards) {
        const QString id = QLatin1String(c.id);
        velt::Card* card = makeMotionCard(content, QLatin1String(c.monogram), c.title, c.description, id);
        // The id is captured by value, since the local string is gone by the time of a click. A
        // reference would dangle.
        connect(card, &velt::Card::clicked, this, [this, id] { selectMotionSystem(id); });
        grid->addWidget(card);
    }
    return page;
}

// Opens the page for an id, in steps: motion ids go to selectMotionSystem, a profile switch that
// is refused ends the call, and only then do the car and helicopter paths run. Choosing the type
// that is already active skips the refusal check, so its page can be opened again while
// transmitting.
void MainWindow::selectVehicle(const QString& id)
{
    if (id.startsWith(QLatin1String("motion_"))) {
        selectMotionSystem(id);
        return;
    }
    // Without a controller there is no profile manager, and the profile steps below are skipped.
    // The terms are still asked for and the page still opens.
    quorvex::ProfileManager* profiles = controller ? controller->profileManager() : nullptr;
    // Another vehicle type is another profile: not while one transmits.
    if (profiles && (id == QLatin1String("rc_car") || id == QLatin1String("rc_helicopter"))
        && profiles->vehicleType() != id) {
        // Asked before anything changes. With a car profile active, "rc_helicopter" and a refusal
        // that is not empty, the user sees the reason, and the profile and the page stay as they
        // are.
        if (const QString refusal = profiles->switchRefusal(); !refusal.isEmpty()) {
            velt::MessageBox::information(this, tr("Vehicle"), refusal, QDialogButtonBox::Ok);
            return;
        }
    }
    if (id == QLatin1String("rc_car")) {
        // The profile switches first; declining the terms keeps it.
        if (profiles)
            profiles->ensureActiveForVehicleType(QStringLiteral("rc_car"), tr("Default"));
        enterCarPage();
        return;
    }
    if (id == QLatin1String("rc_helicopter")) {
        // Unlike the car's path, this asks for the terms before the profile changes, so declining
        // them leaves the active profile as it was.
        if (!quorvex::DisclaimerDialog::ensureAccepted(this)) {
            termsDeclined();
            return;
        }
        if (profiles)
            profiles->ensureActiveForVehicleType(QStringLiteral("rc_helicopter"), tr("RC Helicopter"));
        // Refreshed after the profile switch and before the page shows, so that it does not come
        // up with the previous profile's content.
        refreshHelicopterPage();
        showPage(HelicopterPage);
        return;
    }
    // Any id that no branch above has handled ends here, "rc_airplane" and an unknown one alike.
    velt::Toast::show(this, tr("RC Airplane support is coming soon"));
}

void MainWindow::enterCarPage()
{
    // Read before ensureAccepted, which may change the answer. Afterwards a first acceptance could
    // no longer be told from an earlier one.
    const bool acceptedBefore = quorvex::DisclaimerDialog::isAccepted();
    if (!quorvex::DisclaimerDialog::ensureAccepted(this)) {
        termsDeclined();
        return;
    }
    // True only when the terms were accepted in this very call, so the setup guide opens after the
    // first acceptance and not on later visits.
    if (!acceptedBefore) {
        // After the page switch and after this call has returned.
        auto* guide = new QTimer(this);
        guide->setObjectName(QStringLiteral("setupGuideTimer"));
        guide->setSingleShot(true);
        connect(guide, &QTimer::timeout, this, &MainWindow::onOpenOnboarding);
        // Slots run in the order they were connected, so the guide opens first and the timer is
        // deleted after it. The window is the timer's parent and deletes it if it closes before
        // the timer fires.
        connect(guide, &QTimer::timeout, guide, &QObject::deleteLater);
        guide->start(0);
    }
    showPage(CarPage);
}

void MainWindow::followActiveVehicle()
{
    // Acts only while one of the two vehicle pages is showing, so a profile change does not pull
    // the user away from the dashboard, a chooser or a motion page.
    if (!controller || (currentPage != CarPage && currentPage != HelicopterPage))
        return;
    // What the controller starts: a profile of any type but the
    // helicopter's is driven as a car.
    const int page = controller->isHelicopterMode() ? HelicopterPage : CarPage;
    // Nothing to do when the right page is up already. With the car page showing and the
    // controller in helicopter mode the two differ, and the helicopter page is refreshed and
    // shown.
    if (page == currentPage)
        return;
    // One acceptance opens both pages; without it neither vehicle shows.
    if (!quorvex::DisclaimerDialog::isAccepted()) {
        // The terms are not put to the user here. From the chooser, picking the car or the
        // helicopter runs ensureAccepted.
        showPage(VehicleChooserPage);
        return;
    }
    if (page == HelicopterPage)
        refreshHelicopterPage();
    showPage(page);
}

// Declining (by the button, the close button or Escape) says what it did.
void MainWindow::termsDeclined()
{
    // Changes no page itself. Both callers return right after it, so the user stays on the page
    // they came from.
    velt::Toast::show(this, tr("Terms declined: the RC pages open once you accept them"));
}

void MainWindow::selectMotionSystem(const QString& id)
{
    // Built on the first call and kept. The keys have to match the ids of the cards in
    // buildMotionChooserPage, or a click on a card does nothing.
    static const QHash<QString, int> dofById = {
        {QStringLiteral("motion_2dof"), 2},
        {QStringLiteral("motion_3dof"), 3},
        {QStringLiteral("motion_5dof"), 5},
    };
    // An id that is not in the table gives 0, as "motion_4dof" would, and the call ends without a
    // message.
    const int dof = dofById.value(id, 0);
    if (dof == 0)
        return;
    // Refused while a test or a hand move runs: the box says why, as the page's log does.
    QString refusal;
    // The platform is set before the page shows, and a refusal keeps the user where they are.
    // Without a motion widget this step is skipped and the page still opens.
    if (motionWidget && !motionWidget->setPlatformDof(dof, &refusal)) {
        velt::MessageBox::information(this, tr("Motion platform"), refusal, QDialogButtonBox::Ok);
        return;
    }
    showPage(MotionPanelPage);
}
