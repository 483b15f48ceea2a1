/*
 * Checks how a Profile is written to JSON and what comes back when JSON is read. Data takes three
 * ways through the tests: default profiles are compared with stored files, fully populated ones go
 * out and back in, and hand-written or deliberately incomplete input is read and handed to a check
 * function. Those checks and the changes made before writing are lambdas held in table columns, so
 * one short slot serves many rows. The defaults expected here are part of the file format, because
 * a value that is absent or unusable reads as its default: changing one alters what existing files
 * mean.
 */
#include "support/testmain.h"

#include "profiles/escpreset.h"
#include "profiles/profile.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace quorvex;

namespace {

using ProfileCheck = std::function<void(const Profile&)>;
using ProfileChange = std::function<void(Profile&)>;

// Indented output puts each member on a line of its own, and QJsonObject keeps its keys sorted.
// Equal objects therefore give equal text, and a difference can be traced to one line.
QByteArray indented(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// A function that returns a value cannot use QVERIFY, so a literal that does not parse ends the
// whole test program. Carrying on would hand an empty object to fromJson() and let a mistyped row
// pass as a default profile.
Profile read(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test document: %s", qPrintable(error.errorString()));
    return Profile::fromJson(doc.object());
}

// Goes through the text and not just the QJsonObject, so number formatting and parsing take part
// in the result.
Profile writeAndRead(const Profile& p)
{
    return read(indented(p.toJson()));
}

// QFINDTESTDATA returns an empty path when it finds nothing. The open then fails and the program
// stops with the name, before an empty golden text can be compared.
QByteArray testData(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

// Both custom mapping flags are set because the mappings are expected to be dropped without them.
// The map differs from the defaults 1, 2, 3 in its last three places, and the product name goes
// into path and serial, so mixed-up devices show in a comparison.
DeviceConfig device(const QString& product)
{
    DeviceConfig d;
    d.productName = product;
    d.instanceGuid = QStringLiteral("{6f1d2b61-d5a0-11cf-bfc7-444553540000}");
    d.devicePath = QStringLiteral("/dev/input/by-id/") + product;
    d.uniqId = product + QStringLiteral("-serial");
    d.vendorId = 0x346e;
    d.productId = 0x0006;
    d.hasCustomAxisMapping = true;
    d.axisMapping.map = {4, -1, 6, 7};
    d.axisMapping.inverted = {true, false, true, true};
    d.axisMapping.presetName = QStringLiteral("Generic");
    d.axisMapping.combinedPedals = true;
    d.axisMapping.combinedPedalsCenter = -0.35f;
    d.hasCustomShifterMapping = true;
    d.shifterMapping.buttonIndex = {12, 11, 10, 9, 8, 7, 6, 5, 4};
    return d;
}

// base shifts two of the values, so axes built with different bases differ in more than their
// name. For the throttle, 0.01 gives 0.06 and 0.03 where the steering has 0.05 and 0.02. A writer
// or reader that swaps two axes then fails the round trip.
AxisConfig axis(const QString& name, float base)
{
    return AxisConfig {name, true, 0.1f, 0.05f + base, 0.9f, 2, 1.7f, 0.3f, -0.8f, 0.95f, 0.02f + base, true};
}

// Local time in whole seconds, since milliseconds would not survive being stored and the round
// trip compares for equality.
QDateTime at(int day, int h, int m, int s)
{
    return QDateTime(QDate(2024, 3, day), QTime(h, m, s));
}

// Every stored field away from its default.
Profile populatedCar()
{
    // A field that the writer or the reader forgets comes back as its default, and the comparison
    // in roundTrip() can notice that just for fields set to something else here. A new stored
    // field therefore needs a value in this function as well.
    Profile p;
    p.id = QStringLiteral("0c9f5a4e-8d1b-4f7a-9c2e-3b5d6e7f8a90");
    p.name = QStringLiteral("Trophy Truck");
    p.createdAt = at(2, 9, 15, 0);
    p.modifiedAt = at(30, 22, 1, 59);

    AxisSettings& a = p.axisSettings;
    a.steering = axis(QStringLiteral("Steering"), 0.0f);
    a.throttle = axis(QStringLiteral("Throttle"), 0.01f);
    a.brake = axis(QStringLiteral("Brake"), 0.02f);
    a.clutch = axis(QStringLiteral("Clutch"), 0.03f);
    a.escMode = EscMode::Custom;
    a.escPresetId = QStringLiteral("5e2b1c3d-0000-4000-8000-000000000001");
    a.escNeutral = 1000;
    a.escFullForward = 1700;
    a.escFullReverse = 300;
    a.steeringLeft = 100;
    a.steeringCenter = 1010;
    a.steeringRight = 1900;
    a.smoothDeceleration = true;
    a.decelRate = 55;
    a.pitLimiterEnabled = true;
    a.pitLimiterValue = 1100;
    a.gearThrottleLimitEnabled = true;
    a.gearThrottleLimitPercent = {10, 20, 30, 40, 50, 60, 70};
    a.reverseEnabled = true;
    a.reverseButtonIndex = 130;
    a.reverseMaxPercent = 40;
    a.softStartEnabled = false;
    a.softStartDurationSec = 12;
    a.softStartFloorPercent = 25;
    a.stuckThrottleDetectionEnabled = false;
    a.throttleSpikeRejectionEnabled = false;

    // The values go in by position, so a field inserted into the middle of ButtonMapping shifts
    // those after it, here and in the other brace lists of these tests.
    ButtonMapping horn {
        QStringLiteral("Horn"), 4, {165, 300}, 5, ButtonMappingMode::Press, 1811, 1024, 0, 2047, 172, true};
    ButtonMapping winch {QStringLiteral("Winch"), 145, {}, 9, ButtonMappingMode::HoldToRaise, 2047, 512, 200,
        1800, 992, false};
    // The third mapping is a default one, so a list that mixes filled and untouched entries is
    // covered too.
    p.buttonMappings.mappings = {horn, winch, ButtonMapping {}};

    // The port name has to be set: without it the writer leaves out the bridge, and the baud rate
    // below would come back as 115200.
    p.deviceConnections.portName = QStringLiteral("/dev/ttyACM0");
    p.deviceConnections.baudRate = 921600;
    p.deviceConnections.wheelBase = device(QStringLiteral("Wheel Base"));
    p.deviceConnections.pedals = device(QStringLiteral("Pedals"));
    p.deviceConnections.shifter = device(QStringLiteral("Shifter"));

    LedSettings& l = p.ledSettings;
    l.ledCount = 24;
    l.brightness = 40;
    l.activePercentage = 75;
    l.powerOn = false;
    l.powerButtonIndex = 9;
    l.mode = LedMode::Range;
    l.globalColor = {255, 128, 1};
    l.selectedLedIndex = 3;
    l.ledColors = {{3, {1, 2, 3}}, {7, {250, 0, 9}}};
    l.selectedZoneIndex = 1;
    l.rangeZones = {{0, 30, {9, 8, 7}}, {30, 100, {0, 0, 255}}};

    p.autoStartEnabled = true;
    p.telemetryDashboard = {QStringLiteral("GLon"), QStringLiteral("RQly"), QStringLiteral("Bat%")};
    // The second entry has an empty last field, which has to come back empty while the entry
    // itself stays in the list.
    p.telemetrySensors = {{QStringLiteral("GLon"), QStringLiteral("Longitudinal G"), QStringLiteral("Accel")},
        {QStringLiteral("RQly"), QStringLiteral("Link quality"), QString()}};
    p.telemetryDiscover = false;
    // The rates 10 and 25 have to be ones the reader accepts. A rate off its list is replaced by a
    // default, and the round trip would then fail for a reason that has nothing to do with
    // writing.
    p.receiverSettings = {true, false, 10, false, false, false, 25, true, true};
    p.receiverCaps = {true, true, QStringLiteral("4.3.1"), 1};
    return p;
}

Profile populatedHelicopter()
{
    // Starting from the car keeps the shared sections populated. The vehicle type has to change as
    // well, because the writer drops the helicopter section for other types and every value set
    // below would be lost.
    Profile p = populatedCar();
    p.id = QStringLiteral("7d4e1f2a-3b5c-4d6e-8f90-a1b2c3d4e5f6");
    p.name = QStringLiteral("Blade 230");
    p.vehicleType = QStringLiteral("rc_helicopter");
    HelicopterConfig& h = p.helicopterConfig;
    h.joystickDevice = device(QStringLiteral("Stick"));
    h.joystickXAxis = 1;
    h.joystickYAxis = 2;
    h.throttleDevice = device(QStringLiteral("Throttle"));
    h.throttleAxis = 7;
    h.pedalsDevice = device(QStringLiteral("Rudder"));
    h.pedalsAxis = 6;
    h.pedalsAxis2 = 5;
    h.pedalsDifferential = true;
    h.rollConfig = axis(QStringLiteral("Roll axis"), 0.04f);
    // The empty name is deliberate input: a calibration without a pitch object reads as "Pitch",
    // so a stored empty name must stay distinct from an absent object.
    h.pitchConfig = axis(QString(), 0.05f);
    h.throttleConfig = axis(QStringLiteral("Collective"), 0.06f);
    h.rudderConfig = axis(QStringLiteral("Yaw"), 0.07f);
    // The four channels run 3, 2, 1, 0, so two of them exchanged on the way would show.
    h.rollChannel = 3;
    h.pitchChannel = 2;
    h.throttleChannel = 1;
    h.rudderChannel = 0;
    h.armAtIdle = false;
    h.softStart = true;
    h.softStartSec = 8;
    h.arm = {true, 7, 1900, 1100};
    h.dualRates = {false, 50, 70, 90, HeliRateMode::ThreeD};
    h.pitchCurve = {true, {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}};
    h.throttleCurve = {true, {0.0f, 0.4f, 0.6f, 0.8f, 0.85f}};
    h.motorChannel = 6;
    h.invertPitch = true;
    h.invertRoll = true;
    h.invertYaw = true;
    return p;
}

} // namespace

class TestProfileDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The documents of a default car and a default helicopter profile, key by
    // key as stored files hold them.
    void defaultDocument_data()
    {
        QTest::addColumn<QString>("vehicleType");
        QTest::addColumn<QString>("file");
        QTest::newRow("car") << QStringLiteral("rc_car") << QStringLiteral("default-car.json");
        QTest::newRow("helicopter") << QStringLiteral("rc_helicopter")
                                    << QStringLiteral("default-helicopter.json");
    }

    void defaultDocument()
    {
        QFETCH(QString, vehicleType);
        QFETCH(QString, file);
        Profile p;
        p.vehicleType = vehicleType;
        const QByteArray golden = testData(file);
        // Split into lines, a mismatch is reported with the index of the first line that differs.
        // The comparison is exact, so the stored file needs the same indentation, the same line
        // ends and the final line break that QJsonDocument writes.
        QCOMPARE(QString::fromUtf8(indented(p.toJson())).split(QLatin1Char('\n')),
            QString::fromUtf8(golden).split(QLatin1Char('\n')));
        // The other direction: the stored file has to read as a default profile of that vehicle
        // type, with no id, name or times filled in along the way.
        QCOMPARE(read(golden), p);
    }

    void roundTrip_data()
    {
        QTest::addColumn<Profile>("profile");
        QTest::newRow("car") << populatedCar();
        QTest::newRow("helicopter") << populatedHelicopter();
    }

    void roundTrip()
    {
        QFETCH(Profile, profile);
        const QByteArray text = indented(profile.toJson());
        const Profile back = read(text);
        QCOMPARE(back, profile);
        // Writing the copy again compares bytes, independently of the equality operator used
        // above. A field which that operator left out would still show here if it had changed on
        // the way.
        QCOMPARE(indented(back.toJson()), text);

        // Floats are stored as the double of the single-precision value.
        const QJsonObject steering =
            profile.toJson()[QLatin1String("axisSettings")][QLatin1String("Steering")].toObject();
        // 0.1f widened to double is 0.10000000149011612. It differs from 0.1 by about 1.5 parts in
        // 100 million, far more than the tolerance QCOMPARE allows for doubles, so a writer that
        // stored a rounded 0.1 would fail.
        QCOMPARE(steering[QLatin1String("deadzone")].toDouble(), 0.10000000149011612);
    }

    // What a damaged, hand-edited or older file reads as.
    void lenientReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ProfileCheck>("check");

        // The lambda is wrapped in ProfileCheck because the stream operator takes the type of its
        // argument as it is: a bare lambda would not match the type of the column.
        QTest::newRow("empty document")
            << QByteArray("{}") << ProfileCheck([](const Profile& p) { QCOMPARE(p, Profile {}); });
        // A section of the wrong JSON type counts as absent, whether it is a number, a text, an
        // empty list or null. A version of 7 is no reason to refuse the document either.
        QTest::newRow("sections of the wrong type")
            << QByteArray(R"({"axisSettings": 5, "buttonMappings": {"a": 1}, "deviceConnections": "x",
                             "ledSettings": [], "receiverSettings": true, "receiverCaps": null,
                             "helicopterConfig": 3, "telemetrySensors": {}, "version": 7})")
            << ProfileCheck([](const Profile& p) { QCOMPARE(p, Profile {}); });
        QTest::newRow("top level values")
            << QByteArray(R"({"id": 5, "name": "Buggy", "vehicleType": 7, "createdAt": "2024-05-01T10:20:30",
                             "modifiedAt": "yesterday", "autoStartEnabled": 1, "telemetryDiscover": "false"})")
            << ProfileCheck([](const Profile& p) {
                   QVERIFY(p.id.isEmpty());
                   QCOMPARE(p.name, QStringLiteral("Buggy"));
                   QCOMPARE(p.vehicleType, QStringLiteral("rc_car"));
                   QCOMPARE(p.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
                   // A text that is no date gives an invalid QDateTime and does not disturb the
                   // other values, such as the creation time read just before.
                   QVERIFY(!p.modifiedAt.isValid());
                   // Neither 1 nor the text "false" is a JSON boolean, so the two flags keep their
                   // defaults, which are false for the first and true for the second.
                   QVERIFY(!p.autoStartEnabled);
                   QVERIFY(p.telemetryDiscover);
               });
        // The text is kept without folding its case. That matters when writing, since a type that
        // is not exactly rc_helicopter loses its helicopter section, as a row of
        // writerOmissions_data() shows.
        QTest::newRow("other vehicle type kept")
            << QByteArray(R"({"vehicleType": "RC_Helicopter"})") << ProfileCheck([](const Profile& p) {
                   QCOMPARE(p.vehicleType, QStringLiteral("RC_Helicopter"));
               });

        // Drive section
        QTest::newRow("escMode 1 reads as standard")
            << QByteArray(R"({"axisSettings": {"escMode": 1}})")
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.axisSettings.escMode, 0); });
        QTest::newRow("escMode 2 stays")
            << QByteArray(R"({"axisSettings": {"escMode": 2}})")
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.axisSettings.escMode, 2); });
        QTest::newRow("end points not limited") << QByteArray(
            R"({"axisSettings": {"escNeutral": 5000, "escFullForward": "1811", "steeringCenter": 1.5}})")
                                                << ProfileCheck([](const Profile& p) {
                                                       QCOMPARE(p.axisSettings.escNeutral, 5000);
                                                       QCOMPARE(p.axisSettings.escFullForward, 1811);
                                                       // 1.5 is no integer, so the default 1024 stands.
                                                       // Rounding or cutting would have given 1 or 2.
                                                       QCOMPARE(p.axisSettings.steeringCenter, 1024);
                                                   });
        QTest::newRow("three gear limits")
            << QByteArray(R"({"axisSettings": {"gearThrottleLimitPercent": [50, 60, 70]}})")
            << ProfileCheck([](const Profile& p) {
                   // Places the file does not give are filled with the default 100, so a shorter
                   // list is valid input.
                   QCOMPARE(p.axisSettings.gearThrottleLimitPercent,
                       (std::array<int, 7> {50, 60, 70, 100, 100, 100, 100}));
               });
        QTest::newRow("nine gear limits")
            << QByteArray(R"({"axisSettings": {"gearThrottleLimitPercent": [1, 2, 3, 4, 5, 6, 7, 8, 9]}})")
            << ProfileCheck([](const Profile& p) {
                   // The array holds seven values, and the eighth and ninth are dropped without
                   // spoiling the first seven.
                   QCOMPARE(
                       p.axisSettings.gearThrottleLimitPercent, (std::array<int, 7> {1, 2, 3, 4, 5, 6, 7}));
               });
        QTest::newRow("bad gear limits")
            << QByteArray(R"({"axisSettings": {"gearThrottleLimitPercent": ["x", 40.5, 30]}})")
            << ProfileCheck([](const Profile& p) {
                   // A bad entry costs its own place and no other. "x" and 40.5 become 100, while
                   // 30 stays third and does not move up.
                   QCOMPARE(p.axisSettings.gearThrottleLimitPercent,
                       (std::array<int, 7> {100, 100, 30, 100, 100, 100, 100}));
               });
        QTest::newRow("axes keyed by name")
            << QByteArray(
                   R"({"axisSettings": {"Steering": {"name": "Wheel", "deadzone": 0.25, "curve": 3}}})")
            << ProfileCheck([](const Profile& p) {
                   // The key decides the name here, so "Wheel" is ignored. Helicopter calibration
                   // works the other way round and takes the name from inside the object.
                   QCOMPARE(p.axisSettings.steering.name, QStringLiteral("Steering"));
                   QCOMPARE(p.axisSettings.steering.deadzone, 0.25f);
                   QCOMPARE(p.axisSettings.steering.curve, 3);
                   QCOMPARE(p.axisSettings.clutch, AxisSettings {}.clutch);
               });

        // Button mappings
        QTest::newRow("mapping integers")
            << QByteArray(R"({"buttonMappings": [{"channel": 3.0, "buttonIndex": 161, "mode": 2.5},
                             {"channel": 3.5, "buttonIndex": 2147483648}, {"channel": "3"}, {"channel": null},
                             {"channel": 99}]})")
            << ProfileCheck([](const Profile& p) {
                   const QList<ButtonMapping>& m = p.buttonMappings.mappings;
                   QCOMPARE(m.size(), 5);
                   QCOMPARE(m[0].buttonIndex, 161);
                   QCOMPARE(m[0].mode, 0);
                   // 2147483648 is one more than the largest int. It has to count as unusable and
                   // leave the default -1, where a wrap-around would give the smallest negative
                   // int.
                   QCOMPARE(m[1].buttonIndex, -1);
                   // Covers 3.0, 3.5, the text "3" and null. An unusable channel ends as channel 3
                   // and does not remove the mapping.
                   for (int i = 0; i < 4; ++i)
                       QCOMPARE(m[i].channel, 3);
                   QCOMPARE(m[4].channel, 99);
               });
        QTest::newRow("mapping that is not an object") << QByteArray(
            R"({"buttonMappings": [5, "horn"]})") << ProfileCheck([](const Profile& p) {
            // Entries that are not objects become default mappings, so the list keeps its length
            // and later entries keep their positions. Telemetry sensors differ: there an unusable
            // entry is skipped.
            QCOMPARE(p.buttonMappings.mappings, (QList<ButtonMapping> {ButtonMapping {}, ButtonMapping {}}));
        });
        QTest::newRow("extra inputs that are not codes")
            << QByteArray(R"({"buttonMappings": [{"buttonIndex": 2,
                             "extraButtons": [5, "7", 2.5, null, true, 1e10, {}, 0, 321]}]})")
            << ProfileCheck([](const Profile& p) {
                   // Unusable inputs are dropped, not replaced by a default as in the fixed-size
                   // arrays. Of the nine entries 5, 0 and 321 remain, in their order; 1e10 is a
                   // whole number but does not fit an int.
                   QCOMPARE(p.buttonMappings.mappings.value(0).extraButtons, (QList<int> {5, 0, 321}));
               });

        // Devices
        QTest::newRow("usb ids keep their low 16 bits")
            << QByteArray(R"({"deviceConnections": {"wheelBase": {"vendorId": 70000, "productId": -1}}})")
            << ProfileCheck([](const Profile& p) {
                   // 70000 - 65536 = 4464, and -1 becomes 65535. The ids wrap where other integers
                   // out of range fall back to a default.
                   QCOMPARE(p.deviceConnections.wheelBase.vendorId, quint16(4464));
                   QCOMPARE(p.deviceConnections.wheelBase.productId, quint16(65535));
               });
        // hasCustomAxisMapping is the number 1 and so does not count as true, and the shifter flag
        // is absent. Both mappings are then ignored although their data is well formed.
        QTest::newRow("mappings ignored without their flags")
            << QByteArray(
                   R"({"deviceConnections": {"wheelBase": {"productName": "W", "hasCustomAxisMapping": 1,
                             "axisMapping": {"map": [3, 2, 1, 0]}, "shifterMapping": {"buttonIndex": [1, 2]}}}})")
            << ProfileCheck([](const Profile& p) {
                   const DeviceConfig& d = p.deviceConnections.wheelBase;
                   QCOMPARE(d.productName, QStringLiteral("W"));
                   QCOMPARE(d.axisMapping, AxisMapping {});
                   QCOMPARE(d.shifterMapping, ShifterMapping {});
               });
        QTest::newRow("custom mappings partly given")
            << QByteArray(R"({"deviceConnections": {"shifter": {"hasCustomAxisMapping": true,
                             "axisMapping": {"map": [3, "x"], "inverted": [true, 1]},
                             "hasCustomShifterMapping": true, "shifterMapping": {"buttonIndex": [5, 6.5]}}}})")
            << ProfileCheck([](const Profile& p) {
                   const DeviceConfig& d = p.deviceConnections.shifter;
                   // Defaults fill in place by place: "x" gives 1 and the two absent entries give
                   // 2 and 3. In the inverted list the number 1 is no boolean and reads as false.
                   QCOMPARE(d.axisMapping.map, (std::array<int, 4> {3, 1, 2, 3}));
                   QCOMPARE(d.axisMapping.inverted, (std::array<bool, 4> {true, false, false, false}));
                   // 6.5 is no integer, so the second place takes its default 7. The seven places
                   // after it are absent and take 0 to 6.
                   QCOMPARE(d.shifterMapping.buttonIndex, (std::array<int, 9> {5, 7, 0, 1, 2, 3, 4, 5, 6}));
               });
        QTest::newRow("bridge without baud rate")
            << QByteArray(R"({"deviceConnections": {"bridge": {"portName": "COM3", "baudRate": "fast"}}})")
            << ProfileCheck([](const Profile& p) {
                   // The port is kept although the rate beside it is unusable: each value falls
                   // back for itself, and the rate becomes 115200.
                   QCOMPARE(p.deviceConnections.portName, QStringLiteral("COM3"));
                   QCOMPARE(p.deviceConnections.baudRate, 115200);
               });

        // Helicopter section
        QTest::newRow("helicopter without inputs")
            << QByteArray(R"({"vehicleType": "rc_helicopter", "helicopterConfig": {}})")
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.helicopterConfig, HelicopterConfig {}); });
        QTest::newRow("helicopter input groups present")
            << QByteArray(R"({"helicopterConfig": {"inputs": {"joystick": {}, "throttle": {}}}})")
            << ProfileCheck([](const Profile& p) {
                   const HelicopterConfig& h = p.helicopterConfig;
                   // Empty groups and the absent pedals group give the same axis numbers, 0 to 3,
                   // as if no inputs had been stored.
                   QCOMPARE(h.joystickXAxis, 0);
                   QCOMPARE(h.joystickYAxis, 1);
                   QCOMPARE(h.throttleAxis, 2);
                   QCOMPARE(h.pedalsAxis, 3);
               });
        QTest::newRow("helicopter calibration named by its object")
            << QByteArray(
                   R"({"helicopterConfig": {"calibration": {"roll": {}, "rudder": {"name": "Tail"}}}})")
            << ProfileCheck([](const Profile& p) {
                   // An object that is present but empty reads as a plain AxisConfig, while the
                   // absent pitch object keeps the name "Pitch". Presence alone makes a difference
                   // here, so the reader must not treat the two cases as one.
                   QCOMPARE(p.helicopterConfig.rollConfig, AxisConfig {});
                   QCOMPARE(p.helicopterConfig.rudderConfig.name, QStringLiteral("Tail"));
                   QCOMPARE(p.helicopterConfig.pitchConfig.name, QStringLiteral("Pitch"));
               });
        QTest::newRow("curve points partly given")
            << QByteArray(R"({"helicopterConfig": {"fly": {"pitchCurve": {"points": [0, 0.1]},
                             "throttleCurve": {"enabled": true, "points": ["a", 0.3]}}}})")
            << ProfileCheck([](const Profile& p) {
                   // The first two points come from the file and the others keep 0.5, 0.75 and
                   // 1.0. In the second curve "a" leaves 0.0 in the first place, and 0.3 still
                   // lands in the second.
                   QCOMPARE(
                       p.helicopterConfig.pitchCurve, (HeliCurve {false, {0.0f, 0.1f, 0.5f, 0.75f, 1.0f}}));
                   QCOMPARE(
                       p.helicopterConfig.throttleCurve, (HeliCurve {true, {0.0f, 0.3f, 0.5f, 0.75f, 1.0f}}));
               });
        QTest::newRow("arm and rates partly given") << QByteArray(
            R"({"helicopterConfig": {"fly": {"arm": {"enabled": true}, "dualRates": {"sportPct": 75}}}})")
                                                    << ProfileCheck([](const Profile& p) {
                                                           QCOMPARE(p.helicopterConfig.arm,
                                                               (HeliArmSwitch {true, 4, 2012, 988}));
                                                           QCOMPARE(p.helicopterConfig.dualRates,
                                                               (HeliDualRates {true, 60, 75, 100, 0}));
                                                       });

        // LED strip
        QTest::newRow("LED mode texts are exact")
            << QByteArray(R"({"ledSettings": {"mode": "Range"}})")
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.ledSettings.mode, 0); });
        // Mode texts are matched exactly: per_led gives 1, whereas the capitalised "Range" of the
        // row above ends as mode 0.
        QTest::newRow("LED per-LED mode")
            << QByteArray(R"({"ledSettings": {"mode": "per_led"}})")
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.ledSettings.mode, 1); });
        QTest::newRow("LED entries")
            << QByteArray(R"({"ledSettings": {"ledColors": [{"index": 3}, {"index": 3, "color": {"b": 9}}, 4],
                             "rangeZones": [{}], "globalColor": {"r": 256, "g": -1}}})")
            << ProfileCheck([](const Profile& p) {
                   const LedSettings& l = p.ledSettings;
                   // Colours fall back component by component: giving just b as 9 makes {0, 255,
                   // 9}. The entry 4 is no object and becomes index 0 with the default colour.
                   // Index 3 appears twice and both entries stay, so the list is not merged by
                   // index.
                   QCOMPARE(l.ledColors,
                       (QList<LedColorEntry> {{3, {0, 255, 0}}, {3, {0, 255, 9}}, {0, {0, 255, 0}}}));
                   QCOMPARE(l.rangeZones, (QList<LedZone> {{0, 100, {0, 255, 0}}}));
                   // 256 and -1 lie outside 0 to 255 and give way to the defaults 0 and 255.
                   // Limiting them to the range would have given {255, 0, 0}.
                   QCOMPARE(l.globalColor, (RgbColor {0, 255, 0}));
               });

        // Receiver
        QTest::newRow("receiver rates off the list")
            << QByteArray(R"({"receiverSettings": {"gpsRateHz": 3, "motionRateHz": 15}})")
            << ProfileCheck([](const Profile& p) {
                   QCOMPARE(p.receiverSettings.gpsRateHz, 0);
                   // 15 gives 20, and so does -5 further down, so an unlisted rate goes to a fixed
                   // default and not to the nearest listed one.
                   QCOMPARE(p.receiverSettings.motionRateHz, 20);
               });
        QTest::newRow("receiver rates on the list")
            << QByteArray(R"({"receiverSettings": {"gpsRateHz": 10, "motionRateHz": 5}})")
            << ProfileCheck([](const Profile& p) {
                   QCOMPARE(p.receiverSettings.gpsRateHz, 10);
                   QCOMPARE(p.receiverSettings.motionRateHz, 5);
               });
        QTest::newRow("receiver negative rate")
            << QByteArray(R"({"receiverSettings": {"motionRateHz": -5}})")
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.receiverSettings.motionRateHz, 20); });

        // Telemetry
        QTest::newRow("old dashboard ids renamed")
            << QByteArray(R"({"telemetryDashboard": ["LonG", "Ptch", 5, "latg", "VrtG", "LatG"],
                             "telemetrySensors": [{"id": "LonG", "label": "Long G"}]})")
            << ProfileCheck([](const Profile& p) {
                   // Three old ids are replaced, LonG, VrtG and LatG. The match is exact, so latg
                   // stays. The number 5 becomes an empty text, which keeps the entries after it
                   // in their places on the dashboard.
                   QCOMPARE(p.telemetryDashboard,
                       (QStringList {QStringLiteral("GLon"), QStringLiteral("Ptch"), QString(),
                           QStringLiteral("latg"), QStringLiteral("GVrt"), QStringLiteral("GLat")}));
                   // The renaming covers the dashboard alone: the same old id in the sensor list
                   // is read as it stands.
                   QCOMPARE(p.telemetrySensors.value(0).id, QStringLiteral("LonG"));
               });
        QTest::newRow("sensors without an id skipped")
            << QByteArray(R"({"telemetrySensors": [{"id": ""}, 7, {"id": "RQly"}, {"id": 5, "label": "x"}]})")
            << ProfileCheck([](const Profile& p) {
                   // An empty id, an entry that is no object and a numeric id are skipped. An
                   // entry with nothing but an id stays, with empty texts for the rest.
                   QCOMPARE(p.telemetrySensors,
                       (QList<TelemetrySensorEntry> {{QStringLiteral("RQly"), QString(), QString()}}));
               });
    }

    void lenientReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(ProfileCheck, check);
        // A QCOMPARE that fails inside the check returns from the lambda and not from this slot,
        // so steps added after this call would still run.
        check(read(json));
    }

    // What the writer leaves out, so a stored file reads back without it.
    void writerOmissions_data()
    {
        QTest::addColumn<ProfileChange>("change");
        QTest::addColumn<ProfileCheck>("check");

        // The change is made to a default profile, whose type is rc_car. Channel 7 is therefore
        // never written and the section reads as its defaults.
        QTest::newRow("a car drops the helicopter section")
            << ProfileChange([](Profile& p) { p.helicopterConfig.rollChannel = 7; })
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.helicopterConfig, HelicopterConfig {}); });
        // RC_Helicopter is not rc_helicopter, so the section is left out and the motor channel 9
        // comes back as the default 5.
        QTest::newRow("vehicle type compared exactly") << ProfileChange([](Profile& p) {
            p.vehicleType = QStringLiteral("RC_Helicopter");
            p.helicopterConfig.motorChannel = 9;
        }) << ProfileCheck([](const Profile& p) { QCOMPARE(p.helicopterConfig.motorChannel, 5); });
        // 9600 is lost because the bridge is written together with a port name or not at all.
        QTest::newRow("no bridge without a port")
            << ProfileChange([](Profile& p) { p.deviceConnections.baudRate = 9600; })
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.deviceConnections.baudRate, 115200); });
        // A device path, a product id or a mapping flag alone does not make a device worth
        // storing, so the whole of each device comes back as its default. The next row shows that
        // a product name is enough.
        QTest::newRow("devices without an identity") << ProfileChange([](Profile& p) {
            p.deviceConnections.wheelBase.devicePath = QStringLiteral("/dev/input/event4");
            p.deviceConnections.pedals.productId = 0x1234;
            p.deviceConnections.shifter.hasCustomShifterMapping = true;
        }) << ProfileCheck([](const Profile& p) { QCOMPARE(p.deviceConnections, DeviceConnections {}); });
        // The name gets the device written, and the mapping is still left out because
        // hasCustomAxisMapping is false.
        QTest::newRow("mapping without its flag") << ProfileChange([](Profile& p) {
            p.deviceConnections.wheelBase.productName = QStringLiteral("Wheel");
            p.deviceConnections.wheelBase.axisMapping.map = {3, 2, 1, 0};
        }) << ProfileCheck([](const Profile& p) {
            QCOMPARE(p.deviceConnections.wheelBase.axisMapping, AxisMapping {});
        });
        // -5 comes back as -1, so the negative value set in memory does not itself survive.
        QTest::newRow("unreported OSD state")
            << ProfileChange([](Profile& p) { p.receiverCaps.osdOnBoard = -5; })
            << ProfileCheck([](const Profile& p) { QCOMPARE(p.receiverCaps.osdOnBoard, -1); });
        // These maps and counters describe a running sequence or pressed buttons. A profile read
        // back has to begin with them at their defaults, or a stored file would resume a
        // half-finished action.
        QTest::newRow("run-time state is not stored") << ProfileChange([](Profile& p) {
            p.ledSettings.sequenceState = 3;
            p.ledSettings.sequencePending = true;
            p.ledSettings.sequenceIndex = 2;
            p.buttonMappings.rampValues.insert(4, 10.0);
            p.buttonMappings.toggleStates.insert(4, true);
            p.buttonMappings.switchValues.insert(4, 1);
            p.buttonMappings.previousPressed.insert(4, true);
        }) << ProfileCheck([](const Profile& p) {
            QCOMPARE(p.ledSettings, LedSettings {});
            QCOMPARE(p.buttonMappings, ButtonMappings {});
        });
        // The 678 milliseconds are lost, so code that compares a profile in memory with its stored
        // form has to cut the times first.
        QTest::newRow("times keep whole seconds") << ProfileChange([](Profile& p) {
            p.createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 678));
        }) << ProfileCheck([](const Profile& p) {
            QCOMPARE(p.createdAt, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        });
    }

    void writerOmissions()
    {
        QFETCH(ProfileChange, change);
        QFETCH(ProfileCheck, check);
        Profile p;
        change(p);
        // The change works on a fresh default profile, so whatever differs after reading comes
        // from that one change.
        check(writeAndRead(p));
    }

    void escPreset()
    {
        // The text "x" and the two absent end points all give defaults: 992, 1811 and 172.
        const EscPreset partial = EscPreset::fromJson(
            QJsonDocument::fromJson(R"({"id": "a", "name": "b", "neutral": "x"})").object());
        QCOMPARE(partial, (EscPreset {QStringLiteral("a"), QStringLiteral("b"), 992, 1811, 172}));

        const EscPreset full {QStringLiteral("id"), QStringLiteral("Crawler"), 1000, 1600, 400};
        const QJsonObject o = full.toJson();
        // QJsonObject returns its keys sorted, hence the alphabetical order. The exact list also
        // fails when the writer gains or loses a key.
        QCOMPARE(o.keys(),
            (QStringList {QStringLiteral("fullForward"), QStringLiteral("fullReverse"), QStringLiteral("id"),
                QStringLiteral("name"), QStringLiteral("neutral")}));
        QCOMPARE(EscPreset::fromJson(o), full);
    }
};

VELT_TEST_MAIN(TestProfileDocument)
#include "tst_profiledocument.moc"
