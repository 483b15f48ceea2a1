#include "veltui/messagebox.h"

#include "veltui/dialogchrome.h"
#include "veltui/theme.h"
#include "veltui/tokens.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velt {

namespace {

// The text column's width: as wide as the text asks, within these bounds;
// longer texts wrap.
constexpr int kMinTextWidth = 300;
constexpr int kMaxTextWidth = 460;
constexpr int kPromptWidth = 340;
constexpr int kGlyphSide = 30;

QString trBox(const char* text)
{
    return QCoreApplication::translate("velt::MessageBox", text);
}

// A round mark in the tone of the message, in place of the style's icons.
class BoxGlyph : public QWidget {
    Q_OBJECT

public:
    BoxGlyph(MessageBox::Icon icon, QWidget* parent) : QWidget(parent), icon(icon)
    {
        setObjectName(QStringLiteral("veltBoxGlyph"));
        setFixedSize(kGlyphSide, kGlyphSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Tone tone = icon == MessageBox::Warning ? Warning
            : icon == MessageBox::Critical            ? Danger
            : icon == MessageBox::Question            ? Neutral
                                                      : Info;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toneSoft(tone));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(toneText(tone));
        painter.setFont(velt::font(16, 600));
        const QString mark = icon == MessageBox::Question ? QStringLiteral("?")
            : icon == MessageBox::Information             ? QStringLiteral("i")
                                                          : QStringLiteral("!");
        painter.drawText(rect(), Qt::AlignCenter, mark);
    }

private:
    MessageBox::Icon icon;
};

struct StandardInfo {
    QDialogButtonBox::StandardButton which;
    QDialogButtonBox::ButtonRole role;
    const char* text;
};

constexpr StandardInfo kStandard[] = {
    {QDialogButtonBox::Ok, QDialogButtonBox::AcceptRole, QT_TRANSLATE_NOOP("velt::MessageBox", "OK")},
    {QDialogButtonBox::Yes, QDialogButtonBox::YesRole, QT_TRANSLATE_NOOP("velt::MessageBox", "Yes")},
    {QDialogButtonBox::No, QDialogButtonBox::NoRole, QT_TRANSLATE_NOOP("velt::MessageBox", "No")},
    {QDialogButtonBox::Cancel, QDialogButtonBox::RejectRole, QT_TRANSLATE_NOOP("velt::MessageBox", "Cancel")},
    {QDialogButtonBox::Close, QDialogButtonBox::RejectRole, QT_TRANSLATE_NOOP("velt::MessageBox", "Close")},
    {QDialogButtonBox::Apply, QDialogButtonBox::ApplyRole, QT_TRANSLATE_NOOP("velt::MessageBox", "Apply")},
};

bool accepting(QDialogButtonBox::ButtonRole role)
{
    return role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::YesRole
        || role == QDialogButtonBox::ApplyRole;
}

// Where a role stands in the row: the way back on the left, the accepting
// button on the right, anything else between.
int rowGroup(QDialogButtonBox::ButtonRole role)
{
    if (role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::NoRole)
        return 0;
    return accepting(role) ? 2 : 1;
}

} // namespace

MessageBox::MessageBox(
    Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* parent)
    : QDialog(parent), m_icon(icon)
{
    setObjectName(QStringLiteral("veltMessageBox"));
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 4, 24, 20);
    layout->setSpacing(18);
    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    if (icon != NoIcon)
        body->addWidget(new BoxGlyph(icon, this), 0, Qt::AlignTop);
    column = new QVBoxLayout;
    column->setSpacing(10);
    label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("veltBoxText"));
    label->setWordWrap(true);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    label->setFont(velt::font(14, 400));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(label);
    if (icon != NoIcon) {
        // The first line of text centred on the mark beside it.
        const int line = QFontMetrics(label->font()).height();
        column->setContentsMargins(0, std::max(0, (kGlyphSide - line) / 2), 0, 0);
    }
    body->addLayout(column, 1);
    layout->addLayout(body, 1);

    row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    layout->addLayout(row);

    for (const StandardInfo& info : kStandard) {
        if (buttons.testFlag(info.which))
            addButton(info.which);
    }
    fitTextWidth();
}

QString MessageBox::text() const
{
    return label->text();
}

void MessageBox::setText(const QString& text)
{
    label->setText(text);
    fitTextWidth();
    // Shown already: as tall as the new text.
    refitDialog(this);
}

Qt::TextFormat MessageBox::textFormat() const
{
    return label->textFormat();
}

void MessageBox::setTextFormat(Qt::TextFormat format)
{
    label->setTextFormat(format);
    fitTextWidth();
}

void MessageBox::fitTextWidth()
{
    int wanted = 0;
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setHtml(text);
        wanted = int(std::ceil(document.idealWidth()));
    } else {
        const QFontMetrics metrics(label->font());
        for (const QString& line : text.split(QLatin1Char('\n')))
            wanted = std::max(wanted, metrics.horizontalAdvance(line));
        wanted += 2;
    }
    const int floor = isPrompt() ? kPromptWidth : kMinTextWidth;
    label->setMinimumWidth(std::clamp(wanted, floor, kMaxTextWidth));
}

QPushButton* MessageBox::addButton(StandardButton which)
{
    for (const StandardInfo& info : kStandard) {
        if (info.which == which)
            return insertButton(trBox(info.text), info.role, which);
    }
    return nullptr;
}

QPushButton* MessageBox::addButton(const QString& text, QDialogButtonBox::ButtonRole role)
{
    return insertButton(text, role, QDialogButtonBox::NoButton);
}

QPushButton* MessageBox::insertButton(
    const QString& text, QDialogButtonBox::ButtonRole role, StandardButton standard)
{
    auto* button = new QPushButton(text, this);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumWidth(84);
    if (accepting(role))
        setPropertyAndRepolish(button, "primary", true);
    connect(button, &QPushButton::clicked, this, [this, button] { onClicked(button); });

    // After every button of its own group and of the groups left of it.
    qsizetype at = 0;
    while (at < entries.size() && rowGroup(entries[at].role) <= rowGroup(role))
        ++at;
    entries.insert(at, {button, role, standard});
    row->insertWidget(int(at) + 1, button); // after the stretch
    return button;
}

QPushButton* MessageBox::button(StandardButton which) const
{
    for (const Entry& e : entries) {
        if (e.standard == which && which != QDialogButtonBox::NoButton)
            return e.button;
    }
    return nullptr;
}

const MessageBox::Entry* MessageBox::entryOf(const QAbstractButton* button) const
{
    for (const Entry& e : entries) {
        if (e.button == button)
            return &e;
    }
    return nullptr;
}

QList<QAbstractButton*> MessageBox::buttons() const
{
    QList<QAbstractButton*> list;
    for (const Entry& e : entries)
        list.append(e.button);
    return list;
}

MessageBox::StandardButton MessageBox::standardButton(const QAbstractButton* button) const
{
    const Entry* entry = entryOf(button);
    return entry ? entry->standard : QDialogButtonBox::NoButton;
}

void MessageBox::setDefaultButton(QPushButton* button)
{
    const Entry* chosen = entryOf(button);
    // The filled button is the one Enter presses: where the safe answer is
    // the default (a question that deletes), it is that one, not Yes.
    const bool safeDefault = chosen && !accepting(chosen->role);
    for (const Entry& e : entries) {
        e.button->setDefault(e.button == button);
        if (safeDefault)
            setPropertyAndRepolish(e.button, "primary", e.button == button);
    }
    if (button && !isPrompt())
        button->setFocus();
}

void MessageBox::setDefaultButton(StandardButton which)
{
    setDefaultButton(button(which));
}

QPushButton* MessageBox::defaultButton() const
{
    for (const Entry& e : entries) {
        if (e.button->isDefault())
            return e.button;
    }
    return nullptr;
}

QString MessageBox::textValue() const
{
    return lineEdit ? lineEdit->text() : QString();
}

void MessageBox::setTextValue(const QString& value)
{
    if (lineEdit)
        lineEdit->setText(value);
}

void MessageBox::makePrompt(const QString& value)
{
    if (lineEdit)
        return;
    lineEdit = new QLineEdit(value, this);
    lineEdit->setObjectName(QStringLiteral("veltBoxInput"));
    lineEdit->selectAll();
    label->setBuddy(lineEdit);
    column->addWidget(lineEdit);
    fitTextWidth();
}

void MessageBox::setVisible(bool visible)
{
    if (visible && !chromed) {
        chromed = true;
        if (entries.isEmpty())
            addButton(QDialogButtonBox::Ok);
        if (!defaultButton())
            setDefaultButton(acceptingButton() ? acceptingButton() : entries.first().button);
        applyDialogChrome(this);
        // After the chrome: moving the content into it takes the focus away.
        // A prompt types into its field (what is there selected, so typing
        // replaces it); any other box starts on its default answer.
        if (lineEdit) {
            lineEdit->setFocus();
            lineEdit->selectAll();
        } else if (QPushButton* answer = defaultButton()) {
            answer->setFocus();
        }
    }
    QDialog::setVisible(visible);
}

void MessageBox::onClicked(QPushButton* button)
{
    m_clicked = button;
    done(int(standardButton(button)));
}

QPushButton* MessageBox::escapeButton() const
{
    for (const QDialogButtonBox::ButtonRole role : {QDialogButtonBox::RejectRole, QDialogButtonBox::NoRole}) {
        for (const Entry& e : entries) {
            if (e.role == role)
                return e.button;
        }
    }
    return entries.size() == 1 ? entries.first().button : nullptr;
}

QPushButton* MessageBox::acceptingButton() const
{
    for (const Entry& e : entries) {
        if (accepting(e.role))
            return e.button;
    }
    return nullptr;
}

void MessageBox::accept()
{
    QPushButton* chosen = defaultButton();
    if (!chosen || !accepting(entryOf(chosen)->role))
        chosen = acceptingButton();
    if (chosen)
        chosen->click();
    else
        QDialog::accept();
}

void MessageBox::reject()
{
    if (QPushButton* escape = escapeButton())
        escape->click();
    else
        QDialog::reject();
}

MessageBox::StandardButton MessageBox::information(
    QWidget* parent, const QString& title, const QString& text, StandardButtons buttons)
{
    MessageBox box(Information, title, text, buttons, parent);
    return StandardButton(box.exec());
}

MessageBox::StandardButton MessageBox::warning(
    QWidget* parent, const QString& title, const QString& text, StandardButtons buttons)
{
    MessageBox box(Warning, title, text, buttons, parent);
    return StandardButton(box.exec());
}

MessageBox::StandardButton MessageBox::question(QWidget* parent, const QString& title, const QString& text,
    StandardButtons buttons, StandardButton defaultButton)
{
    MessageBox box(Question, title, text, buttons, parent);
    if (defaultButton != QDialogButtonBox::NoButton)
        box.setDefaultButton(defaultButton);
    return StandardButton(box.exec());
}

QString MessageBox::getText(
    QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok)
{
    MessageBox box(NoIcon, title, label, QDialogButtonBox::Ok | QDialogButtonBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    box.makePrompt(text);
    const bool accepted = box.exec() == QDialogButtonBox::Ok;
    if (ok)
        *ok = accepted;
    return accepted ? box.textValue() : QString();
}

} // namespace velt

#include "messagebox.moc"
