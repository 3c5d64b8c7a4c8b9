#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/core/date.h"
#include "shared/core/run_loop.h"
#include "shared/records/network_records.h"

class QWidget;

namespace avrine {

class Clock;
class Defaults;

// What the widget plug-in offers its host, and what the host hands it. The host (avrine-widgets)
// loads the plug-in, asks each widget for a timeline, shows the entry whose date has come and asks
// again when the timeline says so or the app's data changed. The plug-in never writes shared state.
namespace widgets {

// The sizes a widget comes in.
enum class Family { small, medium, large };
inline const char* toString(Family family) {
  switch (family) {
    case Family::small: return "small";
    case Family::medium: return "medium";
    case Family::large: return "large";
  }
  return "small";
}
// "small", "medium", "large", or their initials in either case.
inline std::optional<Family> familyFromString(std::string_view text) {
  if (text == "small" || text == "S" || text == "s") return Family::small;
  if (text == "medium" || text == "M" || text == "m") return Family::medium;
  if (text == "large" || text == "L" || text == "l") return Family::large;
  return std::nullopt;
}

// The size of a widget of a family in logical pixels, as the host places it before its view exists.
struct PixelSize {
  int width = 0;
  int height = 0;
};
inline constexpr PixelSize pixelSize(Family family) {
  switch (family) {
    case Family::small: return {170, 170};
    case Family::medium: return {364, 170};
    case Family::large: return {364, 382};
  }
  return {170, 170};
}
// The radius of a widget's rounded corners, which the host cuts its window to where the desktop does
// not composite.
inline constexpr double kCornerRadius = 20;

// One state of a widget, shown from its date on. Each widget has its own entry type.
struct Entry {
  Date date;
  virtual ~Entry() = default;
};

struct Timeline {
  std::vector<std::shared_ptr<const Entry>> entries;  // in date order, never empty
  Date reloadAfter;                                   // when the host asks for a new timeline
};

// What a provider may use.
struct Context {
  const Defaults* appGroup = nullptr;  // the app-group defaults the app publishes in; none when unavailable
  const Clock* clock = nullptr;
  RunLoop* loop = nullptr;  // for a provider that measures over time
  bool preview = false;  // asked for a gallery picture, not for the desktop
};

// One kind of widget.
class Widget {
 public:
  virtual ~Widget() = default;
  virtual std::string kind() const = 0;
  virtual std::string displayName() const = 0;  // localized
  virtual std::string description() const = 0;  // localized
  virtual std::vector<Family> families() const = 0;
  // The user's options and their defaults, as a JSON object; empty for a widget without options.
  virtual nlohmann::json defaultConfiguration() const { return nlohmann::json::object(); }

  // Sample data for a widget that is still being placed.
  virtual std::shared_ptr<const Entry> placeholder(Date now, const nlohmann::json& configuration) const = 0;
  // One entry for now, for the gallery.
  virtual std::shared_ptr<const Entry> snapshot(const Context& context, const nlohmann::json& configuration) const = 0;
  // The timeline, handed to `done` on the context's loop: at once for most widgets, after a measurement
  // for some. Destroying the returned timer drops a timeline still being made, and `done` is not called.
  [[nodiscard]] virtual Timer timeline(const Context& context, const nlohmann::json& configuration,
                                       std::function<void(Timeline)> done) const = 0;
  // The view of one entry of this widget in `family`.
  virtual std::unique_ptr<QWidget> view(const Entry& entry, Family family) const = 0;
};

// A control of the app's tray menu and desktop entry: its state comes from the app-group defaults, its
// action runs in the app.
struct Control {
  std::string kind;
  std::string displayName;  // localized
  std::string description;  // localized
};

// What a control shows now.
struct ControlValue {
  bool on = false;   // the toggle's state; false for a button
  std::string text;  // the label: the title, or the button's value
  std::string symbol;
};

// The plug-in's contents, in the order the host lists them.
class Bundle {
 public:
  virtual ~Bundle() = default;
  virtual std::vector<const Widget*> widgets() const = 0;
  virtual std::vector<Control> controls() const = 0;
  // Kinds are matched ignoring case: "avrinewidget" is the AvrineWidget a user typed in lower case.
  const Widget* widget(std::string_view kind) const {
    for (const Widget* w : widgets())
      if (sameKind(w->kind(), kind)) return w;
    return nullptr;
  }
  static bool sameKind(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
  // What the control of `kind` shows now; none for a kind the bundle does not offer.
  virtual std::optional<ControlValue> controlValue(std::string_view kind, const Context& context) const = 0;
  // A snapshot with every part filled as the app would publish it at `now`, in its stored form: what
  // the pictures of the widgets are drawn from.
  virtual std::string sampleSnapshot(Date now) const = 0;
  // The language and resources the plug-in's texts use; none for the user's own.
  virtual void setLocale(std::optional<std::string> localeId) = 0;
  virtual void setResourceDirectory(const std::string& folder) = 0;
};

}  // namespace widgets
}  // namespace avrine

// The plug-in's one exported symbol: the bundle, made on first call and kept for the process.
extern "C" avrine::widgets::Bundle* avrineWidgetBundle();
inline constexpr const char* kAvrineWidgetBundleSymbol = "avrineWidgetBundle";
