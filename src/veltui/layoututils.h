#pragma once

class QLayout;
class QLayoutItem;

namespace velt {

// The height an item wants at the given width: its height for that width
// when it has one, else its size-hint height; never below its minimum height.
int heightFor(QLayoutItem* item, int width);

// Whether an item takes part in a kit layout: not an explicitly hidden
// widget, and not an empty item unless it is a layout.
bool isShownItem(QLayoutItem* item);

// Takes away a layout's side margins and keeps its top and bottom: for a
// page that lines up with the control above it.
void clearSideMargins(QLayout* layout);

} // namespace velt
