/*
 * Asks the X server who owns the compositing manager's selection. The constructor connects and
 * turns the selection's name into an atom once; active() then costs one round trip per call, and
 * gives no answer if either of those steps failed.
 */
#include "platform/widgets/compositing.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace avrine {

X11Compositing::X11Compositing(const std::string& display) {
  int screen = 0;
  connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen);
  // xcb_connect returns an object even when it fails, so the error is asked for separately and the
  // destructor still has to disconnect it.
  if (xcb_connection_has_error(connection_)) return;
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  const auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
  // xcb allocates replies with malloc, hence free as the deleter.
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
  if (reply) atom_ = reply->atom;
}

X11Compositing::~X11Compositing() {
  if (connection_) xcb_disconnect(connection_);
}

std::optional<bool> X11Compositing::active() const {
  if (!connection_ || xcb_connection_has_error(connection_) || atom_ == XCB_ATOM_NONE) return std::nullopt;
  const auto cookie = xcb_get_selection_owner(connection_, atom_);
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
      xcb_get_selection_owner_reply(connection_, cookie, nullptr), &std::free);
  if (!reply) return std::nullopt;
  return reply->owner != XCB_NONE;
}

}  // namespace avrine
