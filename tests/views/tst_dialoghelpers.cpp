#include "support/testmain.h"

#include "views/dialoghelpers.h"

#include "veltui/theme.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The dialog helpers under the real theme: the global style sheet must pick
// up their properties, and the info button's own sheet must win over the
// kit's larger round buttons.
class TestDialogHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { velt::applyTheme(*qApp); }

    void styledByTheTheme()
    {
        QWidget host;
        auto* box = new QVBoxLayout(&host);
        QFrame* card = quorvex::makeCard(&host);
        auto* inner = new QVBoxLayout(card);
        QLabel* heading = quorvex::makeHeading(QStringLiteral("Link status"), card);
        QLabel* note = quorvex::makeNoteLabel(QStringLiteral("Appears when connected."), card);
        QPushButton* info = quorvex::makeInfoButton(card);
        auto* plain = new QLabel(QStringLiteral("Plain"), card);
        inner->addWidget(heading);
        inner->addWidget(note);
        inner->addWidget(info);
        inner->addWidget(plain);
        box->addWidget(card);
        host.resize(420, 240);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QCOMPARE(card->objectName(), QStringLiteral("card"));
        const QImage image = host.grab().toImage();
        const QPoint inside = card->mapTo(&host, QPoint(card->width() - 8, card->height() / 2));
        QCOMPARE(image.pixelColor(inside), velt::tokens::surface2);

        QVERIFY(heading->font().pointSizeF() > plain->font().pointSizeF());
        QVERIFY(heading->font().weight() > plain->font().weight());
        QVERIFY(note->wordWrap());
        QVERIFY(note->font().pointSizeF() < plain->font().pointSizeF());

        QCOMPARE(info->size(), QSize(24, 24));
        QCOMPARE(info->text(), QStringLiteral("i"));
        QCOMPARE(info->cursor().shape(), Qt::PointingHandCursor);
    }
};

VELT_TEST_MAIN(TestDialogHelpers)
#include "tst_dialoghelpers.moc"
