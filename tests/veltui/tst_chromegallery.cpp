/*
 * Renders the application's window frame and a dialog opened over it, saves both as pictures, and
 * checks a few of their pixels. Shell builds and shows a fresh window for each test, which then
 * waits until the window is exposed before it renders. The theme is applied once before the tests,
 * so the colours they compare with belong to the same theme as the widgets. The dialog is a window
 * of its own, so its test paints both windows into one image by hand.
 */
#include "support/gallery.h"
#include "support/testmain.h"

#include "veltui/ambientbackground.h"
#include "veltui/components.h"
#include "veltui/dialogchrome.h"
#include "veltui/navbutton.h"
#include "veltui/pageheader.h"
#include "veltui/pagestack.h"
#include "veltui/sidebar.h"
#include "veltui/theme.h"
#include "veltui/titlebar.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The main window's shell as the application assembles it, with a page of
// two cards.
struct Shell {
    // Held by value, so the widgets parented below it go when the Shell does. The sidebar pointer
    // is valid only as long as this window.
    QWidget window;
    velt::Sidebar* sidebar = nullptr;

    Shell()
    {
        window.setWindowTitle(QStringLiteral("Drovane Velt"));
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        // With no margins on the outer layout, the background covers the whole window and carries
        // the rest of the chrome on top.
        auto* ambient = new velt::AmbientBackground(&window);
        outer->addWidget(ambient);
        auto* column = new QVBoxLayout(ambient);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new velt::TitleBar(&window, ambient));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(12, 0, 12, 12);
        row->setSpacing(12);
        sidebar = new velt::Sidebar(QStringLiteral("v1.3.2"), ambient);
        row->addWidget(sidebar);
        auto* pageColumn = new QVBoxLayout;
        pageColumn->setContentsMargins(0, 0, 0, 0);
        pageColumn->setSpacing(0);
        auto* header = new velt::PageHeader(ambient);
        header->setTitle(QStringLiteral("RC Car"));
        header->setBackText(QStringLiteral("Quorvex"));
        auto* pill = new velt::Pill(header, 1);
        pill->setTone(velt::Success);
        pill->setLabelValue(QStringLiteral("Transmitter"), QStringLiteral("COM3"));
        header->actions->addWidget(pill);
        pageColumn->addWidget(header);
        auto* stack = new velt::PageStack(ambient);
        auto* page = new QWidget;
        auto* pageLayout = new QHBoxLayout(page);
        pageLayout->setContentsMargins(8, 0, 8, 8);
        pageLayout->setSpacing(16);
        // The two cards get equal treatment in the row. The stretch after each card's text takes
        // the spare height, which keeps the title and text at the top.
        for (const QString& title : {QStringLiteral("Devices"), QStringLiteral("Live inputs")}) {
            auto* card = new velt::Card(page, 1);
            card->body()->addWidget(velt::label(title, "h2"));
            card->body()->addWidget(velt::label(QStringLiteral("The page's own content."), "muted"));
            card->body()->addStretch(1);
            pageLayout->addWidget(card);
        }
        stack->addWidget(page);
        pageColumn->addWidget(stack, 1);
        // Stretch 1 gives the page column the width that the sidebar leaves over.
        row->addLayout(pageColumn, 1);
        column->addLayout(row, 1);
        window.resize(1200, 760);
        sidebar->setCurrentIndex(2, false);
        sidebar->setItemLive(2, true);
        window.show();
    }
};

// Whether an opaque pixel of the image passes the test.
template<typename Test>
bool holds(const QImage& image, Test test)
{
    // Stops at the first match. An image without an opaque pixel gives false, so a negated call
    // would pass on an empty picture unless another check finds something in it.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Partly transparent pixels are skipped, since a soft edge need not have the exact
            // colour asked for.
            if (pixel.alpha() == 255 && test(pixel))
                return true;
        }
    }
    return false;
}

} // namespace

// Pictures of the window chrome and of a chromed dialog for a person to look
// at (see support/gallery.h).
class TestChromeGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::test::applyGalleryTheme(); }

    void windowChrome()
    {
        Shell shell;
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // An empty path counts as a failure to save.
        QVERIFY(!velt::test::saveGalleryImage(shell.window, QStringLiteral("windowchrome-expanded"), 0)
                     .isEmpty());
        shell.sidebar->setCollapsed(true, false);
        // Runs the posted events, layout requests among them, before the collapsed picture is
        // taken.
        QCoreApplication::processEvents();
        QVERIFY(!velt::test::saveGalleryImage(shell.window, QStringLiteral("windowchrome-collapsed"), 0)
                     .isEmpty());

        // The logo's grey parts take the theme's ink, its mark stays red.
        const QImage logo = velt::brandPixmap(150).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(holds(logo, [](const QColor& c) { return c.rgb() == velt::tokens::inverse.rgb(); }));
        QVERIFY(holds(logo, [](const QColor& c) {
            // Red lies on both sides of hue 0, hence two ranges: 341 to 359 and 0 to 19. For
            // example (229, 38, 43) has hue 358. A grey has hue -1, which would pass as below 20,
            // so the saturation test has to rule it out.
            return c.hsvSaturation() > 150 && (c.hsvHue() < 20 || c.hsvHue() >= 341);
        }));
        QVERIFY(!holds(logo, [](const QColor& c) {
            // A weakly coloured pixel must match the ink exactly. Saturations from 70 to 150 fall
            // between the two tests and are left unchecked.
            return c.hsvSaturation() < 70 && c.rgb() != velt::tokens::inverse.rgb();
        }));
    }

    void chromedDialog()
    {
        Shell shell;
        QVERIFY(QTest::qWaitForWindowExposed(&shell.window));
        // Taken before the dialog opens, as the reference for the last check.
        const QImage plain = shell.window.grab().toImage();
        // Declared after the shell, so it is destroyed first. In the other order the parent window
        // would delete a dialog that lives on the stack.
        QDialog dialog(&shell.window);
        dialog.setWindowTitle(QStringLiteral("Motion telemetry"));
        auto* form = new QFormLayout(&dialog);
        form->addRow(QStringLiteral("Target address"), new QLineEdit(QStringLiteral("127.0.0.1")));
        form->addRow(QStringLiteral("Port"), new QLineEdit(QStringLiteral("20777")));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        form->addRow(buttons);
        velt::applyDialogChrome(&dialog, QStringLiteral("Where the motion software listens."));
        dialog.resize(420, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QImage image(shell.window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(velt::tokens::bg);
        QPainter painter(&image);
        shell.window.render(&painter);
        // Both are top-level windows, so both positions are in screen coordinates and their
        // difference is the dialog's place in the image.
        const QPoint at = dialog.pos() - shell.window.pos();
        // The empty region means the whole dialog. DrawChildren without DrawWindowBackground
        // leaves out the dialog's own background, so the main window stays visible wherever the
        // dialog paints nothing.
        dialog.render(&painter, at, QRegion(), QWidget::DrawChildren);
        painter.end();
        // The composed image is no widget, so it is saved here directly. The theme's name keeps
        // the pictures of the two themes apart.
        const QString path = velt::test::galleryDir() + QStringLiteral("/dialogchrome-")
            + velt::test::galleryThemeName() + QStringLiteral(".png");
        QVERIFY(image.save(path));

        // The card's surface inside the margins, the scrim outside.
        QCOMPARE(image.pixelColor(at + QPoint(28 + 30, 18 + 90)), velt::tokens::surface);
        // Only a difference from the earlier shot is asked for, not a certain shade.
        QVERIFY(plain.pixelColor(5, 5) != image.pixelColor(5, 5));
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it.
VELT_TEST_MAIN(TestChromeGallery)
#include "tst_chromegallery.moc"
