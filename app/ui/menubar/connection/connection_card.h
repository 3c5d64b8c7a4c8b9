#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "shared/records/network_records.h"

class QVBoxLayout;

namespace avrine {

// One app row of the card.
struct ConnectionAppRow {
  std::string app;  // as measured
  std::string label;
  std::string value;
  std::string tooltip;
  bool operator==(const ConnectionAppRow&) const = default;
};

// Everything the card shows, decided from its four values.
struct ConnectionCardContent {
  std::string kindLabel;
  std::string symbol;
  std::optional<std::string> detail;  // signal and link rate
  bool metered = false;
  bool tracking = false;  // false: "Network tracking is off" and nothing below it
  std::string download, upload;
  std::string todayDetail, todayValue;
  std::vector<ConnectionAppRow> apps;
  bool operator==(const ConnectionCardContent&) const = default;
};

namespace ConnectionCard {
// `rate` absent means network tracking is off; `today`'s seconds are not used; every app is listed, in
// the order given.
ConnectionCardContent content(const NetworkConnection& connection, const std::optional<NetworkDelta>& rate,
                              const NetworkDelta& today, const std::vector<AppNetwork>& apps);
// The symbol of a connection kind.
std::string kindSymbol(NetworkConnection::Kind kind);
}  // namespace ConnectionCard

// A compact summary of the internet connection: how the machine is connected and how well, whether the
// connection is metered, the current download and upload rates, today's traffic and the apps that
// moved the most. It keeps no state: its host hands it new values (the panel every 2 s while shown).
class ConnectionCardView : public QWidget {
 public:
  explicit ConnectionCardView(QWidget* parent = nullptr);
  void setValues(const NetworkConnection& connection, const std::optional<NetworkDelta>& rate,
                 const NetworkDelta& today, const std::vector<AppNetwork>& apps);
  const ConnectionCardContent& content() const { return content_; }

 private:
  void rebuild();
  void refreshFigures();  // the same rows, new figures
  ConnectionCardContent content_;
  QWidget* body_ = nullptr;
  QVBoxLayout* layout_;
};

}  // namespace avrine
