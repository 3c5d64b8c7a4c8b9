#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/settings_store.h"
#include "platform/tray/status_item.h"
#include "shared/core/clock.h"
#include "shared/core/observable.h"
#include "shared/core/run_loop.h"
#include "shared/records/estimate.h"

class QPalette;

namespace avrine {

class BatteryMonitor;

// What the menu-bar item shows: a system symbol or the drawn battery glyph, and the short text beside
// it. Decided here from the estimate and the two settings, without a display.
namespace MenuBarLabel {

struct Content {
  enum class Icon { symbol, glyph };
  Icon icon = Icon::symbol;
  std::string symbol;    // with Icon::symbol
  double level = 0;      // with Icon::glyph: the fill, 0…1
  bool plugged = false;  // with Icon::glyph: the bolt
  std::optional<std::string> text;
  bool operator==(const Content&) const = default;
};

// Whether the glyph runs its fill animation: while charging, unless the desktop asks for less motion.
bool animates(const Estimate& estimate, bool reduceMotion);
// The percent "74%" (not localized), followed by "% · " and the menu-bar text unless that already ends in "%".
std::string labelText(const Estimate& estimate, MenuBarMode mode, bool showPercent, Date now);
// `frame` is the animation's step, 0…10; it sets the fill while the glyph animates.
Content content(const Estimate& estimate, MenuBarMode mode, bool showPercent, Date now, bool reduceMotion, int frame);
// "Avrine, Battery 74 percent, 2 h 5 min left, Until about 16:05".
std::string accessibilityLabel(const Estimate& estimate, Date now);

inline constexpr int kFrames = 11;             // 0.0, 0.1, … 1.0
inline constexpr double kFrameInterval = 0.3;  // seconds

}  // namespace MenuBarLabel

// The label's icon as a symbolic icon of our own: a name ending in "-symbolic" that differs for every
// picture (the glyph's level in twentieths and its bolt, or the symbol), and its drawing as filled
// shapes in one colour that trays recolour to their own text colour. Empty for a symbol we have no
// drawing of.
struct SymbolicIcon {
  std::string name;
  std::string svg;
  bool operator==(const SymbolicIcon&) const = default;
};
SymbolicIcon symbolicIcon(const MenuBarLabel::Content& content);

// The label drawn into pixels: the icon at the sizes trays ask for, in the palette's text colour, at
// the device pixel ratio of the screen. Needs a QGuiApplication.
std::vector<IconPixels> labelIcon(const MenuBarLabel::Content& content, const QPalette& palette, double dpr);

// The label of the menu-bar item: recomputes its content when the estimate or the two settings change
// and at every step of the fill animation (a repeating timer on the main loop, running only while the
// glyph animates), and hands the look to the tray item. Where the tray cannot show a label, the text
// leads the tooltip instead. Main thread only.
class MenuBarLabelView {
 public:
  struct Inputs {
    BatteryMonitor& monitor;
    SettingsStore& settings;
    RunLoop& loop;
    const Clock& clock;
    std::function<bool()> reduceMotion;        // read at every evaluation
    std::function<std::string()> toolTipBody;  // what the tooltip says under its title
    std::function<double()> devicePixelRatio;
  };

  MenuBarLabelView(Inputs inputs, StatusItem& item);
  MenuBarLabelView(const MenuBarLabelView&) = delete;
  MenuBarLabelView& operator=(const MenuBarLabelView&) = delete;

  // Recomputes and shows the label now (also when the palette changed).
  void refresh();
  // Takes the item off the tray; refresh() shows it again.
  void hide();

  int frame() const { return frame_; }
  bool animating() const { return animation_.isActive(); }
  const MenuBarLabel::Content& content() const { return content_; }
  const StatusItemLook& look() const { return look_; }

 private:
  void update();
  void step();
  void followAnimation(bool animate);
  const std::vector<IconPixels>& icon(const QPalette& palette, double dpr);

  Inputs in_;
  StatusItem& item_;
  int frame_ = 0;
  bool shown_ = true;
  MenuBarLabel::Content content_;
  StatusItemLook look_;
  // The icons drawn so far, by picture (icon kind, symbol, fill, bolt), ink (ARGB) and pixel ratio: the
  // fill animation draws each of its steps once, and later cycles take them from here.
  using IconKey = std::tuple<int, std::string, double, bool, std::uint32_t, double>;
  std::map<IconKey, std::vector<IconPixels>> icons_;
  Timer animation_;
  Subscription estimateSub_, modeSub_, percentSub_;
};

}  // namespace avrine
