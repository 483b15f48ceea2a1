// What a person sees of a chooser, in both themes (one run each): a cut
// entry ends in an ellipsis with the whole entry in the tooltip, the popup
// shows only its rounded list, and a locked row's chooser stays legible.

#include "support/gallery.h"
#include "support/testmain.h"

#include "platform/windowtranslucency.h"
#include "veltui/devicerow.h"
#include "veltui/elidingcombobox.h"
#include "veltui/theme.h"
#include "veltui/tokens.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

using quorvex::WindowTranslucency;

namespace {

double luminance(const QColor& c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& seen, const QColor& wanted)
{
    return QStringLiteral("seen %1, wanted %2").arg(seen.name(), wanted.name());
}

// The popup window as it shows over a backdrop of a colour no theme uses:
// where the popup draws nothing, the backdrop shows through.
QImage popupOverBackdrop(QWidget* popup, const QColor& backdrop)
{
    QImage seen(popup->size(), QImage::Format_ARGB32_Premultiplied);
    seen.fill(backdrop);
    QPainter painter(&seen);
    painter.drawPixmap(0, 0, popup->grab());
    return seen;
}

// The text pixels of a rendered chooser: its colour farthest from the fill
// inside the field, with the fill.
struct Ink {
    QColor text;
    QColor fill;
};

Ink inkOf(QComboBox* combo)
{
    const QImage shot = combo->grab().toImage();
    const QRect field(12, 8, combo->width() - 48, combo->height() - 16);
    const QColor fill = shot.pixelColor(field.left(), field.top());
    QColor text = fill;
    double farthest = 0;
    for (int y = field.top(); y <= field.bottom(); ++y) {
        for (int x = field.left(); x <= field.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const double d = std::abs(luminance(c) - luminance(fill));
            if (d > farthest) {
                farthest = d;
                text = c;
            }
        }
    }
    return {text, fill};
}

} // namespace

class TestChooserLook : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }
    void cleanup() { WindowTranslucency::setOverrideForTesting(std::nullopt); }

    // Beside free room a chooser shows its entry whole; squeezed, it ends
    // the entry in an ellipsis, never mid-letter, and the tooltip has it all.
    void chooserTakesTheRoomItIsGiven_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("room to spare") << 700 << false;
        QTest::newRow("squeezed") << 220 << true;
    }

    void chooserTakesTheRoomItIsGiven()
    {
        QFETCH(int, width);
        QFETCH(bool, cut);
        const QString entry = QStringLiteral("Traxxas/Tamiya/Arma Standard (172-992-1811)");
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* chooser = new velt::ElidingComboBox(&host);
        chooser->addItems({entry, QStringLiteral("Custom...")});
        column->addWidget(chooser);
        column->addWidget(new QLabel(QStringLiteral("Below"), &host));
        host.resize(width, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QTRY_COMPARE(
            chooser->width(), width - column->contentsMargins().left() - column->contentsMargins().right());
        const QString shown = chooser->shownText();
        QCOMPARE(shown == entry, !cut);
        if (cut) {
            QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(entry.startsWith(shown.chopped(1)));
        }
        QCOMPARE(chooser->toolTip(), entry);
        // A new entry brings its own tooltip.
        chooser->setCurrentIndex(1);
        QCOMPARE(chooser->toolTip(), QStringLiteral("Custom..."));
        // The layout may give less than the longest entry, never nothing.
        QVERIFY(chooser->minimumSizeHint().width() < chooser->sizeHint().width());
        QVERIFY(chooser->minimumSizeHint().width()
            >= chooser->fontMetrics().horizontalAdvance(QStringLiteral("XXXX")));
    }

    // The popup shows a rounded list where the window system blends windows;
    // without a compositor the list is square and fills the popup. Either
    // way no square frame of another colour shows around the list.
    void popupShowsOnlyItsList_data()
    {
        QTest::addColumn<bool>("blended");
        QTest::newRow("compositor") << true;
        QTest::newRow("no compositor") << false;
    }

    void popupShowsOnlyItsList()
    {
        QFETCH(bool, blended);
        WindowTranslucency::setOverrideForTesting(blended);
        QWidget host;
        host.resize(320, 80);
        auto* row = new QHBoxLayout(&host);
        auto* chooser = new velt::ElidingComboBox(&host);
        chooser->addItems(
            {QStringLiteral("Choose pedals"), QStringLiteral("Pedals A"), QStringLiteral("Pedals B")});
        row->addWidget(chooser);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        chooser->showPopup();
        QWidget* popup = chooser->view()->window();
        QTRY_VERIFY(popup->isVisible());
        QTest::qWait(20);

        const QColor backdrop(255, 0, 255);
        const QImage seen = popupOverBackdrop(popup, backdrop);
        velt::test::saveGalleryImage(
            *popup, QStringLiteral("chooser-popup-%1").arg(blended ? "round" : "square"));
        const QColor list = velt::tokens::surface;
        const QColor edge = velt::tokens::border;
        const QPoint inside(popup->width() / 2, 3);
        QVERIFY2(near(seen.pixelColor(inside), list), qPrintable(describe(seen.pixelColor(inside), list)));
        const QList<QPoint> corners = {{0, 0}, {popup->width() - 1, 0}, {0, popup->height() - 1},
            {popup->width() - 1, popup->height() - 1}};
        for (const QPoint& corner : corners) {
            const QColor c = seen.pixelColor(corner);
            // Behind a rounded corner lies the window below; a square list
            // draws its own edge there.
            const QColor wanted = blended ? backdrop : edge;
            QVERIFY2(near(c, wanted), qPrintable(describe(c, wanted)));
        }
        // The edge along the top is the list's own, in both cases.
        const QColor top = seen.pixelColor(popup->width() / 2, 0);
        QVERIFY2(near(top, edge), qPrintable(describe(top, edge)));
        chooser->hidePopup();
    }

    // A row locked while transmitting greys its chooser but keeps the chosen
    // device readable.
    void lockedRowChooserStaysLegible()
    {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* row = new velt::DeviceRow(
            QStringLiteral("PD"), QStringLiteral("Pedals"), QStringLiteral("Throttle and brake"), &host);
        row->devices->addItems({QStringLiteral("Choose pedals"), QStringLiteral("Fanatec CSL Pedals")});
        row->devices->setCurrentIndex(1);
        column->addWidget(row);
        host.resize(720, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const Ink open = inkOf(row->devices);
        row->setLocked(true);
        QVERIFY(!row->devices->isEnabled());
        QCoreApplication::processEvents();
        const Ink locked = inkOf(row->devices);
        velt::test::saveGalleryImage(host, QStringLiteral("device-row-locked"));

        QVERIFY2(contrast(locked.text, locked.fill) >= 3.0,
            qPrintable(QStringLiteral("text %1 on %2: %3:1")
                           .arg(locked.text.name(), locked.fill.name())
                           .arg(contrast(locked.text, locked.fill), 0, 'f', 2)));
        // Greyed: less contrast than the open chooser's text.
        QVERIFY2(contrast(locked.text, locked.fill) < contrast(open.text, open.fill),
            qPrintable(QStringLiteral("locked %1, open %2").arg(locked.text.name(), open.text.name())));
    }
};

VELT_TEST_MAIN(TestChooserLook)
#include "tst_chooserlook.moc"
