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
#include "veltui/theme.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScreen>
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
    }

    void dialogs_data()
    {
        QTest::addColumn<int>("row");
        const QList<quorvex::SnapshotDialog>& dialogs = quorvex::snapshotDialogs();
        for (int i = 0; i < dialogs.size(); ++i) {
            if (dialogs[i].make)
                QTest::newRow(dialogs[i].name) << i;
        }
    }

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
        if (auto* qr = dialog->findChild<QLabel*>(QStringLiteral("qrLabel"))) {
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
