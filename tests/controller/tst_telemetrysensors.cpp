/*
 * Tests how a controller turns received telemetry frames into a table of sensor rows, and how that
 * table, the pinned sensors and the discovery switch travel to and from a profile's file. Most
 * tests push frame bytes straight into the controller's receive slot and then compare rows and
 * signal counts; the link loss test sends them through a simulated transmitter and the event loop
 * instead. Where a test fills the active profile in memory, the controller sees that content only
 * after loadTelemetrySensors() or a switch of the active profile. The later tests follow the
 * receiver's force feedback state through starts, stops, motion frames and timeouts.
 */
#include "support/testmain.h"

#include "controller/quorvexcontroller.h"
#include "profiles/profilemanager.h"
#include "support/controllerrig.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

using quorvex::QuorvexController;
using quorvex::ReceiverFfbState;
using quorvex::TelemetryRow;
using quorvex::TelemetrySensorEntry;
using velt::test::ControllerRig;
using velt::test::TransmitterSimulator;

namespace {

// Calls the slot by name through the meta-object system, so it needs no public access to it. The
// controller lives in the test's thread, which makes the call direct: rows and signal counts can
// be checked as soon as this returns. A renamed slot fails here at run time, not when compiling.
void feedTransmitter(QuorvexController& c, const QByteArray& bytes)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "onSerialDataReceived", Q_ARG(QByteArray, bytes)));
}

// Only the link quality varies, so a test can tell which frame a row was filled from:
// linkStatsFrame(42) must show up as "42 %" in RQly. The value is narrowed to eight bits.
QByteArray linkStatsFrame(int linkQuality)
{
    quorvex::LinkStatistics s;
    s.uplinkRssi1 = -70;
    s.uplinkRssi2 = -71;
    s.uplinkLinkQuality = uint8_t(linkQuality);
    s.uplinkSnr = 5;
    s.uplinkTxPower = 4;
    s.downlinkRssi = -66;
    s.downlinkLinkQuality = 99;
    return TransmitterSimulator::linkStatisticsFrame(s);
}

// Keeps the order of the rows, so comparing the result also checks where new sensors were added.
QStringList ids(const QList<TelemetryRow>& rows)
{
    QStringList out;
    for (const TelemetryRow& row : rows)
        out.append(row.id);
    return out;
}

QStringList ids(const QList<TelemetrySensorEntry>& entries)
{
    QStringList out;
    for (const TelemetrySensorEntry& entry : entries)
        out.append(entry.id);
    return out;
}

// In a table row, label holds the user's own name and is empty when none was given; the built-in
// text is in defaultLabel.
QStringList userNames(const QList<TelemetryRow>& rows)
{
    QStringList out;
    for (const TelemetryRow& row : rows)
        out.append(row.label);
    return out;
}

// A stored entry uses other fields than a row: the user's name is in name, while label holds the
// built-in text. Reading label here would compare the wrong text.
QStringList userNames(const QList<TelemetrySensorEntry>& entries)
{
    QStringList out;
    for (const TelemetrySensorEntry& entry : entries)
        out.append(entry.name);
    return out;
}

// The ids one link statistics frame adds, in the order they join the table. Other tests append to
// this list, so the order matters as much as the content.
const QStringList kLinkIds {"1RSS", "2RSS", "RQly", "RSNR", "ANT", "RFMD", "TPWR", "TRSS", "TQly", "TSNR"};

enum class Edit { Remove, Rename, Clear, Pin, Discover };

} // namespace

// Lets Edit be used as a test data column and fetched again by QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace, and before the first use of the type in addColumn.
Q_DECLARE_METATYPE(Edit)

class TestTelemetrySensors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void discoveryAndUpdates()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        QSignalSpy listChanged(&c, &QuorvexController::telemetrySensorListChanged);
        QSignalSpy updated(&c, &QuorvexController::telemetrySensorsUpdated);

        // Taken before the frame is fed, so that the row's time stamp can be bracketed between
        // this moment and the check below without assuming how long the call takes.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        feedTransmitter(c, linkStatsFrame(100));
        QCOMPARE(ids(c.telemetrySensors()), kLinkIds);
        // Ten new rows from one frame are announced by one list signal and one update signal, not
        // by one per row.
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(updated.count(), 1);
        const TelemetryRow quality = c.telemetrySensor("RQly");
        QCOMPARE(quality.defaultLabel, QStringLiteral("RQly · Up link quality"));
        QCOMPARE(quality.value, QStringLiteral("100 %"));
        QVERIFY(quality.updatedMs >= before && quality.updatedMs <= QDateTime::currentMSecsSinceEpoch());

        // Known rows take new values and keep the user's name; nothing is added.
        c.renameTelemetrySensor("RQly", "Link");
        // The rename above is itself a list change, so both spies are emptied to count only what
        // the next frame causes.
        listChanged.clear();
        updated.clear();
        feedTransmitter(c, linkStatsFrame(42));
        QCOMPARE(c.telemetrySensor("RQly").value, QStringLiteral("42 %"));
        QCOMPARE(c.telemetrySensor("RQly").label, QStringLiteral("Link"));
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(updated.count(), 1);

        // New sensors join at the end, in frame order.
        feedTransmitter(c, TransmitterSimulator::attitudeFrame(0, 0, 0));
        QCOMPARE(ids(c.telemetrySensors()), kLinkIds + QStringList({"Ptch", "Roll", "Yaw"}));
        QCOMPARE(listChanged.count(), 1);

        // A frame without rows leaves the table alone.
        updated.clear();
        feedTransmitter(c, TransmitterSimulator::frame(0x21, "ACRO"));
        feedTransmitter(c, TransmitterSimulator::frame(0x02, QByteArray(14, '\x01')));
        // Neither frame may cause even an update signal. The table stays at 13 rows: ten from the
        // link statistics and three from the attitude.
        QCOMPARE(updated.count(), 0);
        QCOMPARE(c.telemetrySensors().size(), kLinkIds.size() + 3);
    }

    void discoveryOff()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        rig.profiles().activeProfile()->telemetrySensors = {{"RQly", "RQly · Up link quality", ""}};
        // The line above only changed the profile in memory; this call makes the controller take
        // the list over.
        c.loadTelemetrySensors();
        QSignalSpy listChanged(&c, &QuorvexController::telemetrySensorListChanged);
        c.setTelemetryDiscoverEnabled(false);
        // Switching discovery counts as a list change, although no row was added or removed.
        QCOMPARE(listChanged.count(), 1);
        QVERIFY(!c.telemetryDiscoverEnabled());
        QVERIFY(!rig.savedProfile().telemetryDiscover);

        QSignalSpy updated(&c, &QuorvexController::telemetrySensorsUpdated);
        feedTransmitter(c, linkStatsFrame(77));
        feedTransmitter(c, TransmitterSimulator::carMotionFrame(1, 0.1, 0.2, 0.3));

        QCOMPARE(ids(c.telemetrySensors()), QStringList {"RQly"});
        QCOMPARE(c.telemetrySensor("RQly").value, QStringLiteral("77 %")); // listed rows go on updating
        // One signal for each of the two frames, even though none of the motion frame's sensors is
        // in the list.
        QCOMPARE(updated.count(), 2);
        QCOMPARE(listChanged.count(), 1);
        // Discovered sensors are saved with a delay. Waiting three times that delay gives a
        // wrongly scheduled save the time to reach the file before the file is checked.
        QTest::qWait(3 * ControllerRig::fastTiming().sensorSaveDelayMs);
        QCOMPARE(ids(rig.savedProfile().telemetrySensors), QStringList {"RQly"});
    }

    // New sensors are saved once, a while after the last of a burst.
    void burstOfNewSensorsSavedOnce()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        // Chosen against the two sleeps of 200 ms below: the last frame arrives about 400 ms after
        // the first, later than a delay of 300 ms counted from the first frame.
        timing.sensorSaveDelayMs = 300;
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        const QString path = rig.profiles().profileFilePath(rig.profiles().activeProfileId());

        // The event loop stands still in between, so the first frame's save
        // would be overdue by the time the last one arrives.
        feedTransmitter(c, linkStatsFrame(90));
        QThread::msleep(200);
        feedTransmitter(c, TransmitterSimulator::gpsFrame(1, 2, 3, 4, 5, 6));
        QThread::msleep(200);
        feedTransmitter(c, TransmitterSimulator::carMotionFrame(1, 0, 0, 0));
        QElapsedTimer sinceLast;
        sinceLast.start();
        // Nothing may be written while the frames arrive. The event loop has not run since the
        // first one, so only a save made directly on arrival could fill the file here.
        QVERIFY(rig.savedProfile().telemetrySensors.isEmpty());

        const QStringList expected =
            kLinkIds + QStringList {"GPS", "GSpd", "Hdg", "GAlt", "Sats", "GLon", "GLat", "GVrt"};
        QTRY_COMPARE_WITH_TIMEOUT(ids(rig.savedProfile().telemetrySensors), expected, 10000);
        // Timers may fire up to 5 % early.
        QVERIFY2(sinceLast.elapsed() >= timing.sensorSaveDelayMs * 95 / 100,
            qPrintable(QString::number(sinceLast.elapsed())));
        // Index 2 is RQly, the third of the link statistics ids. The built-in label is stored
        // along with the id.
        QCOMPARE(rig.savedProfile().telemetrySensors.at(2).label, QStringLiteral("RQly · Up link quality"));

        // An unchanged modification time shows that new values for known sensors do not write the
        // file, even after three save delays.
        const QDateTime written = QFileInfo(path).lastModified();
        feedTransmitter(c, linkStatsFrame(80)); // only updates
        QTest::qWait(3 * timing.sensorSaveDelayMs);
        QCOMPARE(QFileInfo(path).lastModified(), written);
    }

    // The expected columns describe the state after the edit, starting from the three sensors and
    // two pins that edits() sets up. The last two columns count the list signals and the dashboard
    // signals.
    void edits_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<int>("listSignals");
        QTest::addColumn<int>("pinSignals");

        // Must match the list and pins that edits() writes into the profile, since rows that
        // expect no change compare against these values.
        const QStringList keys {"GLon", "GLat", "Sats"};
        const QStringList names {"", "Side", ""};
        const QStringList pinned {"GLat", "Sats"};
        // Removing a sensor drops its pin too, so both signals are expected here, while removing
        // the unpinned GLon leaves the dashboard signal silent.
        QTest::newRow("remove a pinned sensor") << Edit::Remove << "GLat" << QStringList {"GLon", "Sats"}
                                                << QStringList {"", ""} << QStringList {"Sats"} << 1 << 1;
        QTest::newRow("remove an unpinned sensor") << Edit::Remove << "GLon" << QStringList {"GLat", "Sats"}
                                                   << QStringList {"Side", ""} << pinned << 1 << 0;
        QTest::newRow("remove an unknown key") << Edit::Remove << "Zzz" << keys << names << pinned << 0 << 0;
        // GLon is not pinned, yet a rename that takes effect announces the dashboard as well as
        // the list.
        QTest::newRow("rename, trimmed") << Edit::Rename << "  Brake G  " << keys
                                         << QStringList {"Brake G", "Side", ""} << pinned << 1 << 1;
        QTest::newRow("rename to spaces clears a name")
            << Edit::Rename << "@GLat:   " << keys << QStringList {"", "", ""} << pinned << 1 << 1;
        QTest::newRow("rename to spaces without a name")
            << Edit::Rename << "   " << keys << names << pinned << 0 << 0;
        QTest::newRow("rename to the same name")
            << Edit::Rename << "@GLat:Side" << keys << names << pinned << 0 << 0;
        // Clearing differs from removing: the rows go, but GLat and Sats stay pinned, so the
        // dashboard signal is not sent.
        QTest::newRow("clear keeps the pins")
            << Edit::Clear << "" << QStringList() << QStringList() << pinned << 1 << 0;
        // Any sensor the car can send may be pinned, listed yet or not; a key
        // that names none, or one twice, is refused and changes nothing.
        QTest::newRow("pin others") << Edit::Pin << "GLon,GSpd" << keys << names
                                    << QStringList {"GLon", "GSpd"} << 0 << 1;
        QTest::newRow("pin an unknown key") << Edit::Pin << "GLon,Zzz" << keys << names << pinned << 0 << 0;
        QTest::newRow("pin one twice") << Edit::Pin << "GLon,Sats,GLon" << keys << names << pinned << 0 << 0;
        QTest::newRow("pin the same list") << Edit::Pin << "GLat,Sats" << keys << names << pinned << 0 << 0;
        // The order of the pins is part of the value, so the same two sensors swapped count as a
        // change.
        QTest::newRow("pin in another order")
            << Edit::Pin << "Sats,GLat" << keys << names << QStringList {"Sats", "GLat"} << 0 << 1;
        QTest::newRow("discovery off") << Edit::Discover << "off" << keys << names << pinned << 1 << 0;
        QTest::newRow("discovery on as it is") << Edit::Discover << "on" << keys << names << pinned << 0 << 0;
    }

    // Every edit reaches the table, the signals and the profile's file.
    void edits()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, argument);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, names);
        QFETCH(QStringList, pinned);
        QFETCH(int, listSignals);
        QFETCH(int, pinSignals);

        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::Profile* profile = rig.profiles().activeProfile();
        profile->telemetrySensors = {{"GLon", "GLon · Longitudinal G", ""},
            {"GLat", "GLat · Lateral G", "Side"}, {"Sats", "Sats · Satellites", ""}};
        profile->telemetryDashboard = {"GLat", "Sats"};
        // Puts the starting state on disk. Edits that are refused or change nothing are also
        // compared with the saved file, and without this save it would not hold the three sensors.
        QVERIFY(rig.profiles().saveActiveProfile());
        c.loadTelemetrySensors();
        // Both spies are created after loading, because loading announces the list itself and
        // would add to the counts.
        QSignalSpy listChanged(&c, &QuorvexController::telemetrySensorListChanged);
        QSignalSpy pinChanged(&c, &QuorvexController::telemetryDashboardChanged);

        // "@key:name" renames another row than the first.
        QString key = QStringLiteral("GLon");
        QString name = argument;
        // For "@GLat:Side" the key becomes "GLat" and the name "Side". For "@GLat:   " the name is
        // three spaces, which reach the controller untrimmed.
        if (argument.startsWith(QLatin1Char('@'))) {
            key = argument.mid(1).section(QLatin1Char(':'), 0, 0);
            name = argument.section(QLatin1Char(':'), 1);
        }
        switch (edit) {
        case Edit::Remove:
            c.removeTelemetrySensor(argument);
            break;
        case Edit::Rename:
            c.renameTelemetrySensor(key, name);
            break;
        case Edit::Clear:
            c.clearTelemetrySensors();
            break;
        case Edit::Pin:
            c.setTelemetryDashboard(argument.split(QLatin1Char(',')));
            break;
        case Edit::Discover:
            c.setTelemetryDiscoverEnabled(argument == QLatin1String("on"));
            break;
        }

        QCOMPARE(ids(c.telemetrySensors()), keys);
        QCOMPARE(userNames(c.telemetrySensors()), names);
        QCOMPARE(c.telemetryDashboard(), pinned);
        QCOMPARE(listChanged.count(), listSignals);
        QCOMPARE(pinChanged.count(), pinSignals);
        // Discovery starts out on, and "off" is the only argument that turns it off, so this also
        // checks that the other edits leave it alone.
        QCOMPARE(c.telemetryDiscoverEnabled(), argument != QLatin1String("off"));

        // Read right after the edit, without waiting for the delay that applies to newly
        // discovered sensors.
        const quorvex::Profile saved = rig.savedProfile();
        QCOMPARE(ids(saved.telemetrySensors), keys);
        QCOMPARE(userNames(saved.telemetrySensors), names);
        QCOMPARE(saved.telemetryDashboard, pinned);
        QCOMPARE(saved.telemetryDiscover, argument != QLatin1String("off"));
    }

    // A pinned list stored before pins were checked loads as what the
    // dashboard can show of it: the sensors the car sends or lists, each
    // once, in their order, no more than a car sends. The file keeps it
    // until the next change, which stores what was shown.
    void pinsFromBefore_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("pinned");

        QStringList names;
        for (int i = 0; i < 20000; ++i)
            names.append(QStringLiteral("S%1").arg(i));
        // Of the 20006 stored names three are left. The numbered names, the empty one and "gspd"
        // match no sensor, as case counts, and the second GSpd is a repeat. Temp is kept only
        // because the profile lists it.
        QTest::newRow("twenty thousand names around three sensors") << QStringList {"GSpd"} + names
                + QStringList {"Temp", "GSpd", "", "gspd", "Sats"} << QStringList {"GSpd", "Temp", "Sats"};
        const QStringList everySensor {"1RSS", "2RSS", "RQly", "RSNR", "ANT", "RFMD", "TPWR", "TRSS", "TQly",
            "TSNR", "GPS", "GSpd", "Hdg", "GAlt", "Sats", "GLon", "GLat", "GVrt", "Ptch", "Roll", "Yaw",
            "RxBt", "Curr", "Capa", "Bat%", "latA", "yawR", "jerk"};
        // The list holds 28 sensors, and that is also the limit on pins. Temp takes the first
        // place, so only the first 27 of the others fit and the last one, "jerk", falls off.
        QTest::newRow("more sensors than a car sends")
            << QStringList {"Temp"} + everySensor << QStringList {"Temp"} + everySensor.mid(0, 27);
        // 56 names shrink to 28, with the first occurrence of each deciding its place.
        QTest::newRow("every sensor twice") << everySensor + everySensor << everySensor;
        QTest::newRow("every sensor once") << everySensor << everySensor;
    }

    void pinsFromBefore()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, pinned);
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::ProfileManager& profiles = rig.profiles();
        // Temp is not among the sensors in everySensor. Listing it in the profile is what makes it
        // a valid pin here, and it gives the test a sensor to remove later.
        profiles.activeProfile()->telemetrySensors = {{"Temp", "Temp · Motor temperature", ""}};
        profiles.activeProfile()->telemetryDashboard = stored;
        QVERIFY(profiles.saveActiveProfile());
        QFile file(profiles.profileFilePath(profiles.activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are kept, not the parsed profile, so that any rewrite by the load that
        // alters the file is noticed.
        const QByteArray before = file.readAll();
        file.close();

        c.loadTelemetrySensors();
        QCOMPARE(c.telemetryDashboard(), pinned);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // The change that finally stores the reduced pin list. It has to do so even in the rows
        // where Temp was never pinned and the pins themselves stay the same.
        QVERIFY(c.removeTelemetrySensor(QStringLiteral("Temp")));
        // Does nothing in the rows whose expected pins lack Temp.
        pinned.removeAll(QStringLiteral("Temp"));
        QCOMPARE(rig.savedProfile().telemetryDashboard, pinned);
    }

    void loadedFromTheProfile()
    {
        ControllerRig rig;
        QuorvexController& c = rig.controller();
        quorvex::ProfileManager& profiles = rig.profiles();
        // Three entries that load as two rows: GLon appears twice and the first entry wins, so
        // "again" and "twice" must not show up.
        profiles.activeProfile()->telemetrySensors = {
            {"GLon", "GLon · Longitudinal G", "Brake"}, {"Sats", "", ""}, {"GLon", "again", "twice"}};
        QSignalSpy listChanged(&c, &QuorvexController::telemetrySensorListChanged);
        QSignalSpy updated(&c, &QuorvexController::telemetrySensorsUpdated);

        c.loadTelemetrySensors();
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(updated.count(), 1);
        const QList<TelemetryRow> rows = c.telemetrySensors();
        QCOMPARE(ids(rows), (QStringList {"GLon", "Sats"}));
        QCOMPARE(rows.at(0).defaultLabel, QStringLiteral("GLon · Longitudinal G"));
        QCOMPARE(rows.at(0).label, QStringLiteral("Brake"));
        QCOMPARE(rows.at(1).defaultLabel, QStringLiteral("Sats")); // no label saved: the id
        for (const TelemetryRow& row : rows) {
            QVERIFY(row.value.isEmpty());
            QCOMPARE(row.updatedMs, qint64(0)); // stale until its first update
        }

        // Another vehicle brings its own list.
        const QString other = profiles.createProfile(QStringLiteral("Buggy"));
        profiles.profile(other)->telemetrySensors = {{"RQly", "RQly · Up link quality", "Link"}};
        listChanged.clear();
        // Switching the active profile is enough to reload the table; no call to
        // loadTelemetrySensors() follows. The new profile's list is filled in beforehand for that
        // reason.
        QVERIFY(profiles.setActiveProfile(other));
        QCOMPARE(ids(c.telemetrySensors()), QStringList {"RQly"});
        QCOMPARE(c.telemetrySensor("RQly").label, QStringLiteral("Link"));
        // A lower bound only: the switch may announce the list more than once.
        QVERIFY(listChanged.count() >= 1);
    }

    // The car is linked from the first good link statistics until they stop;
    // then every sensor shows its zero reading.
    void carLinkLoss()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        rig.profiles().activeProfile()->receiverCaps.gps = true; // a real battery
        QVERIFY(rig.connectTransmitter());

        QElapsedTimer clock;
        clock.start();
        // -1 means that the event has not happened yet; the wait below ends when lostMs is no
        // longer negative.
        qint64 lastStatsMs = -1;
        qint64 lostMs = -1;
        QStringList events;
        // Overwritten by each statistics frame, so in the end it holds the time of the last one,
        // from which the timeout is measured.
        connect(&c, &QuorvexController::linkStatisticsUpdated, this, [&] { lastStatsMs = clock.elapsed(); });
        connect(&c, &QuorvexController::carLinkChanged, this, [&](bool linked) {
            events.append(linked ? "linked" : "lost");
            if (!linked)
                lostMs = clock.elapsed();
        });
        connect(&c, &QuorvexController::telemetrySensorsUpdated, this, [&] { events.append("values"); });
        connect(&c, &QuorvexController::carMotionReceived, this, [&](float x, float y, float z) {
            events.append(x == 0 && y == 0 && z == 0 ? "motion 0" : "motion");
        });
        connect(&c, &QuorvexController::carAttitudeReceived, this, [&](float p, float r, float y) {
            events.append(p == 0 && r == 0 && y == 0 ? "attitude 0" : "attitude");
        });

        // Holds three link statistics frames among the others, although only one "linked" event is
        // expected. The rest give the table a row for each sensor that is checked for its zero
        // reading.
        QByteArray stream;
        stream += linkStatsFrame(100);
        stream += TransmitterSimulator::gpsFrame(47.0, 8.0, 42.0, 180, 400, 11);
        stream += TransmitterSimulator::attitudeFrame(0.2, 0.1, -0.3);
        stream += TransmitterSimulator::carMotionFrame(9, 0.5, -0.25, 1.0);
        stream += TransmitterSimulator::batteryFrame(11.1, 4.2, 850, 64);
        stream += linkStatsFrame(95);
        stream += linkStatsFrame(97);
        rig.transmitter().send(stream);

        QTRY_VERIFY_WITH_TIMEOUT(lostMs >= 0, 10000);
        QCOMPARE(events.count("linked"), 1);
        QCOMPARE(events.count("lost"), 1);
        // The 1 ms of slack covers the rounding of the two clock readings to whole milliseconds.
        QVERIFY2(lostMs - lastStatsMs >= timing.carLinkTimeoutMs - 1,
            qPrintable(QStringLiteral("lost %1 ms after the last statistics").arg(lostMs - lastStatsMs)));
        QVERIFY(!c.isCarLinked());
        // The satellite count becomes -1, not 0, while the Sats row checked below shows "0".
        QCOMPARE(c.gpsSatellites(), -1);

        // The zero readings come first, then the motion and the attitude, then the loss.
        const qsizetype lost = events.indexOf("lost");
        // Guards the slice below, which starts three events before the loss.
        QVERIFY(lost >= 3);
        QCOMPARE(events.mid(lost - 3, 4), (QStringList {"values", "motion 0", "attitude 0", "lost"}));

        // A sample from each kind of frame in the stream. It fixes the unit and the number of
        // decimals too, and for GPS a text in place of a number.
        const struct {
            const char* id;
            const char* zero;
        } zeros[] = {{"1RSS", "0 dBm"}, {"RQly", "0 %"}, {"TPWR", "0 mW"}, {"GPS", "No fix"},
            {"GSpd", "0.0 km/h"}, {"GAlt", "0 m"}, {"Sats", "0"}, {"Ptch", "0.0 °"}, {"GLat", "0.00 g"},
            {"RxBt", "0.0 V"}, {"Capa", "0 mAh"}, {"Bat%", "0 %"}};
        // The degree sign is not ASCII, so the expected text is converted from UTF-8 explicitly.
        for (const auto& z : zeros)
            QCOMPARE(c.telemetrySensor(z.id).value, QString::fromUtf8(z.zero));
        // The rows keep their time: they turn stale on their own.
        for (const TelemetryRow& row : c.telemetrySensors())
            QVERIFY2(row.updatedMs > 0
                    && row.updatedMs <= QDateTime::currentMSecsSinceEpoch() - timing.carLinkTimeoutMs + 1,
                qPrintable(row.id));
        // The last good fix is kept.
        QCOMPARE(c.gpsFix().latitude, 47.0);

        // Statistics again: linked again.
        rig.transmitter().send(linkStatsFrame(60));
        QTRY_VERIFY_WITH_TIMEOUT(c.isCarLinked(), 10000);
        QCOMPARE(events.count("linked"), 2);
    }

    // Readers re-evaluate which rows to grey out when the number of stale
    // rows changes, not on every watchdog tick.
    void staleRowsAreAnnounced()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        feedTransmitter(c, TransmitterSimulator::attitudeFrame(0, 0, 0));
        // The three rows come from one frame, so the time of Yaw stands for all of them.
        const qint64 updatedMs = c.telemetrySensor("Yaw").updatedMs;
        QSignalSpy updated(&c, &QuorvexController::telemetrySensorsUpdated);

        // Both conditions are needed: a signal could arrive before the rows are old enough, and
        // the age alone would not show that anything was announced.
        QTRY_VERIFY_WITH_TIMEOUT(
            QDateTime::currentMSecsSinceEpoch() - updatedMs > timing.sensorStaleMs && !updated.isEmpty(),
            10000);
        // Lets six watchdog intervals pass so that a pending announcement is counted first. The
        // count must then stay the same over six more.
        QTest::qWait(6 * timing.linkWatchdogIntervalMs);
        const int count = int(updated.count());
        QTest::qWait(6 * timing.linkWatchdogIntervalMs);
        QCOMPARE(int(updated.count()), count);
        QVERIFY(count <= 2); // at most: fresh rows counted, then all three stale
    }

    void receiverFfbTransitions_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The numbers are values of ReceiverFfbState: 0 unknown, 1 checking, 2 detected, 3
        // missing. Only changes are listed, so a second motion frame or a second start adds
        // nothing.
        QTest::addColumn<QList<int>>("emitted");

        QTest::newRow("start waits for motion") << QStringList {"start"} << QList<int> {1};
        QTest::newRow("motion during the wait")
            << QStringList {"start", "motion", "motion"} << QList<int> {1, 2};
        QTest::newRow("wrapped motion") << QStringList {"start", "wrapped"} << QList<int> {1, 2};
        QTest::newRow("motion in an older car's battery frame")
            << QStringList {"start", "battery motion"} << QList<int> {1, 2};
        QTest::newRow("nothing within the wait") << QStringList {"start", "expire"} << QList<int> {1, 3};
        QTest::newRow("expiry after motion")
            << QStringList {"start", "motion", "expire"} << QList<int> {1, 2};
        // A stop resets the state only while the check is still running; the next two rows show
        // that a result, detected or missing, outlasts it.
        QTest::newRow("stop while checking") << QStringList {"start", "stop"} << QList<int> {1, 0};
        QTest::newRow("stop keeps detected") << QStringList {"start", "motion", "stop"} << QList<int> {1, 2};
        QTest::newRow("stop keeps missing") << QStringList {"start", "expire", "stop"} << QList<int> {1, 3};
        QTest::newRow("a new start asks again")
            << QStringList {"start", "motion", "start", "motion"} << QList<int> {1, 2, 1, 2};
        QTest::newRow("start twice") << QStringList {"start", "start"} << QList<int> {1};
        // Losing the transmitter discards even a detected result, unlike a stop. In the next row
        // the state is unknown already, so no signal is expected.
        QTest::newRow("transmitter gone")
            << QStringList {"start", "motion", "unplug"} << QList<int> {1, 2, 0};
        QTest::newRow("transmitter gone while unknown") << QStringList {"unplug"} << QList<int> {};
        QTest::newRow("expiry outside a check") << QStringList {"expire"} << QList<int> {};
        QTest::newRow("motion without transmission") << QStringList {"motion"} << QList<int> {2};
    }

    void receiverFfbTransitions()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, emitted);

        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        timing.receiverFfbWaitMs = 60000; // expiry only where a step says so
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();
        QSignalSpy changed(&c, &QuorvexController::receiverFfbStateChanged);

        for (const QString& step : steps) {
            // Each step acts before the next one starts, so no event loop is needed. The two
            // hand-built payloads pass their length because they contain zero bytes, at which a
            // plain string would end. A misspelled step name fails the test instead of being
            // skipped.
            if (step == QLatin1String("start"))
                QVERIFY(QMetaObject::invokeMethod(&c, "onTransmissionStartedForFfb"));
            else if (step == QLatin1String("stop"))
                QVERIFY(QMetaObject::invokeMethod(&c, "onTransmissionStoppedForFfb"));
            else if (step == QLatin1String("expire"))
                QVERIFY(QMetaObject::invokeMethod(&c, "onReceiverFfbWaitTimeout"));
            else if (step == QLatin1String("unplug"))
                QVERIFY(QMetaObject::invokeMethod(&c, "onTransmitterConnectedForFfb", Q_ARG(bool, false)));
            else if (step == QLatin1String("motion"))
                feedTransmitter(c, TransmitterSimulator::carMotionFrame(1, 0.1, 0.1, 0.1));
            else if (step == QLatin1String("wrapped"))
                feedTransmitter(c,
                    TransmitterSimulator::frame(0x50, QByteArray("\x00\xCA\x01\x00\x10\x00\x10\x00\x10", 9)));
            else if (step == QLatin1String("battery motion"))
                feedTransmitter(
                    c, TransmitterSimulator::frame(0x08, QByteArray("\x00\x64\x00\x00\x00\x00", 6)));
            else
                QFAIL(qPrintable(step));
        }

        QList<int> states;
        for (const QList<QVariant>& args : changed)
            states.append(int(args.at(0).value<ReceiverFfbState>()));
        QCOMPARE(states, emitted);
        // With no signal at all the state must still be 0, the value the controller starts with.
        QCOMPARE(int(c.receiverFfbState()), emitted.isEmpty() ? 0 : emitted.last());
    }

    // The wait runs on its own timer; a stop ends it.
    void receiverFfbWait()
    {
        quorvex::ControllerTiming timing = ControllerRig::fastTiming();
        ControllerRig rig(timing);
        QuorvexController& c = rig.controller();

        QVERIFY(QMetaObject::invokeMethod(&c, "onTransmissionStartedForFfb"));
        QTRY_COMPARE_WITH_TIMEOUT(c.receiverFfbState(), ReceiverFfbState::Missing, 10000);

        // Starts from Missing, the result of the first half, and the stop returns the state to
        // Unknown, not to that earlier result.
        QVERIFY(QMetaObject::invokeMethod(&c, "onTransmissionStartedForFfb"));
        QVERIFY(QMetaObject::invokeMethod(&c, "onTransmissionStoppedForFfb"));
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Unknown);
        // Twice the wait, so that an expiry still pending after the stop would have had time to
        // turn the state into Missing.
        QTest::qWait(2 * timing.receiverFfbWaitMs);
        QCOMPARE(c.receiverFfbState(), ReceiverFfbState::Unknown);
    }

    void receiverFfbStateName_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");

        QTest::newRow("0") << 0 << "unknown";
        QTest::newRow("1") << 1 << "checking";
        QTest::newRow("2") << 2 << "detected";
        QTest::newRow("3") << 3 << "missing";
        // Values outside 0 to 3, above or below, fall back to "unknown" instead of giving an empty
        // text.
        QTest::newRow("7") << 7 << "unknown";
        QTest::newRow("-1") << -1 << "unknown";
    }

    void receiverFfbStateName()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QCOMPARE(QuorvexController::receiverFfbStateName(ReceiverFfbState(state)), name);
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file, not in a header.
VELT_TEST_MAIN(TestTelemetrySensors)
#include "tst_telemetrysensors.moc"
