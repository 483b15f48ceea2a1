#include "support/testmain.h"

#include "veltui/components.h"
#include "veltui/theme.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <memory>

namespace {

QImage iconImage(const QIcon& icon, double ratio)
{
    return icon.pixmap(QSize(14, 14), ratio).toImage();
}

// Alpha at a logical point of a 14 px icon drawn at the ratio.
int alphaAt(const QImage& image, double x, double y)
{
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(int(x * ratio), int(y * ratio)).alpha();
}

// A main window that may refuse to close, as one asking whether to.
class RefusingWindow : public QWidget {
public:
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* event) override { event->setAccepted(!refuse); }
};

} // namespace

// Section headers, hairlines, reveal buttons, the chevron icon and a
// window that closes with another.
class TestKitHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QSettings().clear(); }

    // A null subtitle makes no label; an empty one still does.
    void sectionHeader_data()
    {
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("withTrailing");
        QTest::newRow("null subtitle") << QString() << false;
        QTest::newRow("empty subtitle") << QString("") << false;
        QTest::newRow("subtitle and trailing") << QStringLiteral("Choose each device, then connect") << true;
    }

    void sectionHeader()
    {
        QFETCH(QString, subtitle);
        QFETCH(bool, withTrailing);
        QWidget host;
        auto* trailing = withTrailing ? new QPushButton(QStringLiteral("Refresh")) : nullptr;
        QLabel* title = nullptr;
        QLabel sentinel;
        QLabel* sub = &sentinel;
        QHBoxLayout* header =
            velt::sectionHeader(QStringLiteral("Devices"), subtitle, trailing, &title, &sub);
        QVERIFY(!header->parent());
        auto* box = new QVBoxLayout(&host);
        box->addLayout(header);

        QCOMPARE(header->spacing(), 12);
        QCOMPARE(header->contentsMargins(), QMargins());
        QCOMPARE(header->count(), withTrailing ? 2 : 1);
        auto* texts = qobject_cast<QVBoxLayout*>(header->itemAt(0)->layout());
        QVERIFY(texts);
        QCOMPARE(texts->spacing(), 3);
        QCOMPARE(header->stretch(0), 1);

        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Devices"));
        QCOMPARE(title->property("role").toString(), QStringLiteral("h2"));
        QCOMPARE(texts->indexOf(title), 0);
        if (subtitle.isNull()) {
            QCOMPARE(sub, nullptr);
            QCOMPARE(texts->count(), 1);
        } else {
            QVERIFY(sub && sub != &sentinel);
            QCOMPARE(sub->text(), subtitle);
            QCOMPARE(sub->property("role").toString(), QStringLiteral("muted"));
            QVERIFY(sub->wordWrap());
            QCOMPARE(texts->indexOf(sub), 1);
        }
        if (withTrailing) {
            QCOMPARE(header->itemAt(1)->widget(), trailing);
            QCOMPARE(header->stretch(1), 0);
            QCOMPARE(header->itemAt(1)->alignment(), Qt::AlignRight | Qt::AlignTop);
            QCOMPARE(trailing->parentWidget(), &host);
        }
        // The out-pointers are optional.
        box->addLayout(velt::sectionHeader(QStringLiteral("Configure")));
    }

    void hairline()
    {
        QWidget host;
        QFrame* line = velt::hairline(&host);
        QCOMPARE(line->parentWidget(), &host);
        QCOMPARE(line->property("hairline").toBool(), true);
        QCOMPARE(line->minimumHeight(), 1);
        QCOMPARE(line->maximumHeight(), 1);
    }

    // The starting state: the default, or what the settings store holds;
    // the target, icon and tool tip follow before anything is shown.
    void revealStartingState_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("defaultShown");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no key, shown") << QString() << QVariant() << true << true;
        QTest::newRow("no key, hidden") << QString() << QVariant() << false << false;
        QTest::newRow("key absent takes the default") << "ui/carDevicesOpen" << QVariant() << true << true;
        QTest::newRow("key holds false") << "ui/carDevicesOpen" << QVariant(false) << true << false;
        QTest::newRow("key holds true") << "ui/carConfigureOpen" << QVariant(true) << false << true;
    }

    void revealStartingState()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(bool, defaultShown);
        QFETCH(bool, shown);
        if (stored.isValid())
            QSettings().setValue(key, stored);
        QWidget page;
        auto* box = new QVBoxLayout(&page);
        auto* content = new QWidget;
        box->addWidget(content);
        QPushButton* button = velt::revealButton(content, defaultShown, key, &page);
        box->addWidget(button);

        QCOMPARE(button->parentWidget(), &page);
        QCOMPARE(button->property("iconRound").toBool(), true);
        QVERIFY(button->isCheckable());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button->iconSize(), QSize(14, 14));
        QCOMPARE(button->isChecked(), shown);
        QCOMPARE(content->isHidden(), !shown);
        QCOMPARE(button->toolTip(), shown ? QStringLiteral("Hide") : QStringLiteral("Show"));
        QCOMPARE(iconImage(button->icon(), 1.0), iconImage(velt::chevronIcon(shown), 1.0));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(content->isVisible(), shown);
        // Nothing is written until the user toggles.
        if (!stored.isValid())
            QVERIFY(!QSettings().contains(key.isEmpty() ? QStringLiteral("ui/carDevicesOpen") : key));
    }

    // Toggles apply the state and write it back; the next button with the
    // same key (the next start) restores it. No key: nothing is stored.
    void revealRemembers()
    {
        const QString key = QStringLiteral("ui/carConfigureOpen");
        {
            QWidget page;
            auto* content = new QWidget(&page);
            QPushButton* button = velt::revealButton(content, false, key, &page);
            QVERIFY(!button->isChecked());
            button->click();
            QVERIFY(!content->isHidden());
            QCOMPARE(button->toolTip(), QStringLiteral("Hide"));
            QCOMPARE(QSettings().value(key).toBool(), true);
            button->click();
            QVERIFY(content->isHidden());
            QCOMPARE(QSettings().value(key), QVariant(false));
            button->click();
        }
        // Read back from the file, as the next start would.
        QSettings().sync();
        QSettings file(QSettings().fileName(), QSettings::IniFormat);
        QCOMPARE(file.value(key).toBool(), true);

        QWidget page;
        auto* content = new QWidget(&page);
        QPushButton* button = velt::revealButton(content, false, key, &page);
        QVERIFY(button->isChecked());
        QVERIFY(!content->isHidden());

        QPushButton* plain = velt::revealButton(content, true, QString(), &page);
        const QStringList before = QSettings().allKeys();
        plain->click();
        QVERIFY(content->isHidden());
        QCOMPARE(QSettings().allKeys(), before);
    }

    // A target not placed in a page yet does not open as a window of its
    // own; it shows once placed. A target deleted first leaves the button
    // harmless.
    void revealTargetLifetime()
    {
        auto content = std::make_unique<QWidget>();
        QPushButton* button = velt::revealButton(content.get(), true, QString(), nullptr);
        std::unique_ptr<QPushButton> owner(button);
        QVERIFY(!content->isVisible());
        QWidget page;
        auto* box = new QVBoxLayout(&page);
        box->addWidget(content.release());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto* placed = box->itemAt(0)->widget();
        QVERIFY(placed->isVisible());

        delete placed;
        button->click();
        QVERIFY(!button->isChecked());
        QCOMPARE(button->toolTip(), QStringLiteral("Show"));
    }

    // A window of the main window's goes when that one has closed, and only
    // then: a close it refused, or the main window minimised, leave it open.
    void closeWithWindow_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("follows");
        QTest::newRow("closed") << "close" << true;
        QTest::newRow("close refused") << "refuse" << false;
        QTest::newRow("minimised") << "minimise" << false;
    }

    void closeWithWindow()
    {
        QFETCH(QString, what);
        QFETCH(bool, follows);
        RefusingWindow window;
        window.show();
        QPointer<QWidget> follower = new QWidget(&window, Qt::Window);
        follower->setAttribute(Qt::WA_DeleteOnClose);
        velt::closeWithWindow(&window, follower);
        follower->show();
        QVERIFY(QTest::qWaitForWindowExposed(follower));

        if (what == QLatin1String("minimise")) {
            window.setWindowState(Qt::WindowMinimized);
        } else {
            window.refuse = what == QLatin1String("refuse");
            QCOMPARE(window.close(), !window.refuse);
        }
        QCOMPARE(follower->isVisible(), !follows);
        if (follows)
            QTRY_VERIFY(!follower);
        // One left open still goes with the window's next close.
        window.refuse = false;
        window.showNormal();
        QVERIFY(window.close());
        QTRY_VERIFY(!follower);
    }

    // Up when open, down when closed, in ink2, at 14 px for ratios 1 and 2.
    void chevronIcon_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<double>("ratio");
        QTest::newRow("open, 1x") << true << 1.0;
        QTest::newRow("open, 2x") << true << 2.0;
        QTest::newRow("closed, 1x") << false << 1.0;
        QTest::newRow("closed, 2x") << false << 2.0;
    }

    void chevronIcon()
    {
        QFETCH(bool, open);
        QFETCH(double, ratio);
        const QIcon icon = velt::chevronIcon(open);
        QCOMPARE(icon.availableSizes(), (QList<QSize> {QSize(14, 14), QSize(28, 28)}));
        const QImage image = iconImage(icon, ratio);
        QCOMPARE(image.size(), QSize(14, 14) * ratio);
        QCOMPARE(image.devicePixelRatio(), ratio);
        // Next to the apex, (7, 5) when open and (7, 9.5) when closed, on the
        // left arm; nothing where the other apex would be.
        const double nearApex = open ? 5.5 : 9.0;
        QVERIFY(alphaAt(image, 6.5, nearApex) > 150);
        QCOMPARE(alphaAt(image, 7, open ? 9.5 : 5.0), 0);
        const QColor ink = image.pixelColor(int(6.5 * ratio), int(nearApex * ratio));
        QVERIFY(qAbs(ink.red() - velt::tokens::ink2.red()) <= 3);
        QVERIFY(qAbs(ink.blue() - velt::tokens::ink2.blue()) <= 3);
        // Near the ends of both arms.
        QVERIFY(alphaAt(image, 3.5, open ? 8.5 : 6.0) > 100);
        QVERIFY(alphaAt(image, 10.5, open ? 8.5 : 6.0) > 100);
        QCOMPARE(alphaAt(image, 0.5, 0.5), 0);
    }
};

VELT_TEST_MAIN(TestKitHelpers)
#include "tst_kithelpers.moc"
