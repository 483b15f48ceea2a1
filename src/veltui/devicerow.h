#pragma once

#include <QFrame>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QGraphicsOpacityEffect;
class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velt {

class Monogram;
class Pill;

// Connection states of a device row.
enum ConnectionState : int {
    NotConnected = 0,
    Connecting = 1,
    Connected = 2,
};

// One device of a page: monogram, title and subtitle, a combo box to choose
// the device, a connection pill and a Connect/Disconnect button. The row
// does not act: a click asks the page through connectRequested() or
// disconnectRequested(), and the page pushes the outcome back with
// setState(). At 640 px and wider everything sits on one line; narrower, the
// combo box moves to a second line.
class DeviceRow : public QFrame {
    Q_OBJECT

public:
    // No monogram column when monogramText is empty.
    DeviceRow(const QString& monogramText, const QString& title, const QString& subtitle,
        QWidget* parent = nullptr);

    ConnectionState state() const { return m_state; }
    bool isWide() const { return wide; }
    bool isLocked() const { return locked; }
    // A locked row with an entry; else the probe when one is set; else an
    // entry past the placeholder (index 0) is current.
    bool deviceChosen() const;

    // An empty detail shows the state's own text in the pill.
    void setState(ConnectionState state, const QString& detail = QString());
    // For callers that keep the state as a number; unknown values read as
    // NotConnected.
    void setState(int state, const QString& detail = QString());
    // A locked row's device is fixed: its combo box is disabled (an open
    // list closes) and its current entry counts as chosen.
    void setLocked(bool locked);
    // Replaces the answer to "is a device chosen?".
    void setSelectionProbe(std::function<bool()> probe);
    void setHasSelection(std::function<bool()> probe) { setSelectionProbe(std::move(probe)); }

    // Rows stacked in one list line up their choosers when they share the
    // width of their title column: the widest title or subtitle of them.
    static void alignColumns(const QList<DeviceRow*>& rows);
    int textWidthHint() const;
    void setTextColumnWidth(int px);
    // The narrowest row that holds everything on one line.
    int oneLineWidth() const;

    // Brings the button and the combo box's look up to date with the state
    // and the selection; runs by itself when the combo's current entry
    // changes.
    void refreshAction();

    Monogram* const monogram;
    QLabel* const title;
    QLabel* const subtitleLabel;
    QComboBox* const devices;
    Pill* const status;
    QPushButton* const action;

Q_SIGNALS:
    void connectRequested();
    void disconnectRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeWidgets();
    void onActionClicked();

    QGridLayout* const grid;
    QVBoxLayout* textBox = nullptr;
    QGraphicsOpacityEffect* dimmed = nullptr;
    ConnectionState m_state = NotConnected;
    int textColumnWidth = 0;
    bool wide = true;
    bool locked = false;
    std::function<bool()> hasSelection;
};

} // namespace velt
