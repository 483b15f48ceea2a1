#pragma once

#include <optional>

namespace quorvex {

// Whether the window system shows a window's translucent pixels blended
// over what lies behind it. On X11 that takes a compositing manager; without
// one a translucent pixel comes out black. Wayland and the other platforms
// always blend.
class WindowTranslucency {
public:
    // Asks the window system now; a window decides once, when it opens.
    static bool available();

    // Forces the answer, or with nullopt asks the window system again.
    static void setOverrideForTesting(std::optional<bool> answer);
};

} // namespace quorvex
