#pragma once

#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "app/charge/charge_controller.h"
#include "app/charge/charge_hardware.h"
#include "app/core/settings_store.h"
#include "app/ui/window/charging/charging_actions.h"
#include "app/ui/window/charging/charging_content.h"
#include "app/ui/window/charging/consent_sheet.h"
#include "app/ui/window/common/page.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimeEdit;
class QVBoxLayout;

namespace avrine {

class Stepper;
class ToggleSwitch;
namespace views {
class Card;
class SymbolLabel;
class Text;
}  // namespace views

// What the charging page is handed.
struct ChargingPageContext {
  ChargeController& charge;
  SettingsStore& settings;
  RunLoop& loop;
  std::function<void()> sample;  // the monitor's immediate sample
  ChargeHardware hardware;
};

// The Charging page: installing and approving the helper, the Charge Control switch with its consent
// sheet, the limit with its band and Top Up, the Top Up schedule, calibration, protection, Low Power
// Mode and (where the machine has one) the charge light. It keeps no copy of the settings: every control
// shows the stored charge settings and writes them back through ChargingActions at once. The helper's
// status is read again whenever the app becomes active.
class ChargingPage final : public Page {
 public:
  explicit ChargingPage(ChargingPageContext context, QWidget* parent = nullptr);
  ~ChargingPage() override;
  void refresh(const PageData& data, Date now) override;

  ChargingActions& actions() { return *actions_; }

  // The sections shown, by their header, in order, and whether each responds (tests and pictures).
  std::vector<QString> sectionTitles() const;
  bool sectionEnabled(ChargingContent::Section section) const;
  ToggleSwitch* chargeControlSwitch() const { return controlSwitch_; }
  QPushButton* helperButton() const { return helperButton_; }
  QPushButton* removeButton() const { return removeButton_; }
  QSlider* limitSlider() const { return limitSlider_; }
  QPushButton* topUpButton() const { return topUpButton_; }
  // "Topping up to 100%", shown in the Top Up row's place of its explanation while Top Up runs.
  QWidget* toppingUpLabel() const;
  // The schedule's day buttons in the calendar's order, each with its weekday (1 is Sunday).
  const std::vector<std::pair<int, QAbstractButton*>>& weekdayButtons() const { return weekdays_; }
  ToggleSwitch* lowPowerSwitch() const { return lowPowerSwitch_; }
  ConsentSheet* consentSheet() const { return sheet_; }
  QMessageBox* calibrationConfirmation() const { return confirmation_; }
  // The texts of the rows that come and go, as shown (empty while hidden).
  QString statusLineText() const;
  QString heldText() const;
  QString errorText() const;
  QString errorToolTip() const;
  QString helperErrorText() const;
  QString footerText() const;

 private:
  // What the battery goes back to when the helper lets go, as far as the app knows it now.
  ChargeRestore restore() const;
  struct SectionView {
    ChargingContent::Section id;
    views::Card* card;
    QVBoxLayout* rows;
  };
  SectionView& section(ChargingContent::Section id);
  SectionView addSection(ChargingContent::Section id, QWidget* column);
  void buildChargeControl();
  void buildLimit();
  void buildSchedule();
  void buildCalibration();
  void buildProtection();
  void buildLowPowerMode();
  void buildLight();
  // Shows the stored settings and the services' state.
  void apply();
  void showConsentSheet(bool show);
  void showCalibrationConfirmation(bool show);

  ChargingPageContext context_;
  std::unique_ptr<ChargingActions> actions_;
  std::optional<Reading> reading_;
  std::optional<double> fullChargeLife_;
  Date now_;
  bool applying_ = false;
  std::vector<SectionView> sections_;
  views::Text* footer_ = nullptr;

  // Charge Control.
  QWidget* helperRow_ = nullptr;
  views::Text* helperTitle_ = nullptr;
  views::Text* helperDetail_ = nullptr;
  QPushButton* helperButton_ = nullptr;
  views::SymbolLabel* helperError_ = nullptr;
  QWidget* controlRows_ = nullptr;
  ToggleSwitch* controlSwitch_ = nullptr;
  views::Text* statusLine_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  views::SymbolLabel* held_ = nullptr;
  views::SymbolLabel* error_ = nullptr;

  // Limit.
  QSlider* limitSlider_ = nullptr;
  views::Text* limitValue_ = nullptr;
  views::Text* sailingValue_ = nullptr;
  Stepper* sailing_ = nullptr;
  views::Text* limitNote_ = nullptr;
  QWidget* topUpRow_ = nullptr;
  views::Text* topUpText_ = nullptr;
  views::SymbolLabel* toppingUp_ = nullptr;
  QPushButton* topUpButton_ = nullptr;

  // Schedule.
  ToggleSwitch* scheduleSwitch_ = nullptr;
  QWidget* scheduleRows_ = nullptr;
  QTimeEdit* fullBy_ = nullptr;
  std::vector<std::pair<int, QAbstractButton*>> weekdays_;
  views::Text* nextTarget_ = nullptr;

  // Calibration.
  QWidget* calibrationIdle_ = nullptr;
  QPushButton* calibrationStart_ = nullptr;
  QWidget* calibrationRunning_ = nullptr;
  views::Text* calibrationLine_ = nullptr;
  QProgressBar* calibrationProgress_ = nullptr;

  // Protection.
  ToggleSwitch* heatSwitch_ = nullptr;
  QWidget* heatRow_ = nullptr;
  views::Text* heatValue_ = nullptr;
  Stepper* heat_ = nullptr;
  ToggleSwitch* asleepSwitch_ = nullptr;
  ToggleSwitch* dischargeSwitch_ = nullptr;

  // Low Power Mode.
  ToggleSwitch* lowPowerSwitch_ = nullptr;
  QWidget* lowPowerRow_ = nullptr;
  views::Text* lowPowerValue_ = nullptr;
  Stepper* lowPower_ = nullptr;

  // Light.
  QComboBox* light_ = nullptr;

  QPointer<ConsentSheet> sheet_;
  QPointer<QMessageBox> confirmation_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace avrine
