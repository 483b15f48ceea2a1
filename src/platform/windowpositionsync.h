#pragma once

#include <QObject>

class QWindow;

namespace quorvex {

// Keeps a top-level window's idea of where it is on screen true on X11.
//
// A window placed (moved) after its native window exists but before it is
// mapped sends the window manager a configure request; the notice of it can
// reach Qt only after the manager has reparented the window into a frame
// that still sits at the screen's origin. Qt then asks the server where the
// window is, reads the frame's position, and keeps it: the manager moves
// the frame into place without telling the window. Every popup and child
// dialog then opens offset by the window's position until the window is
// moved. Once the window is shown this compares Qt's position with the
// server's and, when they differ, asks the manager to restate the window's
// geometry (a configure request of its unchanged size, which the manager
// answers with its real place), so the window moves nowhere.
class WindowPositionSync : public QObject {
    Q_OBJECT

public:
    // Watches the window for as long as it lives (it becomes the parent).
    explicit WindowPositionSync(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    QWindow* m_window = nullptr;
    bool pending = true; // the next exposure is the first since a show
};

} // namespace quorvex
