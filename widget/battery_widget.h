#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/records/shared_snapshot.h"
#include "widget/widget_api.h"

// The battery widget: how long the battery lasts or when it is charged, with the level, the recent
// charge, what draws power and the apps that used the most energy. Its timeline projects one snapshot
// up to two hours ahead, so the widget keeps counting down without the app.
namespace avrine::BatteryWidget {

inline constexpr const char* kKind = "AvrineWidget";
inline constexpr double kHorizon = 7200;
inline constexpr double kStaleReload = 3600;

// The user's options: what the headline shows first, and the apps and chart sections.
struct Configuration {
  bool clockFirst = true;  // "headline": "clock" (the default) or "timeLeft"
  bool showApps = true;
  bool showChart = true;
  bool operator==(const Configuration&) const = default;

  static Configuration from(const nlohmann::json& options);  // unknown or missing options keep their default
  nlohmann::json json() const;
};

struct Entry final : widgets::Entry {
  Estimate estimate;  // the snapshot's estimate aged to the entry's date, or the stale estimate
  SharedSnapshot snapshot;
  bool clockFirst = true;
  bool showApps = true;
  bool showChart = true;
};

// Eight hours of a steady drain, three apps and a light load: the gallery's picture.
SharedSnapshot sampleSnapshot(Date now);
Entry entry(Date date, const SharedSnapshot& snapshot, const Configuration& configuration);
// The dates of a projected timeline: now, then every five minutes, every minute within the last half
// hour before the estimate's end, up to the end or the horizon.
std::vector<Date> timelineDates(const Estimate& estimate, Date now, double horizon);
// The timeline for a snapshot read at `now`.
widgets::Timeline timeline(const SharedSnapshot& snapshot, Date now, const Configuration& configuration);

// What the view shows, decided from an entry.
enum class LevelColor { green, orange, red };

struct AppRow {
  std::string label;    // the app's friendly name
  double share = 0;     // 0…1
  std::string percent;  // the share as a whole percent
  std::string accessibilityLabel;
  bool operator==(const AppRow&) const = default;
};

struct Content {
  std::string symbol;                  // the header's battery symbol
  std::optional<std::string> percent;  // the header's percent; none without a battery
  std::string headline;
  std::optional<std::string> phrase;  // the line under the headline
  std::string accessibilityLabel;     // of the headline block
  bool levelBar = true;               // small and medium
  double levelFraction = 0;
  LevelColor levelColor = LevelColor::green;
  bool timeLeftBar = false;  // medium and large
  std::optional<std::string> likelyRange;
  std::optional<std::string> powerDraw;
  bool chart = false;                       // enough history to draw
  std::optional<AppRow> topApp;             // medium: the app line …
  std::optional<std::string> systemLine;    // … or else the system line
  std::vector<AppRow> appRows;              // large, when apps are shown: up to three
  std::optional<std::string> updated;       // large: beside the apps heading
  std::optional<std::string> footerPower;   // large: the bolt line
  std::optional<std::string> footerHealth;  // large: the health line
  bool operator==(const Content&) const = default;
};

Content content(const Entry& entry);
// An app's share of the energy: of the battery's energy when known, else of the listed apps' sum.
double share(const AppEnergy& app, const SharedSnapshot& snapshot);
LevelColor levelColor(const Estimate& estimate);

class Widget final : public widgets::Widget {
 public:
  std::string kind() const override { return kKind; }
  std::string displayName() const override;
  std::string description() const override;
  std::vector<widgets::Family> families() const override;
  nlohmann::json defaultConfiguration() const override { return Configuration{}.json(); }
  std::shared_ptr<const widgets::Entry> placeholder(Date now, const nlohmann::json& configuration) const override;
  std::shared_ptr<const widgets::Entry> snapshot(const widgets::Context& context,
                                                 const nlohmann::json& configuration) const override;
  Timer timeline(const widgets::Context& context, const nlohmann::json& configuration,
                 std::function<void(widgets::Timeline)> done) const override;
  std::unique_ptr<QWidget> view(const widgets::Entry& entry, widgets::Family family) const override;
};

}  // namespace avrine::BatteryWidget
