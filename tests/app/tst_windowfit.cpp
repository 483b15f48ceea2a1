// Every page and every dialog of the picture run, opened as the program
// opens them, on one screen size (VELT_FIT_SCREEN, "1366x768" when unset):
// each fits the screen, no control is squeezed below what it needs, no two
// controls of a layout overlap, and dialogs open centred on the window.
// With VELT_FIT_PICTURES naming a folder, every window is saved there too.

#include "app/mainwindow.h"
#include "app/snapshotlist.h"
#include "controller/quorvexcontroller.h"
#include "fitscreen.h"
#include "layoutcheck.h"
#include "link/quorvexserialport.h"
#include "platform/virtualgamecontrollerbackend.h"
#include "support/zbardecoder.h"
#include "veltui/card.h"
#include "veltui/theme.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using velt::test::layoutProblems;

namespace {

QString screenName()
{
    return velt::test::fitScreenName();
}

void savePicture(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("VELT_FIT_PICTURES");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    window->grab().save(QDir(dir).filePath(screenName() + QLatin1Char('-') + name + QStringLiteral(".png")));
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window;

private Q_SLOTS:
    void initTestCase()
    {
        const QSize size = quorvex::parseSnapshotSize(screenName());
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), size);
        window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanupTestCase() { window.reset(); }

    // The window opens fitting the screen.
    void mainWindowFits()
    {
        QVERIFY2(velt::test::fitsInto(window.get(), available()),
            qPrintable(QStringLiteral("%1x%2 at %3,%4")
                           .arg(window->width())
                           .arg(window->height())
                           .arg(window->x())
                           .arg(window->y())));
    }

    void pages_data()
    {
        QTest::addColumn<int>("page");
        for (const quorvex::SnapshotPage& page : quorvex::snapshotPages())
            QTest::newRow(page.name) << page.page;
    }

    void pages()
    {
        QFETCH(int, page);
        window->showPage(page);
        QTest::qWait(50);
        savePicture(window.get(), QString::fromLatin1(QTest::currentDataTag()));
        const QStringList problems = layoutProblems(window.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        // One rule on every page: the cards span the page to its margin,
        // whatever the screen's width and however few cards there are.
        auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("contentStack"));
        auto* scroll = qobject_cast<QScrollArea*>(stack->currentWidget());
        QVERIFY(scroll);
        const auto rightmost = [scroll] {
            int right = -1;
            for (const velt::Card* card : scroll->findChildren<velt::Card*>()) {
                if (card->isVisibleTo(scroll))
                    right =
                        std::max(right, card->mapTo(scroll->viewport(), QPoint(card->width() - 1, 0)).x());
            }
            return right;
        };
        if (rightmost() >= 0) {
            // Once the page's scroll bar has come or gone (a queued step in
            // Qt, late on a busy machine).
            const int pageMargin = scroll->widget()->layout()->contentsMargins().right();
            QTRY_COMPARE(rightmost(), scroll->viewport()->width() - 1 - pageMargin);
        }
    }

    void dialogs_data() { velt::test::addSnapshotDialogRows(); }

    void dialogs()
    {
        QFETCH(int, row);
        window->showPage(MainWindow::DashboardPage);
        const quorvex::SnapshotContext context {
            window.get(), window->findChild<quorvex::QuorvexController*>()};
        QPointer<QWidget> dialog = quorvex::snapshotDialogs()[row].make(context);
        QVERIFY(dialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(50);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        savePicture(dialog, QStringLiteral("dlg-") + tag);
        qInfo().noquote() << QStringLiteral("%1 on %2: %3x%4")
                                 .arg(tag, screenName())
                                 .arg(dialog->width())
                                 .arg(dialog->height());

        // The phone reads the code off the screen: from the dialog as it opens.
        if (dialog->findChild<QLabel*>(QStringLiteral("qrLabel"))) {
            QImage picture(dialog->size(), QImage::Format_RGB32);
            picture.fill(Qt::white);
            QPainter painter(&picture);
            painter.drawPixmap(0, 0, dialog->grab());
            painter.end();
            QString failure;
            const QString read = QString::fromUtf8(velt::test::decodeQrWithZbar(picture, &failure));
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            const QString shownUrl = tag == QLatin1String("motion-web")
                ? dialog->findChild<QLabel*>(QStringLiteral("urlLabel"))->text()
                : QStringLiteral("ws://%1:")
                      .arg(dialog->findChild<QLabel*>(QStringLiteral("addressLabel"))->text());
            QVERIFY2(read.startsWith(shownUrl), qPrintable(read));
        }
        const QRect frame = dialog->frameGeometry();
        const bool fits = velt::test::fitsInto(dialog, available());
        const bool centred = velt::test::centredOver(dialog, window->frameGeometry(), available());
        const QStringList problems = layoutProblems(dialog);
        const QStringList looks = lookProblems(dialog, QStringLiteral("dlg-") + tag);
        dialog->close();
        QTRY_VERIFY(!dialog);
        QVERIFY2(fits,
            qPrintable(QStringLiteral("%1x%2 at %3,%4")
                           .arg(frame.width())
                           .arg(frame.height())
                           .arg(frame.x())
                           .arg(frame.y())));
        QVERIFY2(centred, qPrintable(QStringLiteral("at %1,%2").arg(frame.x()).arg(frame.y())));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QVERIFY2(looks.isEmpty(), qPrintable(looks.join(QLatin1Char('\n'))));
    }

private:
    // What a person sees of a kit dialog's fit, on every page of its page
    // stacks: its content and buttons start and end 24 px inside the card,
    // in line with the title; no blank band lies under the content; and it
    // only scrolls when it already fills the screen's height.
    static QStringList lookProblems(QWidget* dialog, const QString& name)
    {
        QStringList found;
        if (!dialog->findChild<QWidget*>(QStringLiteral("veltDialogContent")))
            return found;
        const auto check = [&found, dialog](const QString& where) {
            QCoreApplication::processEvents();
            const QRect card = velt::test::dialogCard(dialog);
            const auto* scroll = dialog->findChild<QScrollArea*>(QStringLiteral("veltDialogScroll"));
            const QRect content = velt::test::shownBounds(dialog, QStringLiteral("veltDialogContent"));
            const int left = content.left() - card.left();
            // A shown scroll bar at the card's edge may keep a lane of its own
            // there; one inside belongs to the column of what it scrolls.
            int right = card.right() - content.right();
            int lane = 0;
            for (const QScrollBar* bar : dialog->findChildren<QScrollBar*>()) {
                if (!bar->isVisibleTo(dialog) || bar->orientation() != Qt::Vertical)
                    continue;
                const int barRight = bar->mapTo(dialog, QPoint(bar->width() - 1, 0)).x();
                if (card.right() - barRight <= 3)
                    lane = bar->width();
                else if (barRight > content.right())
                    right = std::min(right, card.right() - barRight);
            }
            if (lane > 0 && std::abs(right - lane - 24) <= 1)
                right -= lane;
            if (std::abs(left - 24) > 1 || std::abs(right - 24) > 1)
                found.append(QStringLiteral("%1: content %2 px from the card's left, %3 px from its right")
                                 .arg(where)
                                 .arg(left)
                                 .arg(right));
            const QRect footer = velt::test::shownBounds(dialog, QStringLiteral("veltDialogFooter"));
            // Buttons end 24 px inside the card, or stand centred.
            const int footerLeft = footer.left() - card.left();
            const int footerRight = card.right() - footer.right();
            if (!footer.isEmpty() && (footerLeft < 23 || std::abs(footerRight - 24) > 1)
                && std::abs(footerLeft - footerRight) > 1)
                found.append(QStringLiteral("%1: buttons %2 px from the card's left, %3 px from its right")
                                 .arg(where)
                                 .arg(footerLeft)
                                 .arg(footerRight));
            const int blank = velt::test::blankBandBelowContent(dialog);
            if (blank > 12)
                found.append(
                    QStringLiteral("%1: a blank band of %2 px under the content").arg(where).arg(blank));
            bool scrolls = false;
            // The dialog's body, or a frameless area wrapping what it shows; a
            // framed box of its own (a text to read through) may scroll.
            for (const QScrollArea* area : dialog->findChildren<QScrollArea*>()) {
                const bool body = area == scroll || area->frameWidth() == 0;
                scrolls = scrolls
                    || (body && area->isVisibleTo(dialog) && area->verticalScrollBar()->maximum() > 0);
            }
            if (scrolls && dialog->height() < available().height())
                found.append(QStringLiteral("%1: scrolls at %2 px high on a %3 px screen")
                                 .arg(where)
                                 .arg(dialog->height())
                                 .arg(available().height()));
        };
        check(QStringLiteral("as opened"));
        int stacks = 0;
        for (QStackedWidget* stack : dialog->findChildren<QStackedWidget*>()) {
            if (!stack->isVisibleTo(dialog))
                continue;
            ++stacks;
            const int opened = stack->currentIndex();
            for (int i = 0; i < stack->count(); ++i) {
                if (i == opened)
                    continue;
                stack->setCurrentIndex(i);
                QTest::qWait(20);
                check(QStringLiteral("page %1 of %2").arg(i).arg(stack->objectName()));
                savePicture(dialog, QStringLiteral("%1-stack%2-page%3").arg(name).arg(stacks).arg(i));
            }
            stack->setCurrentIndex(opened);
        }
        return found;
    }
};

int main(int argc, char* argv[])
{
    return velt::test::runOnFitScreen<TestWindowFit>(argc, argv, [] {
        quorvex::GameControllerBackend::setCurrent(std::make_shared<quorvex::VirtualGameControllerBackend>());
        quorvex::QuorvexSerialPort::setPortLister([] { return QList<quorvex::SerialPortEntry>(); });
    });
}

#include "tst_windowfit.moc"
