#pragma once

#include <optional>
#include <string>

struct xcb_connection_t;

namespace avrine {

// Whether a compositing manager runs on an X display, that is whether the transparent pixels of a
// window show what lies below it. Where none runs they come out black, so a window with round corners
// needs a shape of its own. Holds its own connection to the display.
class X11Compositing {
 public:
  // Connects to `display` (DISPLAY when empty). A display that cannot be reached answers nothing.
  explicit X11Compositing(const std::string& display = {});
  ~X11Compositing();
  X11Compositing(const X11Compositing&) = delete;
  X11Compositing& operator=(const X11Compositing&) = delete;

  // Whether the compositing manager's selection of the default screen (_NET_WM_CM_Sn) has an owner,
  // asked of the server each time, since a compositor can start and stop while we run.
  std::optional<bool> active() const;

 private:
  xcb_connection_t* connection_ = nullptr;
  unsigned atom_ = 0;
};

}  // namespace avrine
