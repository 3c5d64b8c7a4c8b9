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

// The label's icon composed for the tray: its pixels (labelIcon) and its symbolic drawing (symbolicIcon).
struct LabelIcon {
  IconSizes pixels;
  SymbolicIcon symbolic;
};
LabelIcon composeLabelIcon(const MenuBarLabel::Content& content, const QPalette& palette, double dpr);

// When the label's texts next change by the passing of time alone: the texts count whole minutes to the
// estimate's times (time left, to the target, to full) and tell the run-out time's range, so they stay as
// they are until one of those counts changes. Date::distantFuture() when none can.
Date textsChangeAfter(const Estimate& estimate, Date now);

// The label of the menu-bar item: recomputes its content when the estimate or the two settings change
// and at every step of the fill animation (a repeating timer on the main loop, running only while the
// glyph animates), and hands the look to the tray item. Where the tray cannot show a label, the text
// leads the tooltip instead. A step costs little: its texts are kept while what they say stays (same
// estimate, settings and language, no minute they count passed), its icon is composed once per picture,
// palette and pixel ratio and handed out again at every later cycle, and the tray item hears nothing
// when nothing changed. Main thread only.
class MenuBarLabelView {
 public:
  struct Inputs {
    BatteryMonitor& monitor;
    SettingsStore& settings;
    RunLoop& loop;
    const Clock& clock;
    std::function<bool()> reduceMotion;  // read at every evaluation
    // What the tooltip says under its title; made again when the label's texts are (it may depend on the
    // estimate, the language and the whole minutes to the estimate's times, nothing else).
    std::function<std::string()> toolTipBody;
    std::function<double()> devicePixelRatio;
    // Composes an icon the label has not shown yet in this palette and pixel ratio; composeLabelIcon
    // unless set.
    std::function<LabelIcon(const MenuBarLabel::Content&, const QPalette&, double dpr)> composeIcon = {};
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
  // What the texts were made from, and until when they hold.
  struct Texts {
    Estimate estimate;
    MenuBarMode mode = MenuBarMode::timeLeft;
    bool showPercent = false;
    bool reduceMotion = false;
    std::uint64_t language = 0;
    Date from, until;
    MenuBarLabel::Content content;  // at the animation's first step
  };

  void update();
  void step();
  void followAnimation(bool animate);
  // Makes the texts again where what they say may have changed (true when it did); `changed` is set when
  // the look's texts changed.
  bool updateTexts(const Estimate& estimate, bool reduceMotion, Date now, bool& changed);
  const LabelIcon& icon(const QPalette& palette, double dpr);

  Inputs in_;
  StatusItem& item_;
  int frame_ = 0;
  bool shown_ = true;
  bool sent_ = false;  // the item shows look_
  std::optional<Texts> texts_;
  MenuBarLabel::Content content_;
  StatusItemLook look_;
  // The icons composed so far, by picture (icon kind, symbol, fill in twentieths, bolt), ink (ARGB) and
  // pixel ratio: the fill animation composes each of its steps once, and later cycles take them from here.
  using IconKey = std::tuple<int, std::string, int, bool, std::uint32_t, double>;
  std::map<IconKey, LabelIcon> icons_;
  Timer animation_;
  Subscription estimateSub_, modeSub_, percentSub_;
};

}  // namespace avrine
