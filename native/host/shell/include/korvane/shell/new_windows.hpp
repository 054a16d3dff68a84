#pragma once

// What the host does when a page asks for a new window (window.open, a link with a
// target). The program's own pages may open pop-ups of their own origin, which become
// top-level windows of the host; links to another site go to the system's browser;
// everything else is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::shell {

enum class NewWindowAction {
    OpenPopup,      // a new top-level window of the host, showing `url`
    OpenExternally, // the system's default handler for http(s) addresses
    Refuse,         // nothing opens
};

// `url`: the address the new window is asked to show (as the engine normalised it);
// `opener_url`: the address of the page that asks; `internal_origin`: "scheme://host"
// under which the program's pages are served.
NewWindowAction classify_new_window(std::string_view url, std::string_view opener_url, std::string_view internal_origin);

// The label of a pop-up window opened under the target name `name` (empty for an
// unnamed one). Pop-up labels never equal a label of the configuration's windows, so a
// pop-up is never granted what the access table grants those windows by label.
std::string popup_label(std::string_view name, std::uint64_t serial);

// Position and size of a pop-up from the features of its window.open call, in the
// window system's units. Unset members are the platform's choice.
struct PopupGeometry {
    std::optional<int> x;
    std::optional<int> y;
    std::optional<int> width;
    std::optional<int> height;
};

// The engine's reading of the features (x, y, width, height; 0 where a feature was not
// given) becomes a geometry: a size of 0 is unset, and a position is used only when the
// features gave one that is not the top-left corner, which is where an engine puts an
// unset one.
PopupGeometry popup_geometry(int x, int y, int width, int height);

}
