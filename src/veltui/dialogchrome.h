#pragma once

#include <QString>

class QDialog;

namespace velt {

// Turns an ordinary dialog into the kit's frameless dialog: a rounded card
// with a soft shadow, a header with the window title, the subtitle and a
// round close button (which calls reject()), dragging by the header, a short
// fade and rise when shown, and a scrim over the window it was opened from
// while it is visible. The dialog's own layout and widgets move unchanged
// into a content area below the header. The header follows every later
// window title. Enter away from a button presses the button the dialog made
// its default (its main answer: OK, Apply, Save, Close), or nothing: no
// button becomes the default by itself (see ButtonKeys).
//
// Call it once, after the dialog has built its layout and before it is
// shown; a null dialog or a second call does nothing. The chrome object
// (a child of the dialog) and the scrim are private to the kit; the scrim
// is a child of the parent window named "veltDimOverlay".
void applyDialogChrome(QDialog* dialog, const QString& subtitle = QString());

// After the content of a shown chromed dialog changed: as tall as what it
// now shows, within the screen. Does nothing to a dialog without chrome or
// one not shown yet (its first show fits it).
void refitDialog(QDialog* dialog);

} // namespace velt
