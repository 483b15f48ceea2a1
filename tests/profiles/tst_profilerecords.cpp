#include "support/testmain.h"

#include "profiles/escpreset.h"
#include "profiles/profile.h"

#include <QUuid>

using namespace quorvex;

class TestProfileRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The defaults other code relies on without reading a file.
    void defaultProfile()
    {
        const Profile p;
        QVERIFY(p.id.isEmpty());
        QVERIFY(p.name.isEmpty());
        QCOMPARE(p.vehicleType, QStringLiteral("rc_car"));
        QVERIFY(!p.createdAt.isValid());
        QVERIFY(!p.modifiedAt.isValid());
        QVERIFY(p.deviceConnections.portName.isEmpty());
        QCOMPARE(p.deviceConnections.baudRate, 115200);
        QCOMPARE(p.ledSettings.ledCount, 8);
        QCOMPARE(p.ledSettings.brightness, 99);
        QCOMPARE(p.ledSettings.mode, int(LedMode::Global));
        QCOMPARE(p.ledSettings.globalColor, (RgbColor {0, 255, 0}));
        QVERIFY(p.telemetryDiscover);
        QCOMPARE(p.receiverSettings.gpsRateHz, 0);
        QCOMPARE(p.receiverSettings.motionRateHz, 20);
        QCOMPARE(p.receiverCaps.osdOnBoard, -1);
        QVERIFY(p.buttonMappings.mappings.isEmpty());
    }

    void axisNames()
    {
        const AxisSettings drive;
        QCOMPARE(drive.steering.name, QStringLiteral("Steering"));
        QCOMPARE(drive.throttle.name, QStringLiteral("Throttle"));
        QCOMPARE(drive.brake.name, QStringLiteral("Brake"));
        QCOMPARE(drive.clutch.name, QStringLiteral("Clutch"));
        // Apart from the name, the drive axes are plain defaults.
        AxisConfig steering = drive.steering;
        steering.name.clear();
        QCOMPARE(steering, AxisConfig {});
        QVERIFY(AxisConfig {}.name.isEmpty());
        QCOMPARE(drive.escMode, int(EscMode::Standard));
        QCOMPARE(drive.gearThrottleLimitPercent, (std::array<int, 7> {100, 100, 100, 100, 100, 100, 100}));
    }

    void helicopterDefaults()
    {
        const HelicopterConfig h;
        QCOMPARE(h.joystickXAxis, 0);
        QCOMPARE(h.joystickYAxis, 4);
        QCOMPARE(h.throttleAxis, 5);
        QCOMPARE(h.pedalsAxis, 3);
        QCOMPARE(h.pedalsAxis2, -1);
        QCOMPARE(h.rollChannel, 0);
        QCOMPARE(h.pitchChannel, 1);
        QCOMPARE(h.throttleChannel, 2);
        QCOMPARE(h.rudderChannel, 3);
        QCOMPARE(h.motorChannel, 5);
        QVERIFY(!h.arm.enabled);
        QCOMPARE(h.arm.channel, 4);
        QCOMPARE(h.rollConfig.name, QStringLiteral("Roll"));
        QCOMPARE(h.rudderConfig.name, QStringLiteral("Rudder"));
        QCOMPARE(h.pitchCurve.points, (std::array<float, 5> {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
    }

    void deviceDefaults()
    {
        const DeviceConfig d;
        QCOMPARE(d.axisMapping.map, (std::array<int, 4> {0, 1, 2, 3}));
        QCOMPARE(d.axisMapping.inverted, (std::array<bool, 4> {}));
        QCOMPARE(d.shifterMapping.buttonIndex, (std::array<int, 9> {-1, 7, 0, 1, 2, 3, 4, 5, 6}));
        QVERIFY(!d.hasIdentity());
    }

    void identity_data()
    {
        QTest::addColumn<DeviceConfig>("device");
        QTest::addColumn<bool>("identity");
        DeviceConfig d;
        d.productName = QStringLiteral("Wheel");
        QTest::newRow("product name") << d << true;
        d = {};
        d.instanceGuid = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
        QTest::newRow("guid") << d << true;
        d = {};
        d.uniqId = QStringLiteral("u");
        QTest::newRow("uniq id") << d << true;
        d = {};
        d.vendorId = 0x046d;
        QTest::newRow("vendor id") << d << true;
        d = {};
        d.devicePath = QStringLiteral("/dev/input/event3");
        QTest::newRow("path only") << d << false;
        d = {};
        d.productId = 0xc24f;
        QTest::newRow("product id only") << d << false;
    }

    void identity()
    {
        QFETCH(DeviceConfig, device);
        QFETCH(bool, identity);
        QCOMPARE(device.hasIdentity(), identity);
    }

    // The mapping engine's tables travel with copies, and a copy is its own.
    void mappingTablesCopied()
    {
        ButtonMappings a;
        a.mappings.append(ButtonMapping {});
        a.rampValues.insert(4, 1500.0);
        a.toggleStates.insert(5, true);
        a.switchValues.insert(6, 172);
        a.previousPressed.insert(161, true);

        ButtonMappings b = a;
        QCOMPARE(b, a);
        b.rampValues[4] = 0.0;
        b.previousPressed.clear();
        QCOMPARE(a.rampValues.value(4), 1500.0);
        QVERIFY(a.previousPressed.value(161));
    }

    // One entry per LED: a second colour replaces the first in place, an LED
    // beyond the count is still kept.
    void ledColorPerIndex()
    {
        LedSettings s;
        s.ledCount = 4;
        s.setLedColor(2, RgbColor {255, 0, 0});
        s.setLedColor(9, RgbColor {0, 0, 255});
        s.setLedColor(2, RgbColor {255, 255, 255});
        const QList<LedColorEntry> expected = {{2, RgbColor {255, 255, 255}}, {9, RgbColor {0, 0, 255}}};
        QCOMPARE(s.ledColors, expected);
    }

    void receiverGeneration_data()
    {
        QTest::addColumn<bool>("imu");
        QTest::addColumn<bool>("gps");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("v4");
        QTest::newRow("never learnt") << false << false << QString() << false;
        QTest::newRow("older firmware") << false << false << QStringLiteral("1.8.0") << false;
        QTest::newRow("major 4 without a dot") << false << false << QStringLiteral("4") << true;
        QTest::newRow("major 4") << false << false << QStringLiteral("4.2.9") << true;
        QTest::newRow("major 10") << false << false << QStringLiteral("10.0") << true;
        QTest::newRow("not a number") << false << false << QStringLiteral("v4.3") << false;
        QTest::newRow("imu seen") << true << false << QString() << true;
        QTest::newRow("gps seen") << false << true << QStringLiteral("1.8.0") << true;
    }

    void receiverGeneration()
    {
        QFETCH(bool, imu);
        QFETCH(bool, gps);
        QFETCH(QString, firmware);
        ReceiverCaps caps;
        caps.imu = imu;
        caps.gps = gps;
        caps.firmware = firmware;
        QTEST(caps.isV4(), "v4");
    }

    void factories()
    {
        const Profile p = Profile::create(QStringLiteral("Crawler"));
        QCOMPARE(p.name, QStringLiteral("Crawler"));
        QCOMPARE(p.id.size(), 36);
        QVERIFY(!QUuid::fromString(p.id).isNull());
        QVERIFY(p.createdAt.isValid());
        QCOMPARE(p.modifiedAt, p.createdAt);
        QCOMPARE(p.vehicleType, QStringLiteral("rc_car"));
        QVERIFY(Profile::create(QString()).id != p.id);

        const EscPreset e = EscPreset::create(QStringLiteral("Slow"), 1000, 1500, 500);
        QCOMPARE(e.id.size(), 36);
        QVERIFY(!QUuid::fromString(e.id).isNull());
        QCOMPARE(e.name, QStringLiteral("Slow"));
        QCOMPARE(e.neutral, 1000);
        QCOMPARE(e.fullForward, 1500);
        QCOMPARE(e.fullReverse, 500);
    }
};

VELT_TEST_MAIN(TestProfileRecords)
#include "tst_profilerecords.moc"
