#pragma once

#include <QString>
#include <QTest>

#include <initializer_list>

namespace velt::test {

// A request that must be refused, as an event and its data, with the
// message the refusal names.
struct RefusedEvent {
    const char* name;
    const char* event;
    const char* data;
    const char* message;
};

// The same as one whole message ({"event":...,"data":...}).
struct RefusedMessage {
    const char* name;
    const char* request;
    QString message;
};

// A refusal must hold with the vehicle at rest and moving alike: each
// request goes in twice, "<name>, idle" and "<name>, <movingText>", with
// the bool column `moving` telling which.
inline void addRefusedEvents(
    const char* moving, const char* movingText, std::initializer_list<RefusedEvent> requests)
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>(moving);
    for (const RefusedEvent& r : requests) {
        for (const bool move : {false, true}) {
            QTest::addRow("%s, %s", r.name, move ? movingText : "idle")
                << QString::fromUtf8(r.event) << QString::fromUtf8(r.data) << QString::fromUtf8(r.message)
                << move;
        }
    }
}

inline void addRefusedMessages(
    const char* moving, const char* movingText, std::initializer_list<RefusedMessage> requests)
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>(moving);
    for (const RefusedMessage& r : requests) {
        for (const bool move : {false, true}) {
            QTest::addRow("%s, %s", r.name, move ? movingText : "idle")
                << QString::fromUtf8(r.request) << r.message << move;
        }
    }
}

} // namespace velt::test
