// The info page: who the program is, the reduce-motion switch, the
// changelog, system information, supported hardware and support.

#include "app/mainwindow.h"

#include "veltui/card.h"
#include "veltui/flowlayout.h"
#include "veltui/kithelpers.h"
#include "veltui/motion.h"
#include "veltui/pill.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"
#include "veltui/toggle.h"
#include "veltui/tokens.h"
#include "veltui/wraprow.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// What this build runs on, as the system-information card names it.
#if defined(Q_OS_LINUX)
constexpr char kPlatformName[] = "Linux";
#elif defined(Q_OS_MACOS)
constexpr char kPlatformName[] = "macOS";
#elif defined(Q_OS_WIN)
constexpr char kPlatformName[] = "Windows";
#else
// Reached when none of the three platforms above is defined, so the card has a name to show on
// other systems too.
constexpr char kPlatformName[] = "Unix";
#endif

QString versionText()
{
    // VELT_VERSION has to be a quoted string, because QStringLiteral takes only a literal: "1.2.0"
    // would be shown as "v1.2.0".
    return QStringLiteral("v%1").arg(QStringLiteral(VELT_VERSION));
}

// The compiler pads a day below 10 with a blank ("Dec  5 2026").
QString buildDate()
{
    // The preprocessor fills in both macros when this file is compiled, so the time is that of its
    // last compilation, not of the last link. simplified() folds each run of blanks into one: "Dec
    // 5 2026 09:30:00" becomes "Dec 5 2026 09:30:00".
    return QStringLiteral(__DATE__ " " __TIME__).simplified();
}

QString changelogHtml()
{
    // The text is a resource built into the program. If it cannot be opened the result is an empty
    // string, and the changelog card appears with an empty browser instead of failing.
    QFile file(QStringLiteral(":/text/changelog.html"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The default QColor() is invalid, which here means no colour of its own: no style sheet is set
// and the label keeps the one it inherits. The label is made without a parent, so the caller must
// put it into a layout that belongs to a widget, which then adopts it.
QLabel* styledLabel(const QString& text, const QFont& font, const QColor& colour = QColor())
{
    auto* label = new QLabel(text);
    label->setFont(font);
    if (colour.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(colour)));
    return label;
}

velt::Card* headedCard(QWidget* parent, const QString& title, const QString& subtitle = QString())
{
    auto* card = new velt::Card(parent, 1);
    // The header goes in first, so whatever a caller adds to body() later comes below it.
    card->body()->addLayout(velt::sectionHeader(title, subtitle));
    return card;
}

// Appends a caption and its pills to the end of the card, so a further call puts another group
// below. The pills get a holder widget because the flow layout needs a widget of its own to
// arrange them in, apart from the card's vertical body.
void addPlatformGroup(velt::Card* card, const QString& caption, const QStringList& devices)
{
    card->body()->addWidget(styledLabel(caption, velt::font(13, 600), velt::tokens::ink3));
    auto* holder = new QWidget(card);
    auto* flow = new velt::FlowLayout(holder, 8, 8);
    for (const QString& device : devices) {
        auto* pill = new velt::Pill(holder, 0);
        pill->setDot(false);
        pill->setText(device);
        flow->addWidget(pill);
    }
    card->body()->addWidget(holder);
}

velt::Card* aboutCard(QWidget* parent)
{
    auto* card = new velt::Card(parent, 2);
    QVBoxLayout* body = card->body();
    body->setContentsMargins(28, 28, 28, 28);
    body->setSpacing(18);

    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    auto* logo = new QLabel(card);
    logo->setPixmap(velt::brandPixmap(170, false));
    top->addWidget(logo, 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(styledLabel(QStringLiteral("Drovane Velt"), velt::font(20, 600)));
    names->addWidget(styledLabel(versionText(), velt::monoFont(13, 400), velt::tokens::ink3));
    top->addLayout(names, 1);
    body->addLayout(top);

    QLabel* text = styledLabel(
        MainWindow::tr(
            "Drovane Velt is the central application for managing and configuring Drovane hardware and "
            "software products. From sim racing bridges to motion platforms and other accessories, it "
            "gives you one place to set up, monitor and control all your Drovane devices."),
        velt::font(14.5, 400), velt::tokens::ink2);
    // Without wrapping, a QLabel would ask for the whole paragraph's width on one line and force
    // the card that wide.
    text->setWordWrap(true);
    body->addWidget(text);

    auto* row = new QFrame(card);
    row->setProperty("row", true);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(14, 12, 14, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styledLabel(MainWindow::tr("Reduce motion"), velt::font(14.5, 600)));
    texts->addWidget(velt::label(
        MainWindow::tr("Turns off the animated background and every looping animation"), "muted"));
    rowLayout->addLayout(texts, 1);
    auto* toggle = new velt::Toggle(row);
    toggle->setObjectName(QStringLiteral("reduceMotionToggle"));
    // Set before the signal is connected, so showing the current state is not sent back to Motion
    // as a change by the user.
    toggle->setChecked(velt::Motion::instance()->reduced());
    // The switch drives the shared Motion object directly; the window has no slot in between and
    // keeps no copy of the state.
    QObject::connect(toggle, &velt::Toggle::toggled, velt::Motion::instance(), &velt::Motion::setReduced);
    rowLayout->addWidget(toggle);
    body->addWidget(row);
    return card;
}

velt::Card* changelogCard(QWidget* parent)
{
    velt::Card* card =
        headedCard(parent, MainWindow::tr("Changelog"), MainWindow::tr("What's new in each release"));
    auto* browser = new QTextBrowser(card);
    browser->setObjectName(QStringLiteral("changelogBrowser"));
    browser->setProperty("inset", true);
    // Without this QTextBrowser would try to load a clicked web link as its own next document.
    browser->setOpenExternalLinks(true);
    browser->setMinimumHeight(360);
    browser->document()->setDocumentMargin(10);
    // The notes carry the light theme's ink colours; dark ink on the dark
    // theme's inset would be unreadable.
    browser->setHtml(velt::remapStyleSheet(changelogHtml()));
    card->body()->addWidget(browser);
    return card;
}

velt::Card* systemCard(QWidget* parent)
{
    velt::Card* card = headedCard(parent, MainWindow::tr("System information"));
    // The order here is the order on the card; a further pair gets its tile without other changes.
    const QList<QPair<QString, QString>> rows = {
        {MainWindow::tr("Version"), versionText()},
        {MainWindow::tr("Platform"), QLatin1String(kPlatformName)},
        {MainWindow::tr("Build date"), buildDate()},
    };
    for (const auto& [key, value] : rows) {
        auto* tile = new QFrame(card);
        tile->setProperty("tile", true);
        auto* layout = new QHBoxLayout(tile);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->addWidget(velt::label(key, "secondary"));
        // The stretch takes the spare width, which keeps the name at the left edge and the value
        // at the right.
        layout->addStretch(1);
        QLabel* shown = styledLabel(value, velt::monoFont(12.5, 400));
        // QLabel text cannot be selected by default; this lets the user copy the version or build
        // date.
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(shown);
        card->body()->addWidget(tile);
    }
    // Spacing belongs to the whole layout, so setting it after the tiles were added still applies
    // to them, and to the gap below the heading.
    card->body()->setSpacing(8);
    return card;
}

velt::Card* hardwareCard(QWidget* parent)
{
    velt::Card* card = headedCard(parent, MainWindow::tr("Hardware compatibility"));
    card->body()->setSpacing(10);
    addPlatformGroup(card, QStringLiteral("Linux"),
        {MainWindow::tr("Wheels, pedals, shifters and joysticks the kernel recognises"),
            MainWindow::tr("Force feedback: wheels whose kernel driver supports it")});
    return card;
}

velt::Card* supportCard(QWidget* parent)
{
    velt::Card* card =
        headedCard(parent, MainWindow::tr("Support"), MainWindow::tr("Documentation, updates and help"));
    // Rich text takes the theme's colour itself: the theme turns style
    // sheets dark, not markup.
    auto* link = new QLabel(QStringLiteral("<a href=\"https://www.drovane.com\" "
                                           "style=\"color:%1; text-decoration:none;\">www.drovane.com ↗</a>")
                                .arg(velt::hex(velt::tokens::info)),
        card);
    link->setObjectName(QStringLiteral("supportLink"));
    // Named outright, so that the label does not have to detect from the text that it is markup.
    link->setTextFormat(Qt::RichText);
    // Otherwise a click would only emit linkActivated, which nothing here is connected to.
    link->setOpenExternalLinks(true);
    link->setFont(velt::font(14.5, 500));
    card->body()->addWidget(link);
    QLabel* legal = velt::label(MainWindow::tr("© 2023–2026 Drovane. All rights reserved."), "muted", card);
    legal->setWordWrap(true);
    card->body()->addWidget(legal);
    return card;
}

} // namespace

// Each card is made with content as its parent, so it has an owner while the column layouts are
// not yet attached to a widget. The cards read the theme's colours, the version and the motion
// setting while they are built, here and not when the page is shown.
QWidget* MainWindow::buildInfoPage()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 0, 8, 28);
    layout->setSpacing(16);

    auto* row = new velt::WrapRow(16);
    auto* left = new QVBoxLayout;
    left->setSpacing(16);
    left->addWidget(aboutCard(content));
    left->addWidget(changelogCard(content));
    // Takes up the height left over in the column, so the cards stay together at the top when the
    // other column is taller.
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(16);
    right->addWidget(systemCard(content));
    right->addWidget(hardwareCard(content));
    right->addWidget(supportCard(content));
    right->addStretch(1);
    layout->addLayout(row);
    row->add(left, 2, 520);
    row->add(right, 1, 300);
    layout->addStretch(1);
    return scrollingPage(content);
}
