// What a release must look like before any of it reaches a device: the UF2
// image check, the version file, the order of versions and the release
// addresses.

#include "firmware/firmwarerelease.h"
#include "firmware/uf2image.h"

#include "support/testmain.h"
#include "uf2testimage.h"

#include <QSettings>

namespace release = quorvex::firmwarerelease;
using quorvex::Uf2Image;

class TestFirmwareChecks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void uf2Image_data();
    void uf2Image();
    void versionText_data();
    void versionText();
    void compareVersions_data();
    void compareVersions();
    void releaseAddressesFollowTheSetting();
};

void TestFirmwareChecks::uf2Image_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("valid");

    const QByteArray good = velt::test::makeUf2(6);
    auto patched = [&good](int offset, quint32 value) {
        QByteArray b = good;
        qToLittleEndian<quint32>(value, b.data() + offset);
        return b;
    };

    QTest::newRow("whole image") << good << true;
    QTest::newRow("one block") << velt::test::makeUf2(1) << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not a block multiple") << good + QByteArray(10, '\0') << false;
    QTest::newRow("html page of 512 bytes") << QByteArray("<html>").leftJustified(512, ' ') << false;
    QTest::newRow("first magic") << patched(512 * 2, 0) << false;
    QTest::newRow("second magic") << patched(512 * 2 + 4, 0) << false;
    QTest::newRow("end magic") << patched(512 * 5 + 508, 0) << false;
    QTest::newRow("payload too large") << patched(512 + 16, 477) << false;
    QTest::newRow("block out of order") << patched(512 * 4 + 20, 3) << false;
    QTest::newRow("count disagrees") << patched(512 * 1 + 24, 7) << false;
    QTest::newRow("blocks missing at the end") << good.left(512 * 4) << false;
}

void TestFirmwareChecks::uf2Image()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, valid);
    QCOMPARE(Uf2Image::problem(image).isEmpty(), valid);
}

void TestFirmwareChecks::versionText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("version");

    QTest::newRow("plain") << QByteArray("1.6.0") << QStringLiteral("1.6.0");
    QTest::newRow("line end and blanks") << QByteArray("  1.6.0\r\n") << QStringLiteral("1.6.0");
    QTest::newRow("leading v") << QByteArray("v1.2.3") << QStringLiteral("v1.2.3");
    QTest::newRow("two parts") << QByteArray("2.1") << QStringLiteral("2.1");
    QTest::newRow("four parts") << QByteArray("1.2.3.4") << QStringLiteral("1.2.3.4");
    QTest::newRow("pre-release") << QByteArray("1.2.3-rc1") << QStringLiteral("1.2.3-rc1");
    QTest::newRow("build") << QByteArray("1.2.3+build.7") << QStringLiteral("1.2.3+build.7");
    QTest::newRow("second line") << QByteArray("1.6.0\nDFU") << QString();
    QTest::newRow("second line after cr") << QByteArray("1.6.0\rSOC_OTA_REBOOT") << QString();
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << QString();
    QTest::newRow("one number") << QByteArray("7") << QString();
    QTest::newRow("blank inside") << QByteArray("1.6.0 DFU") << QString();
    QTest::newRow("semicolon") << QByteArray("1.6.0;DFU") << QString();
    QTest::newRow("html") << QByteArray("<!DOCTYPE html>") << QString();
    QTest::newRow("empty") << QByteArray("\n") << QString();
}

void TestFirmwareChecks::versionText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, version);
    QCOMPARE(release::parseVersionText(body), version);
    if (!version.isEmpty())
        QVERIFY(release::sameVersion(version, QStringLiteral(" ") + version.mid(version.startsWith('v') ? 1 : 0)));
}

void TestFirmwareChecks::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");

    QTest::newRow("missing part is 0") << "1.2"
                                       << "1.2.0" << 0;
    QTest::newRow("numeric, not text") << "1.10"
                                       << "1.9" << 1;
    QTest::newRow("smaller") << "1.9"
                             << "1.10" << -1;
    QTest::newRow("not a number reads 0") << "1.0-beta"
                                          << "1.0" << 0;
    QTest::newRow("blanks") << " 2.0 "
                            << "2.0" << 0;
    QTest::newRow("shorter but greater") << "2"
                                         << "1.99.9" << 1;
    QTest::newRow("empty part") << "1..2"
                                << "1.0.2" << 0;
    QTest::newRow("leading v") << "v2.0.1"
                               << "1.6.0" << 1;
}

void TestFirmwareChecks::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(release::compareVersions(a, b), order);
    QCOMPARE(release::compareVersions(b, a), -order);
}

void TestFirmwareChecks::releaseAddressesFollowTheSetting()
{
    QSettings settings;
    settings.remove(QLatin1String(release::kBaseUrlKey));
    QVERIFY(release::receiverVersionUrl().toString().startsWith(QLatin1String(release::kDefaultBaseUrl)));

    settings.setValue(QLatin1String(release::kBaseUrlKey), QStringLiteral("http://127.0.0.1:9/rel//"));
    QCOMPARE(release::receiverVersionUrl().toString(), QStringLiteral("http://127.0.0.1:9/rel/receiver/VERSION.md"));
    QCOMPARE(release::transmitterFirmwareUrl().toString(),
        QStringLiteral("http://127.0.0.1:9/rel/transmitter/firmware.uf2"));
    QCOMPARE(release::v4FileUrl(QStringLiteral("firmware.json")).toString(),
        QStringLiteral("http://127.0.0.1:9/rel/receiver-v4/firmware.json"));
    // Every product has its own folder.
    const QSet<QString> urls {release::receiverVersionUrl().toString(), release::receiverFirmwareUrl().toString(),
        release::transmitterVersionUrl().toString(), release::transmitterFirmwareUrl().toString(),
        release::socVersionUrl().toString(), release::v4FileUrl(QStringLiteral("VERSION.md")).toString()};
    QCOMPARE(urls.size(), 6);
    settings.remove(QLatin1String(release::kBaseUrlKey));
}

VELT_TEST_MAIN(TestFirmwareChecks)
#include "tst_firmwarechecks.moc"
