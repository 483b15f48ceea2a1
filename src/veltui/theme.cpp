/*
 * Installs the application's look in one pass and keeps later widget style sheets in step with it.
 * applyTheme() picks the variant first, because the tokens, palette and global sheet that follow
 * depend on that choice. In the dark variant an application-wide event filter catches style
 * changes and runs the widgets' own sheets through the same colour rewriting as the global sheet.
 * A proxy style over Fusion handles what a sheet does not reach, mainly the popups of combo boxes.
 */
#include "veltui/theme.h"
#include "platform/windowtranslucency.h"
#include "profiles/appsettings.h"
#include "veltui/buttonkeys.h"
#include "veltui/wheelguard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QWidget>

namespace velt {

namespace {

const QString kThemeKey = QStringLiteral("ui/theme");
const QString kDark = QStringLiteral("dark");

// Written only by applyTheme(). setDarkPreferred() leaves it alone, so the running application
// keeps one variant throughout.
bool g_dark = false;

// Rewrites the colours of every widget's own style sheet in the dark variant,
// so pages can write their inline sheets with light colours only.
class StyleRemapper : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::StyleChange || m_guard)
            return QObject::eventFilter(watched, event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return QObject::eventFilter(watched, event);
        const QString sheet = widget->styleSheet();
        if (sheet.isEmpty())
            return QObject::eventFilter(watched, event);
        // The property is looked up on the widget and all its ancestors, so setting it on a
        // container exempts everything inside.
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (w->property("veltKeepColors").toBool())
                return QObject::eventFilter(watched, event);
        }
        const QString remapped = remapStyleSheet(sheet);
        // A sheet without mapped colours comes back equal and is not set again, which spares the
        // widget a second round of styling.
        if (remapped != sheet) {
            // Setting the sheet raises another style change; let it through.
            m_guard = true;
            widget->setStyleSheet(remapped);
            m_guard = false;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // True only while the filter itself is setting a sheet, so that the nested style change is not
    // processed again.
    bool m_guard = false;
};

// Fusion draws a combo box's list with a menu's item delegate, which the
// style sheet cannot reach: the lists came out unstyled. A plain styled
// delegate lets the sheet's item rules apply.
class ThemeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            return;
        const QAbstractItemDelegate* delegate = combo->itemDelegate();
        // The delegates to replace are private Qt classes, so they can only be recognised by their
        // class name. Any other delegate, such as one a page has set itself, is left in place.
        const QByteArray kind = delegate ? QByteArray(delegate->metaObject()->className()) : QByteArray();
        if (kind == "QComboMenuDelegate" || kind == "QComboBoxDelegate")
            combo->setItemDelegate(new QStyledItemDelegate(combo));
        shapePopup(combo);
    }
    using QProxyStyle::polish;

    // The popup around a chooser's list draws no panel or frame of its own:
    // the list, with its rounded border, is all there is to see.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget) const override
    {
        // Limited to containers marked by shapePopup(); ordinary menus have no such property and
        // keep their panel and frame.
        if ((element == PE_PanelMenu || element == PE_FrameMenu) && widget
            && widget->property("veltPopup").isValid())
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_PopupFrameStyle)
            return QFrame::NoFrame;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    // The popup window around a chooser's rounded list: see-through where
    // the window system blends, so only the list's rounded card shows;
    // where it cannot (X11 without a compositor) the list goes square and
    // fills the window. Decided before the popup's window first exists.
    static void shapePopup(QComboBox* combo)
    {
        QWidget* container = combo->view() ? combo->view()->parentWidget() : nullptr;
        // The property doubles as a marker that the container has been shaped, since a widget can
        // be polished more than once. A container whose native window exists is skipped, because
        // translucency has to be requested before that window is created.
        if (!container || !container->isWindow() || container->property("veltPopup").isValid()
            || container->testAttribute(Qt::WA_WState_Created))
            return;
        const bool round = quorvex::WindowTranslucency::available();
        container->setAttribute(Qt::WA_TranslucentBackground, round);
        container->setProperty("veltPopup", round ? QStringLiteral("round") : QStringLiteral("square"));
        // The list learns the outcome through its own property, so a style sheet rule can select
        // on it; repolishing makes such a rule take effect at once.
        setPropertyAndRepolish(combo->view(), "veltSquare", !round);
    }
};

} // namespace

bool isDark()
{
    return g_dark;
}

bool darkPreferred()
{
    // A variable that is set wins over the stored setting even when it does not say dark: "Dark"
    // or "1" selects the light variant.
    const QByteArray env = qgetenv("ZELVELT_THEME");
    if (!env.isEmpty())
        return env == "dark";
    return quorvex::AppSettings::value(kThemeKey).toString() == kDark;
}

bool setDarkPreferred(bool dark)
{
    return quorvex::AppSettings::set(kThemeKey, dark ? kDark : QStringLiteral("light"));
}

QString remapColorsToDark(const QString& sheet)
{
    // The word boundary makes a match end where the hex digits end. "#FFF;" matches with three
    // digits, while an eight-digit "#80FFFFFF" matches neither form and stays as written.
    static const QRegularExpression colour(QStringLiteral("#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{3})\\b"));
    const QList<QPair<QString, QString>>& map = darkMap();

    QString result;
    result.reserve(sheet.size());
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = colour.globalMatch(sheet);
    while (it.hasNext()) {
        // Copies the text between the previous match and this one untouched, then appends the
        // colour or its replacement. The result is built separately, so a replacement is never
        // scanned again and cannot be mapped twice.
        const QRegularExpressionMatch match = it.next();
        result.append(QStringView(sheet).mid(last, match.capturedStart() - last));
        last = match.capturedEnd();

        const QString written = match.captured(0);
        QString key = written.toUpper();
        // Short colours are doubled digit by digit to fit the six-digit keys: "#1af" becomes
        // "#1AF" in upper case and then "#11AAFF".
        if (key.size() == 4)
            key = QStringLiteral("#%1%1%2%2%3%3").arg(key.at(1)).arg(key.at(2)).arg(key.at(3));
        const QString* dark = nullptr;
        for (const auto& pair : map) {
            if (pair.first == key) {
                dark = &pair.second;
                break;
            }
        }
        // A colour that is not in the map keeps its original spelling, not the upper-case key.
        // This is what lets a sheet without mapped colours compare equal to its input.
        result.append(dark ? *dark : written);
    }
    result.append(QStringView(sheet).mid(last));
    return result;
}

QString remapStyleSheet(const QString& sheet)
{
    if (!g_dark || sheet.isEmpty())
        return sheet;
    return remapColorsToDark(sheet);
}

// Reads the tokens at the time of the call, so in the dark variant it gives the dark palette only
// after applyDarkTokens() has run.
QPalette themePalette()
{
    using namespace tokens;
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, const QColor& c) { p.setBrush(role, QBrush(c)); };
    set(QPalette::Window, bg);
    set(QPalette::WindowText, ink);
    set(QPalette::Base, surface);
    set(QPalette::AlternateBase, surface2);
    set(QPalette::ToolTipBase, inverse);
    set(QPalette::ToolTipText, onInverse);
    set(QPalette::Text, ink);
    set(QPalette::PlaceholderText, ink3);
    set(QPalette::Button, surface);
    set(QPalette::ButtonText, ink);
    set(QPalette::BrightText, red);
    set(QPalette::Light, surface);
    set(QPalette::Midlight, hairline);
    set(QPalette::Mid, line);
    set(QPalette::Dark, borderStrong);
    set(QPalette::Shadow, ink3);
    set(QPalette::Highlight, infoSoft);
    set(QPalette::HighlightedText, ink);
    set(QPalette::Link, info);
    set(QPalette::LinkVisited, info);
    // The calls above set a role for all colour groups, so the disabled text colours must be set
    // after them or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        p.setBrush(QPalette::Disabled, role, QBrush(ink4));
    return p;
}

QFont font(double px, int weight)
{
    QFont f(QStringLiteral("Geist"));
    // Converts pixels at 96 dpi to points, 72 to the inch: 14 px becomes 10.5 pt.
    f.setPointSizeF(px * 0.75);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QFont monoFont(double px, int weight)
{
    QFont f(QStringLiteral("Geist Mono"));
    // If the family is not available, the hint steers Qt towards another fixed-width font.
    f.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    f.setPointSizeF(px * 0.75);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QLabel* label(const QString& text, const char* role, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // Without a role the property stays unset, so rules that select on it do not apply to the
    // label.
    if (role)
        l->setProperty("role", QString::fromUtf8(role));
    return l;
}

void setPropertyAndRepolish(QWidget* w, const char* name, const QVariant& value)
{
    if (!w)
        return;
    w->setProperty(name, value);
    // Qt does not re-evaluate property selectors when a dynamic property changes. Taking the
    // widget out of the style and putting it back forces the rules to be matched again.
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

void applyTheme(QApplication& app)
{
    static const char* const fontFiles[] = {
        ":/fonts/Geist-Regular.ttf",
        ":/fonts/Geist-Medium.ttf",
        ":/fonts/Geist-SemiBold.ttf",
        ":/fonts/GeistMono-Regular.ttf",
        ":/fonts/GeistMono-Medium.ttf",
    };
    for (const char* file : fontFiles) {
        // A font that fails to load is only logged; the start goes on and Qt substitutes another
        // family.
        if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
            qWarning("velt theme: failed to load font %s", file);
    }

    g_dark = darkPreferred();
    if (g_dark) {
        // The tokens must be switched before themePalette() and the check box rule below read
        // them.
        applyDarkTokens();
        // Installed on the application, the filter sees the events of every widget, including
        // those created later. The application owns it.
        app.installEventFilter(new StyleRemapper(&app));
    }

    WheelGuard::install();
    ButtonKeys::install();
    // The application takes ownership of the style.
    QApplication::setStyle(new ThemeStyle(QStringLiteral("Fusion")));
    QApplication::setPalette(themePalette());

    QFont appFont(QStringLiteral("Geist"));
    // The same size as font(14) gives.
    appFont.setPointSizeF(10.5);
    appFont.setWeight(QFont::Normal);
    appFont.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(appFont);

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (QStyleHints* hints = QGuiApplication::styleHints())
        hints->setColorScheme(g_dark ? Qt::ColorScheme::Dark : Qt::ColorScheme::Light);
#endif

    QFile qss(QStringLiteral(":/theme/velt.qss"));
    if (!qss.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("velt theme: stylesheet missing from resources");
        // Everything installed so far stays in force; only the global sheet is absent.
        return;
    }
    QString sheet = remapStyleSheet(QString::fromUtf8(qss.readAll()));
    // The ink fill of a ticked box turns pale in the dark variant, under a
    // white tick: the accent keeps the tick plain to see.
    if (g_dark) {
        // Appended after the rewriting, so its colour is used exactly as the token gives it, and
        // placed last, so it wins over earlier rules of equal specificity.
        sheet += QStringLiteral("\nQCheckBox::indicator:checked, QGroupBox::indicator:checked, "
                                "QTreeView::indicator:checked, QListView::indicator:checked, "
                                "QTableView::indicator:checked { background: %1; border-color: %1; }\n")
                     .arg(hex(tokens::checkedFill));
    }
    app.setStyleSheet(sheet);
}

} // namespace velt
