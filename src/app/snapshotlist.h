#pragma once

#include <QList>
#include <QSize>
#include <QString>

class QWidget;

namespace quorvex {

class QuorvexController;

// What a dialog factory of the snapshot run may use.
struct SnapshotContext {
    QWidget* window = nullptr; // the parent of every dialog
    QuorvexController* controller = nullptr;
};

// Makes a new top-level widget parented to context.window.
using SnapshotFactory = QWidget* (*)(const SnapshotContext& context);

// A page of the main window and the name of its picture.
struct SnapshotPage {
    int page = 0; // MainWindow::Page
    const char* name = "";
};

// A dialog of the snapshot run. Its picture's number is fixed by its place
// in the list; a dialog this build does not have yet has no factory and is
// skipped without moving the others.
struct SnapshotDialog {
    const char* name = "";
    SnapshotFactory make = nullptr;
};

// The pages in capture order (pictures 00 to 06).
const QList<SnapshotPage>& snapshotPages();
// The dialogs in capture order (pictures 08 onwards).
const QList<SnapshotDialog>& snapshotDialogs();

// The picture number of the collapsed sidebar, and of the first dialog.
inline constexpr int kSidebarSnapshotIndex = 7;
inline constexpr int kFirstDialogSnapshotIndex = 8;

// "WIDTHxHEIGHT" with a lower-case x and two decimal numbers above 0; an
// invalid size for anything else.
QSize parseSnapshotSize(const QString& text);

// "<dir>/<NN>-<name>.png"; an empty dir is the current directory.
QString snapshotFilePath(const QString& dir, int index, const QString& name);

} // namespace quorvex
