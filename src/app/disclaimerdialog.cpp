#include "app/disclaimerdialog.h"

#include "profiles/appsettings.h"
#include "veltui/dialogchrome.h"
#include "veltui/theme.h"
#include "veltui/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvex {

namespace {

const QString kAcceptedKey = QStringLiteral("disclaimer/accepted");

QLabel* textLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

DisclaimerDialog::DisclaimerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Quorvex — Terms of Use"));
    setMinimumSize(520, 520);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    QLabel* title = textLabel(tr("ZEL Quorvex"), "titleLabel", this);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(velt::font(20, 600));
    layout->addWidget(title);

    QLabel* intro =
        textLabel(tr("ZEL Quorvex is designed to bridge sim racing hardware to RC vehicles via wireless "
                     "communication. By using this application, you acknowledge and agree to the "
                     "following:"),
            "bodyLabel", this);
    intro->setFont(velt::font(14, 400));
    layout->addWidget(intro);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("termsScroll"));
    // The keys scroll the terms once Tab reaches them; a ring shows it.
    scroll->setProperty("focusRing", true);
    scroll->setFocusPolicy(Qt::TabFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("scrollContent"));
    auto* sections = new QVBoxLayout(content);
    sections->setSpacing(6);
    sections->setContentsMargins(0, 0, 8, 0);

    const auto addSection = [&](const QString& heading, const QString& body) {
        QLabel* h = textLabel(heading, "sectionLabel", content);
        h->setFont(velt::font(15, 600));
        sections->addWidget(h);
        QLabel* b = textLabel(body, "bodyLabel", content);
        b->setFont(velt::font(13.5, 400));
        b->setStyleSheet(QStringLiteral("color: %1;").arg(velt::hex(velt::tokens::ink2)));
        sections->addWidget(b);
    };

    addSection(tr("Hardware Interaction"),
        tr("The program talks to the ZEL Transmitter, the ZEL Receiver and the motion controller over USB, "
           "and to the mobile app over your local network. "
           "The ZEL Transmitter and the ZEL Receiver talk to each other over the ELRS protocol with its "
           "built-in "
           "security measures, and every device has protections of its own. Drovane is not responsible for "
           "damage "
           "to hardware, RC vehicles or other property resulting from the use of this application. Configure "
           "your "
           "devices properly before operating them."));
    addSection(tr("Safety"),
        tr("RC vehicles can be dangerous if they are not operated responsibly. Operate them in a safe "
           "environment, "
           "at a safe distance from people and obstacles, and never without line of sight. You alone are "
           "responsible for the safe operation of your equipment."));
    QLabel* warning =
        textLabel(tr("IMPORTANT: Before every drive, check in this application or in the mobile "
                     "app that throttle and brake respond correctly. Sim racing peripherals can send "
                     "unexpected values (software faults, calibration problems) that could make the "
                     "vehicle accelerate unexpectedly. Never drive without confirming that the "
                     "controls respond as expected."),
            "warningLabel", content);
    warning->setFont(velt::font(13.5, 600));
    warning->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 10px;")
                               .arg(velt::hex(velt::tokens::dangerInk), velt::hex(velt::tokens::dangerSoft)));
    sections->addWidget(warning);
    // Map tiles and release checks do reach outside servers, so the text
    // promises only what holds.
    addSection(tr("Permissions"),
        tr("The program needs access to your devices' USB serial ports and to your game controllers, and "
           "listens on your local network for the mobile app. These serve device connectivity only. No "
           "personal data is collected; "
           "the map fetches tiles for the area around the car from the map server, and update checks ask the "
           "release server for the newest firmware."));
    addSection(tr("Limitation of Liability"),
        tr("This software is provided \"as is\", without warranty of any kind. Drovane is not liable for any "
           "claims, damages or losses arising from the use of this application or of connected hardware."));
    sections->addStretch(0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(0);
    auto* decline = new QPushButton(tr("Decline"), this);
    decline->setObjectName(QStringLiteral("declineBtn"));
    auto* accept = new QPushButton(tr("I Agree"), this);
    accept->setObjectName(QStringLiteral("acceptBtn"));
    accept->setProperty("primary", true);
    accept->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(decline);
    buttons->addWidget(accept);
    layout->addLayout(buttons);

    connect(decline, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept, &QPushButton::clicked, this, [this] {
        AppSettings::set(kAcceptedKey, true);
        QDialog::accept();
    });

    velt::applyDialogChrome(this, QString());
    // Closing the terms declines them: the round close button says so.
    if (auto* close = findChild<QPushButton*>(QStringLiteral("veltDialogClose"))) {
        close->setToolTip(tr("Decline"));
        close->setAccessibleName(tr("Decline"));
    }
}

DisclaimerDialog::~DisclaimerDialog() = default;

bool DisclaimerDialog::ensureAccepted(QWidget* parent)
{
    if (isAccepted())
        return true;
    DisclaimerDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

bool DisclaimerDialog::isAccepted()
{
    return AppSettings::value(kAcceptedKey, false).toBool();
}

} // namespace quorvex
