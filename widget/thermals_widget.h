#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/records/component_temp.h"
#include "shared/records/shared_snapshot.h"
#include "widget/snapshot_widget.h"
#include "widget/widget_api.h"

class QWidget;

// The thermals widget (how hot the machine runs, the fans, whether it is slowed down, and a chart of
// the last four hours) and the component temperatures widget, which share their provider, entry and
// header.
namespace avrine::ThermalsWidget {

inline constexpr const char* kKind = "AvrineThermalsWidget";
inline constexpr const char* kComponentsKind = "AvrineComponentTempsWidget";
inline constexpr double kReload = 1800;

struct Entry final : widgets::Entry {
  SharedSnapshot snapshot;
};

// 78 °C, the GPU at 61 °C, fans at 2400 of 7800 rpm and a wave over the last four hours.
SharedSnapshot sampleSnapshot(Date now);

// The provider both widgets share.
class Provider : public widgets::SnapshotWidget<Entry> {
 private:
  SharedSnapshot sample(Date now) const override { return sampleSnapshot(now); }
  bool shows(const SharedSnapshot& s, Date) const override { return s.load.has_value(); }
  double reloadAfter() const override { return kReload; }
};

// The header: the thermometer and the thermal state in words.
struct Header {
  std::string symbol;
  std::string label;  // empty without a load
  bool red = false;
  bool operator==(const Header&) const = default;
};
Header header(const std::optional<SystemLoad>& load);

// The figures block below the header: the hint, or the CPU figure with the GPU and fan lines.
struct Figures {
  bool hint = false;               // "Open Avrine to update" in place of the figures
  std::string cpu;                 // "78 °C", or "—"
  std::string sensors;             // "CPU": whose the figure is
  std::optional<std::string> gpu;  // "GPU 61 °C"
  std::optional<std::string> fans;
  bool operator==(const Figures&) const = default;
};

struct Series {
  std::vector<std::pair<Date, double>> cpu, gpu;
  std::vector<Date> throttled;  // every throttled point, drawn as a band
  bool operator==(const Series&) const = default;
};

// What an entry shows.
struct Content {
  bool stale = false;
  std::optional<SystemLoad> load;  // the shown load: none when stale
  Header header;
  Figures figures;
  bool chart = false;  // at least two points with a temperature
  Series series;
  bool legendCPU = false, legendGPU = false;
  std::optional<std::string> updated;
  std::vector<ComponentTemp> components;  // empty when stale
  bool operator==(const Content&) const = default;
};
Content content(const Entry& entry);

// The component block: the rows, or the hint, or "—" when nothing at all reports a temperature.
enum class ComponentBlock { rows, hint, dash };
ComponentBlock componentBlock(const Content& content);
// The filled share of a component's bar: 30 °C or less empty, 110 °C or more full.
double barFraction(double celsius);

// The views both widgets share: the header and the component rows (with a bar per row, or without).
QWidget* headerView(const Header& header);
QWidget* componentRows(const std::vector<ComponentTemp>& rows, bool bars);
QWidget* componentBlockView(const Content& content, bool bars);

class Widget final : public Provider {
 public:
  std::string kind() const override { return kKind; }
  std::string displayName() const override;
  std::string description() const override;
  std::vector<widgets::Family> families() const override;
  std::unique_ptr<QWidget> view(const widgets::Entry& entry, widgets::Family family) const override;
};

class ComponentsWidget final : public Provider {
 public:
  std::string kind() const override { return kComponentsKind; }
  std::string displayName() const override;
  std::string description() const override;
  std::vector<widgets::Family> families() const override;
  std::unique_ptr<QWidget> view(const widgets::Entry& entry, widgets::Family family) const override;
};

}  // namespace avrine::ThermalsWidget
