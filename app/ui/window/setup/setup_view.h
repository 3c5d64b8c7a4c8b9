#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/services/service.h"
#include "shared/core/observable.h"
#include "shared/views/view_style.h"

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace avrine {

class AppContainer;
class ChargeController;
class SettingsStore;

namespace views {
class SymbolLabel;
}

// What the setup window decides, apart from drawing it.
namespace SetupView {

// What a row's button does.
enum class Action { none, turnOn, turnOff, install };

struct Row {
  std::string symbol;
  std::string title;
  std::string explanation;
  std::string status;
  bool good = false;
  std::optional<std::string> button;  // none: the row has no button
  Action action = Action::none;
  bool operator==(const Row&) const = default;
};

// The login item's row for its status.
Row loginRow(ServiceStatus status);
// The charge helper's row for its status. On a battery whose driver lets nothing limit charging the row
// says so and offers nothing to install; so does it for the simulated battery (`simulatedBattery`), shown
// because no battery of this machine could be read, naming it.
Row helperRow(ServiceStatus status, bool controllable = true, bool simulatedBattery = false);

// The line under the rows after a failed Turn On, Turn Off or Install (the Charging page's words).
std::string turnOnError(const std::string& description);
std::string turnOffError(const std::string& description);
std::string installError(const std::string& description);

// The colour of a row's symbols: the accent (or the status's tint), brought out far enough to stand out
// from the row's card at 3:1, what a symbol needs, in any palette.
QColor symbolColour(const QPalette& palette, std::optional<views::Tint> tint = std::nullopt);

}  // namespace SetupView

// Gets the login item and the charge helper ready: two rows with their status and the button that
// changes it, the last failure of Turn On, Turn Off or Install, "Don't show this at launch" and Done. The
// statuses are read again each time the app becomes active. Main thread only.
class SetupWindowView final : public QWidget {
 public:
  struct Context {
    SettingsStore& settings;
    ChargeController& charge;
    Service* loginItem = nullptr;  // none: the login item reads as not found
    // What Done does; none: close the window.
    std::function<void()> onDone;
    // False where the battery's driver offers neither charge thresholds nor a charge behaviour.
    bool chargeControllable = true;
    // The battery shown is the simulated one, as no battery of this machine could be read.
    bool simulatedBattery = false;
  };

  explicit SetupWindowView(Context context, QWidget* parent = nullptr);
  ~SetupWindowView() override;

  // Reads the login item's status and the helper's afresh (the helper's observers hear of it only
  // when it changed).
  void refresh();
  // The buttons' actions.
  void turnOn();
  void turnOff();
  void install();
  void done();

  // Makes the window as tall as the content at its width.
  void fitWindow();

  ServiceStatus loginStatus() const { return loginStatus_; }
  const std::optional<std::string>& error() const { return error_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void rebuild();
  void run(SetupView::Action action);
  QWidget* makeRow(const SetupView::Row& row);

  Context context_;
  ServiceStatus loginStatus_ = ServiceStatus::notFound;
  std::optional<std::string> error_;
  QVBoxLayout* rows_ = nullptr;
  views::SymbolLabel* errorLine_ = nullptr;
  QCheckBox* dontShow_ = nullptr;
  Subscription helperStatus_;
  Subscription showSetting_;
  QMetaObject::Connection activation_;
};

// The window "setup": "Set Up Avrine", 520 wide, as tall as its content, centred. `onDone` (may be
// empty) is what Done does; empty closes the window.
std::unique_ptr<QWidget> makeSetupWindow(AppContainer& container, std::function<void()> onDone = {});

}  // namespace avrine
