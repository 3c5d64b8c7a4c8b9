#pragma once

#include <QDialog>
#include <functional>

#include "app/charge/charge_hardware.h"
#include "app/charge/charge_restore.h"

class QPushButton;

namespace avrine {

// The modal sheet in which the user allows charge control to change the battery's charging: it says
// exactly what the helper changes on this machine and how normal charging comes back. It only calls the
// action it is given: Allow (Return) calls `onAllow`, Cancel (Escape, or closing it) `onCancel`, each
// exactly once. Its host closes it.
class ConsentSheet final : public QDialog {
 public:
  static constexpr int kWidth = 500;

  // `restore`: what the battery goes back to when the helper lets go.
  ConsentSheet(const ChargeHardware& hardware, std::function<void()> onAllow, std::function<void()> onCancel,
               QWidget* parent = nullptr, const ChargeRestore& restore = {});

  QPushButton* allowButton() const { return allow_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  // The sheet stays on top of its window with the input under every window manager: it names that window as
  // its transient parent, and comes back up whenever that window is shown or activated.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void bringUp();

  QPushButton* allow_;
  QPushButton* cancel_;
};

}  // namespace avrine
