#pragma once

#include <QString>

class QWidget;

namespace velt::test {

// Pictures of kit widgets for a person to look at, written to
// "<build>/gallery/<name>-<theme>.png". The theme is process-wide, so a
// gallery test is one executable that CTest runs twice (velt_add_gallery in
// tests/support/CMakeLists.txt): once with ZELVELT_THEME=light, once dark.

// Installs the kit theme ZELVELT_THEME asks for. Call it in initTestCase(),
// before any widget exists.
void applyGalleryTheme();

// "light" or "dark", after applyGalleryTheme().
QString galleryThemeName();

// The folder the pictures go to (created when missing).
QString galleryDir();

// Renders the widget (resized to its size hint when it has no size yet) on
// the theme's window background with a margin around it and saves it.
// Returns the file's path, or an empty string when it could not be written.
QString saveGalleryImage(QWidget& widget, const QString& name, int margin = 16);

// Shows a window (a dialog) at its size hint unless it is shown already,
// lets it lay out and paint, and saves it without a margin. Returns the
// file's path, or an empty string when it could not be shown or written.
QString saveShownGalleryImage(QWidget& window, const QString& name);

} // namespace velt::test
