#include "support/testmain.h"

#include "app/profilemanagerdialog.h"
#include "carwindow.h"
#include "profiles/profilemanager.h"
#include "support/filesizelimit.h"
#include "support/modalboxes.h"
#include "veltui/messagebox.h"
#include "veltui/pill.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cerrno>

using quorvex::ProfileManager;
using quorvex::ProfileManagerDialog;
using velt::test::ModalBoxes;

namespace {

const QString kBullet = QStringLiteral("\u2022 ");

// A profile store on an empty folder: it starts with its one "Default".
std::unique_ptr<ProfileManager> freshStore()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles"))
        .removeRecursively();
    return std::make_unique<ProfileManager>();
}

QString addProfile(ProfileManager& store, const QString& name, const QString& type = QStringLiteral("rc_car"))
{
    const QString id = store.createProfile(name);
    store.profile(id)->vehicleType = type;
    store.saveProfile(id);
    return id;
}

// The dialog as the user sees it: rows, the current row and the buttons.
struct DialogView {
    explicit DialogView(ProfileManager& store) : dialog(&store) { }

    QListWidget* list() { return dialog.findChild<QListWidget*>(QStringLiteral("profileList")); }
    QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(QLatin1String(name)); }
    void click(const char* name) { button(name)->click(); }

    // The rows' names, without the active bullet and the date.
    QStringList names()
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out.append(list()->item(i)->text().remove(kBullet).section(QStringLiteral("    "), 0, 0));
        return out;
    }
    QString rowText(const QString& id)
    {
        for (int i = 0; i < list()->count(); ++i) {
            if (list()->item(i)->data(Qt::UserRole).toString() == id)
                return list()->item(i)->text();
        }
        return QString();
    }
    QString currentId()
    {
        QListWidgetItem* item = list()->currentItem();
        return item ? item->data(Qt::UserRole).toString() : QString();
    }
    void select(const QString& id)
    {
        for (int i = 0; i < list()->count(); ++i) {
            if (list()->item(i)->data(Qt::UserRole).toString() == id)
                list()->setCurrentRow(i);
        }
    }
    // Rename, Duplicate, Delete as "1" (enabled) or "0".
    QString buttonStates()
    {
        QString out;
        for (const char* name : {"renameProfileButton", "duplicateProfileButton", "deleteProfileButton"})
            out += button(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

    ProfileManagerDialog dialog;
};

} // namespace

// The profile manager dialog on a temporary store, its boxes answered by
// the test; and the header's profile pill and menu in the real window.
class TestProfileManagerDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows of every vehicle type in name order ignoring case, the active one
    // marked in words as well as by its bullet (the highlight follows the
    // selection), each carrying its id and saying when it last changed.
    void rowsOrderAndMark()
    {
        auto store = freshStore();
        const QString heli = addProfile(*store, QStringLiteral("b heli"), QStringLiteral("rc_helicopter"));
        const QString upper = addProfile(*store, QStringLiteral("B car"));
        const QString lower = addProfile(*store, QStringLiteral("a car"));
        store->profile(lower)->modifiedAt = QDateTime(QDate(2026, 3, 7), QTime(9, 0));
        QVERIFY(store->setActiveProfile(upper));

        DialogView view(*store);
        QCOMPARE(view.names(), QStringList({"a car", "B car", "b heli", "Default"}));
        QCOMPARE(view.rowText(lower), QStringLiteral("a car    changed 03/07"));
        QVERIFY(view.rowText(upper).startsWith(kBullet + QStringLiteral("B car    active · changed ")));
        QVERIFY(!view.rowText(heli).startsWith(kBullet));
        QVERIFY(!view.rowText(heli).contains(QStringLiteral("active")));
        QCOMPARE(view.currentId(), upper);
        // Selecting another row moves the highlight, not the mark.
        view.select(lower);
        QVERIFY(view.rowText(upper).startsWith(kBullet));
        auto* hint = view.dialog.findChild<QLabel*>(QStringLiteral("profileListHint"));
        QVERIFY(hint && hint->text().contains(QStringLiteral("Double-click")));
    }

    void buttonRules_data()
    {
        QTest::addColumn<QString>("secondType"); // empty: a single profile
        QTest::addColumn<QString>("states");
        QTest::newRow("one profile") << QString() << QStringLiteral("110");
        QTest::newRow("two of one type") << QStringLiteral("rc_car") << QStringLiteral("111");
        QTest::newRow("one of each type") << QStringLiteral("rc_helicopter") << QStringLiteral("111");
    }

    // Delete needs a second profile of any type; the last one cannot go
    // even when the slot is reached without the button.
    void buttonRules()
    {
        QFETCH(QString, secondType);
        QFETCH(QString, states);
        auto store = freshStore();
        if (!secondType.isEmpty())
            addProfile(*store, QStringLiteral("Other"), secondType);
        DialogView view(*store);
        QCOMPARE(view.buttonStates(), states);
        QVERIFY(view.button("newProfileButton")->isEnabled());
        QVERIFY(view.button("closeButton")->isEnabled());

        if (secondType.isEmpty()) {
            ModalBoxes boxes;
            QMetaObject::invokeMethod(&view.dialog, "onDeleteProfile");
            QCOMPARE(boxes.titles(), QStringList {QStringLiteral("Cannot Delete")});
            QCOMPARE(store->profiles().size(), 1);
        }
    }

    // A taken name becomes a unique one; the new profile is active and
    // marked. Cancel creates nothing.
    void create()
    {
        auto store = freshStore();
        DialogView view(*store);
        ModalBoxes boxes;
        boxes.answerNextText(QString());
        view.click("newProfileButton");
        QCOMPARE(store->profiles().size(), 1);

        boxes.answerNextText(QStringLiteral("Default"));
        view.click("newProfileButton");
        QCOMPARE(boxes.count(), 2);
        const ModalBoxes::Seen& asked = boxes.seen().last();
        QCOMPARE(asked.title, QStringLiteral("New Profile"));
        QCOMPARE(asked.text, QStringLiteral("Profile name:"));
        QCOMPARE(asked.value, QStringLiteral("New Profile"));
        QCOMPARE(store->profiles().size(), 2);
        QCOMPARE(store->activeProfileName(), QStringLiteral("Default (2)"));
        QVERIFY(view.rowText(store->activeProfileId()).startsWith(kBullet + QStringLiteral("Default (2)")));
        QCOMPARE(view.buttonStates(), QStringLiteral("111"));
    }

    void rename_data()
    {
        QTest::addColumn<QString>("answer"); // null: cancelled
        QTest::addColumn<QString>("name");
        QTest::newRow("markup and ampersand")
            << QStringLiteral("<b>A</b> & B") << QStringLiteral("<b>A</b> & B");
        QTest::newRow("cancelled") << QString() << QStringLiteral("Mine");
    }

    void rename()
    {
        QFETCH(QString, answer);
        QFETCH(QString, name);
        auto store = freshStore();
        const QString id = addProfile(*store, QStringLiteral("Mine"));
        DialogView view(*store);
        view.select(id);
        ModalBoxes boxes;
        boxes.answerNextText(answer);
        view.click("renameProfileButton");
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("Rename Profile"));
        QCOMPARE(boxes.seen().first().value, QStringLiteral("Mine"));
        QCOMPARE(store->profile(id)->name, name);
        // The list follows the store and keeps the row chosen.
        QCOMPARE(view.currentId(), id);
        QVERIFY(view.rowText(id).startsWith(name + QStringLiteral("    ")));
    }

    // The copy is offered as "<name> (Copy)", made unique, and not activated.
    void duplicate()
    {
        auto store = freshStore();
        const QString active = store->activeProfileId();
        const QString id = addProfile(*store, QStringLiteral("Mine"));
        addProfile(*store, QStringLiteral("Mine (Copy)"));
        DialogView view(*store);
        view.select(id);
        ModalBoxes boxes;
        boxes.answerNextText(QStringLiteral("Mine (Copy)"));
        view.click("duplicateProfileButton");
        QCOMPARE(boxes.seen().first().title, QStringLiteral("Duplicate Profile"));
        QCOMPARE(boxes.seen().first().value, QStringLiteral("Mine (Copy)"));
        QVERIFY(view.names().contains(QStringLiteral("Mine (Copy) (2)")));
        QCOMPARE(store->activeProfileId(), active);
        QCOMPARE(view.currentId(), id);
    }

    // A name at the limit with a joined pictograph sequence where " (Copy)"
    // must go: the sequence goes whole, and the name offered is taken.
    void duplicateOfALongName()
    {
        auto store = freshStore();
        const QString lead(55, QLatin1Char('n'));
        const QString name = lead + QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467nnnn");
        const QString id = addProfile(*store, name);
        QCOMPARE(store->profile(id)->name, name);
        DialogView view(*store);
        view.select(id);
        ModalBoxes boxes;
        const QString offered = lead + QStringLiteral(" (Copy)");
        boxes.answerNextText(offered);
        view.click("duplicateProfileButton");
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().value, offered);
        QVERIFY(view.names().contains(offered));
    }

    // The question names the profile as plain text; No keeps it. Deleting
    // the active profile marks another; deleting the chosen row leaves no
    // row chosen and the row buttons off.
    void remove()
    {
        auto store = freshStore();
        const QString first = store->activeProfileId();
        const QString odd = addProfile(*store, QStringLiteral("<i>x</i> & y"));
        const QString third = addProfile(*store, QStringLiteral("Third"));
        DialogView view(*store);

        ModalBoxes boxes;
        view.select(odd);
        boxes.answerNext(QDialogButtonBox::No);
        view.click("deleteProfileButton");
        QCOMPARE(store->profiles().size(), 3);
        QCOMPARE(boxes.seen().last().title, QStringLiteral("Delete Profile"));
        QCOMPARE(boxes.seen().last().text,
            QStringLiteral("Are you sure you want to delete the profile \"<i>x</i> & y\"?"));
        QCOMPARE(boxes.seen().last().format, Qt::PlainText);

        view.select(first);
        boxes.answerNext(QDialogButtonBox::Yes);
        view.click("deleteProfileButton");
        QVERIFY(!store->profile(first));
        const QString nowActive = store->activeProfileId();
        QVERIFY(nowActive == odd || nowActive == third);
        QVERIFY(view.rowText(nowActive).startsWith(kBullet));
        QCOMPARE(view.currentId(), QString());
        QCOMPARE(view.buttonStates(), QStringLiteral("000"));

        // Nothing chosen: the slots do nothing.
        QMetaObject::invokeMethod(&view.dialog, "onDeleteProfile");
        QMetaObject::invokeMethod(&view.dialog, "onRenameProfile");
        QCOMPARE(boxes.count(), 2);
    }

    // A name a profile may not have is refused with the reason, and asked
    // for again as typed; the store never sees it.
    void refusedNamesAskedAgain_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");

        const QString override = QStringLiteral("Mine\u202E(2)");
        const QString long65(65, QLatin1Char('x'));
        const QString tooLong = QStringLiteral("Profile names can have at most 64 characters");
        const QString direction =
            QStringLiteral("Profile names cannot contain control characters or characters "
                           "that change the direction of the text (U+202E)");
        QTest::newRow("new, override") << "newProfileButton"
                                       << "New Profile" << override << direction;
        QTest::newRow("rename, too long") << "renameProfileButton"
                                          << "Rename Profile" << long65 << tooLong;
        QTest::newRow("duplicate, override") << "duplicateProfileButton"
                                             << "Duplicate Profile" << override << direction;
        // Names that would show as blank or as another.
        const QString empty = QStringLiteral("Profile name cannot be empty");
        QTest::newRow("new, empty") << "newProfileButton"
                                    << "New Profile" << QStringLiteral("") << empty;
        QTest::newRow("rename, blanks") << "renameProfileButton"
                                        << "Rename Profile" << QStringLiteral("   ") << empty;
        QTest::newRow("rename, trailing space") << "renameProfileButton"
                                                << "Rename Profile" << QStringLiteral("Default ")
                                                << "Profile names cannot begin or end with a space";
        QTest::newRow("new, zero-width space")
            << "newProfileButton"
            << "New Profile" << QStringLiteral("Default\u200B")
            << "Profile names cannot contain invisible formatting characters (U+200B)";
        QTest::newRow("duplicate, soft hyphen")
            << "duplicateProfileButton"
            << "Duplicate Profile" << QStringLiteral("Def\u00ADault")
            << "Profile names cannot contain invisible formatting characters (U+00AD)";
    }

    void refusedNamesAskedAgain()
    {
        QFETCH(QString, button);
        QFETCH(QString, title);
        QFETCH(QString, name);
        QFETCH(QString, problem);
        auto store = freshStore();
        DialogView view(*store);
        view.select(store->activeProfileId());
        QSignalSpy errors(store.get(), &ProfileManager::errorOccurred);
        ModalBoxes boxes;
        boxes.answerNextText(name);
        boxes.answerNextText(QString()); // then cancelled
        view.click(button.toLatin1().constData());
        QCOMPARE(boxes.count(), 3);
        QCOMPARE(boxes.titles(), QStringList({title, title, title}));
        QVERIFY(!boxes.seen().at(1).input);
        QCOMPARE(boxes.seen().at(1).text, problem);
        QCOMPARE(boxes.seen().at(1).format, Qt::PlainText);
        QCOMPARE(boxes.seen().at(2).value, name);
        QCOMPARE(store->profiles().size(), 1);
        QCOMPARE(store->activeProfileName(), QStringLiteral("Default"));
        QVERIFY(errors.isEmpty());
    }

    // Saves that fail show one box in the window, naming what was not saved
    // and why: a failure repeated (a retry, a setting changed again) adds
    // nothing, another adds its line.
    void failedSavesShownOnce()
    {
        velt::test::CarWindow w(false, false, false);
        ProfileManager& store = *w.controller->profileManager();
        QSignalSpy saveFailed(&store, &ProfileManager::saveFailed);
        {
            const velt::test::FileSizeLimit disk {0};
            for (int brightness : {10, 20, 30}) {
                quorvex::LedSettings leds = w.controller->ledSettings();
                leds.brightness = brightness;
                QVERIFY(!w.controller->setLedSettings(leds));
            }
            QVERIFY(store.createEscPreset(QStringLiteral("Fast"), 992, 1811, 172).isEmpty());
        }
        QCOMPARE(saveFailed.count(), 4);
        QTRY_COMPARE(w.window->findChildren<velt::MessageBox*>(QStringLiteral("fileProblemBox")).size(), 1);
        QTest::qWait(0);
        const QList<velt::MessageBox*> boxes =
            w.window->findChildren<velt::MessageBox*>(QStringLiteral("fileProblemBox"));
        QCOMPARE(boxes.size(), 1);
        const QString full = QStringLiteral(" (%1)").arg(qt_error_string(EFBIG));
        QCOMPARE(boxes.first()->text(),
            QStringLiteral("Failed to save profile: Default") + full
                + QStringLiteral("\nFailed to save ESC presets") + full);
        QCOMPARE(boxes.first()->textFormat(), Qt::PlainText);
        QVERIFY(boxes.first()->isVisible());
    }

    // Files that could not be read at start are named in the window once.
    void unreadableFilesShown()
    {
        velt::test::ControllerRig rig; // empties the folder
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/profiles");
        QVERIFY(QDir().mkpath(folder));
        QFile empty(folder + QStringLiteral("/lost.json"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        MainWindow window;
        QTRY_COMPARE(window.findChildren<velt::MessageBox*>(QStringLiteral("fileProblemBox")).size(), 1);
        const QString text = window.findChild<velt::MessageBox*>(QStringLiteral("fileProblemBox"))->text();
        QVERIFY2(text.endsWith(empty.fileName() + QStringLiteral(": the file is empty")), qPrintable(text));
        QVERIFY(QFile::exists(empty.fileName()));
        QDir(folder).removeRecursively();
    }

    // A double-click activates any row, also one of the other vehicle type.
    void doubleClickActivates()
    {
        auto store = freshStore();
        const QString heli = addProfile(*store, QStringLiteral("Heli"), QStringLiteral("rc_helicopter"));
        DialogView view(*store);
        QListWidget* list = view.list();
        view.select(heli);
        Q_EMIT list->itemDoubleClicked(list->currentItem());
        QCOMPARE(store->activeProfileId(), heli);
        QCOMPARE(store->vehicleType(), QStringLiteral("rc_helicopter"));
        QVERIFY(view.rowText(heli).startsWith(kBullet));
    }

    // The pill names the active profile; its menu offers the profiles of the
    // active vehicle type in name order with the active one checked and '&'
    // shown as itself, switches on a choice and opens the manager.
    void pillAndMenu()
    {
        velt::test::CarWindow w(false, false, false);
        ProfileManager& store = *w.controller->profileManager();
        const QString amp = addProfile(store, QStringLiteral("b & c"));
        addProfile(store, QStringLiteral("A car"));
        addProfile(store, QStringLiteral("Heli"), QStringLiteral("rc_helicopter"));
        auto* pill = w.get<velt::Pill>(QStringLiteral("profilePill"));
        QCOMPARE(pill->label(), QStringLiteral("Profile"));
        QCOMPARE(pill->value(), QStringLiteral("Default"));

        QStringList texts;
        QString checked;
        bool managerOpened = false;
        const auto openMenu = [&](const QString& choose) {
            texts.clear();
            checked.clear();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (auto* dialog = qobject_cast<ProfileManagerDialog*>(QApplication::activeModalWidget())) {
                    managerOpened = true;
                    dialog->reject();
                    return;
                }
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu || !texts.isEmpty())
                    return;
                QAction* chosen = nullptr;
                for (QAction* action : menu->actions()) {
                    texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
                    if (action->isChecked())
                        checked = action->text();
                    if (action->text() == choose)
                        chosen = action;
                }
                if (!chosen) {
                    menu->close();
                    return;
                }
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            });
            poll.start(5);
            Q_EMIT pill->clicked();
        };

        openMenu(QStringLiteral("b && c"));
        QCOMPARE(texts, QStringList({"A car", "b && c", "Default", "-", "Manage profiles…"}));
        QCOMPARE(checked, QStringLiteral("Default"));
        QCOMPARE(store.activeProfileId(), amp);
        QCOMPARE(pill->value(), QStringLiteral("b & c"));

        store.renameProfile(amp, QStringLiteral("Renamed"));
        QCOMPARE(pill->value(), QStringLiteral("Renamed"));

        openMenu(QStringLiteral("Manage profiles…"));
        QCOMPARE(checked, QStringLiteral("Renamed"));
        QVERIFY(managerOpened);
    }

    // While a vehicle transmits no other profile becomes active from the
    // window: the pill says it is locked and why, its menu offers no other
    // profile, and the manager's activation, new profile and deletion of
    // the active one and the vehicle chooser say why and change nothing.
    // Renaming stays possible.
    void noSwitchWhileTransmitting()
    {
        velt::test::CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        ProfileManager& store = *w.controller->profileManager();
        const QString running = store.activeProfileId();
        const QString other = addProfile(store, QStringLiteral("Other"));
        addProfile(store, QStringLiteral("Heli"), QStringLiteral("rc_helicopter"));
        QSignalSpy monitor(w.controller, &quorvex::QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        w.controller->start();
        QVERIFY(w.controller->isRunning());
        const QString reason = QStringLiteral("Stop transmission to switch profiles.");

        auto* pill = w.get<velt::Pill>(QStringLiteral("profilePill"));
        QTRY_COMPARE(pill->value(), QStringLiteral("Default · locked"));
        QCOMPARE(pill->toolTip(), reason);

        QStringList offered;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator())
                    offered.append(
                        action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
            }
            menu->close();
        });
        poll.start(5);
        Q_EMIT pill->clicked();
        poll.stop();
        QCOMPARE(offered,
            QStringList({reason + QStringLiteral(" (off)"), QStringLiteral("Default (off)"),
                QStringLiteral("Other (off)"), QStringLiteral("Manage profiles…")}));

        ModalBoxes boxes;
        const int count = int(store.profiles().size());
        {
            DialogView view(store);
            view.select(other);
            Q_EMIT view.list()->itemDoubleClicked(view.list()->currentItem());
            view.click("newProfileButton");
            view.select(running);
            view.click("deleteProfileButton");
            view.select(other);
            boxes.answerNextText(QStringLiteral("Other renamed"));
            view.click("renameProfileButton");
        }
        w.window->selectVehicle(QStringLiteral("rc_helicopter"));
        QStringList texts;
        for (const ModalBoxes::Seen& seen : boxes.seen())
            texts.append(seen.input ? QStringLiteral("prompt") : seen.text);
        QCOMPARE(texts, QStringList({reason, reason, reason, QStringLiteral("prompt"), reason}));
        QCOMPARE(store.activeProfileId(), running);
        QCOMPARE(int(store.profiles().size()), count);
        QCOMPARE(store.profile(other)->name, QStringLiteral("Other renamed"));
        QVERIFY(w.controller->isRunning());

        // Stopped, the pill unlocks and the switch goes through.
        w.controller->stop();
        QTRY_COMPARE(pill->value(), QStringLiteral("Default"));
        QVERIFY(store.setActiveProfile(other));
    }

    // The menu offered the profiles while nothing ran; a start came while it
    // was open. Choosing one then changes nothing and says why.
    void startWhileTheMenuIsOpen()
    {
        velt::test::CarWindow w(true, true, false);
        QVERIFY(w.connectAll());
        ProfileManager& store = *w.controller->profileManager();
        const QString running = store.activeProfileId();
        addProfile(store, QStringLiteral("Other"));
        QSignalSpy monitor(w.controller, &quorvex::QuorvexController::inputChanged);
        QTRY_VERIFY(monitor.count() >= 2);
        auto* pill = w.get<velt::Pill>(QStringLiteral("profilePill"));

        ModalBoxes boxes;
        bool offered = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || offered)
                return;
            for (QAction* action : menu->actions()) {
                if (action->text() != QLatin1String("Other"))
                    continue;
                offered = action->isEnabled();
                w.controller->start();
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        });
        poll.start(5);
        Q_EMIT pill->clicked();
        poll.stop();

        QVERIFY(offered);
        QVERIFY(w.controller->isRunning());
        QCOMPARE(store.activeProfileId(), running);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.seen().first().text, QStringLiteral("Stop transmission to switch profiles."));
        w.controller->stop();
    }
};

VELT_TEST_MAIN(TestProfileManagerDialog)
#include "tst_profilemanagerdialog.moc"
