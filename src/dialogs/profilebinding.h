#pragma once

#include <QObject>
#include <QString>

class QDialog;

namespace quorvex {

class QuorvexController;

// A settings dialog edits the profile that was active when it opened. When
// another profile becomes active while it is open (from the remote API, say),
// the dialog closes at once and writes nothing: neither its Apply nor its
// Cancel may put one profile's settings into another, stored or live, and
// nothing it started (a detection, a capture) runs on. The
// pedal check before a start belongs to its profile the same way: it starts
// nothing for another.
class ProfileBinding : public QObject {
    Q_OBJECT

public:
    // Binds `dialog` to the profile active now; once per dialog.
    static ProfileBinding* bind(QDialog* dialog, QuorvexController* controller);
    // Whether `dialog` was closed because its profile stopped being active.
    static bool lost(const QDialog* dialog);
    // What the dialog was open for, for the box that says why it closed.
    enum class Purpose { Edit, Start };
    // Runs the dialog bound: Rejected, after a box that says why, when its
    // profile stopped being active meanwhile.
    static int exec(QDialog& dialog, QuorvexController* controller, Purpose purpose = Purpose::Edit);

private:
    ProfileBinding(QDialog* dialog, QuorvexController* controller);
    // Ends what the dialog started, closes it and every box it has open,
    // writing nothing.
    void closeDialog();

    QDialog* const dialog;
    const QString profileId;
    const QString profileName;
    QString replacedBy; // the name of the profile that became active
    bool m_lost = false;
};

} // namespace quorvex
