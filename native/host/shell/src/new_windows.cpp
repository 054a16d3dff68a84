/*
 * Decides how a requested new window is handled, and derives a popup's label and geometry. The
 * functions keep no state; the caller supplies the serial.
 */
#include <korvane/shell/bridge.hpp>
#include <korvane/shell/new_windows.hpp>

namespace korvane::shell {

NewWindowAction classify_new_window(std::string_view url, std::string_view opener_url, std::string_view internal_origin)
{
    auto target = origin_of(url);
    if (target.empty())
        return NewWindowAction::Refuse; // about:blank, javascript:, data:, mailto: ... have no origin to show
    // Both ends must be internal; an internal page opened from elsewhere falls through to the
    // scheme check.
    if (target == internal_origin && origin_of(opener_url) == internal_origin)
        return NewWindowAction::OpenPopup;
    if (target.starts_with("http://") || target.starts_with("https://"))
        return NewWindowAction::OpenExternally;
    return NewWindowAction::Refuse;
}

std::string popup_label(std::string_view name, std::uint64_t serial)
{
    // Serial 7 gives "popup-7", while a window named "7" gives "popup:7", so the two never
    // collide.
    if (name.empty() || name.starts_with("_"))
        return "popup-" + std::to_string(serial);
    return "popup:" + std::string(name);
}

PopupGeometry popup_geometry(int x, int y, int width, int height)
{
    PopupGeometry geometry;
    if (width > 0)
        geometry.width = width;
    if (height > 0)
        geometry.height = height;
    // Only 0,0 counts as unplaced; 0,50 sets both coordinates.
    if (x != 0 || y != 0) {
        geometry.x = x;
        geometry.y = y;
    }
    return geometry;
}

}
