#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/history/history_store.h"
#include "shared/records/history_points.h"

class QVBoxLayout;

namespace avrine {

namespace views {
class FittingText;
class Text;
}  // namespace views

class AppQuitter;
class QuitAppButton;

// One row of the app-energy list.
struct TopAppsRow {
  std::string app;  // as measured: the row's identity
  std::string label;
  std::string tooltip;
  double share = 0;
  std::string figure;              // "0.1 W · 36%" with the battery's energy, else "36%"
  std::string accessibilityValue;  // "36 percent of battery use"
  bool operator==(const TopAppsRow&) const = default;
};

struct TopAppsContent {
  bool batteryMode = false;
  std::vector<TopAppsRow> rows;
  std::string footer;
  bool operator==(const TopAppsContent&) const = default;
};

namespace TopApps {
// Battery mode when the battery's energy and time over the span are both above 0: each app's share of
// all battery use (at most 1) and its average power over the time on battery; otherwise each app's
// share of the listed apps' energy.
TopAppsContent content(const std::vector<AppEnergy>& apps, const std::string& period,
                       const std::optional<BatteryEnergy>& battery);
// The app under the pointer after it leaves `row`: a late leave of another row keeps the current one.
std::optional<std::string> afterLeave(const std::optional<std::string>& hovered, const std::string& row);
// The filled width of a share bar `width` wide: at least 4, a share that is negative or not a number
// counting as 0 and one above 1 as 1.
double fillWidth(double width, double share);
}  // namespace TopApps

// A bar as wide as it is given, a track with an orange fill of the share.
class ShareBar : public QWidget {
 public:
  explicit ShareBar(double share, int height = 5, QWidget* parent = nullptr);
  double share() const { return share_; }
  void setShare(double share);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double share_;
};

// A row of an app list: offers to quit its app while the pointer is over it (a short quit button that the
// row's layout places) and in its context menu.
class AppRowWidget : public QWidget {
 public:
  AppRowWidget(AppQuitter* quitter, std::string app, QWidget* parent = nullptr);
  const std::string& app() const { return app_; }
  QuitAppButton* quitButton() const { return quit_; }
  // Told of the pointer entering (true) and leaving (false); none: the row shows its own button.
  std::function<void(bool)> onHover;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  AppQuitter* quitter_;
  std::string app_;
  QuitAppButton* quit_;
};

// The apps that used the most energy over a span, with their share as a bar and a percentage and, when
// the battery's energy is known, their average power; hovering a row offers to quit its app, and so
// does its context menu. Also the menu-bar panel's apps section. New figures change each app's row in
// place (a press held on its quit button across a sample stands); a row comes and goes with its app.
class TopAppsView : public QWidget {
 public:
  TopAppsView(AppQuitter* quitter, QWidget* parent = nullptr);
  void setValues(const std::vector<AppEnergy>& apps, const std::string& period,
                 const std::optional<BatteryEnergy>& battery);
  const TopAppsContent& content() const { return content_; }
  const std::optional<std::string>& hovered() const { return hovered_; }
  std::vector<QuitAppButton*> quitButtons() const;
  // The rows, in the order shown.
  std::vector<AppRowWidget*> rows() const;
  // Pointer events of a row, as its widget reports them.
  void enterRow(const std::string& app);
  void leaveRow(const std::string& app);

 private:
  struct Row {
    AppRowWidget* widget = nullptr;
    views::FittingText* name = nullptr;
    views::Text* figure = nullptr;
    ShareBar* bar = nullptr;
  };
  Row makeRow(const std::string& app);
  void fill(Row& row, const TopAppsRow& content);
  void updateRows();
  void applyHover();

  AppQuitter* quitter_;
  TopAppsContent content_;
  bool shown_ = false;
  std::optional<std::string> hovered_;
  std::vector<Row> rows_;
  QVBoxLayout* layout_;
  views::Text* footer_;
};

}  // namespace avrine
