#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "app/integration/update_checker.h"
#include "shared/core/observable.h"

class QProgressBar;
class QPushButton;

namespace avrine {

namespace views {
class Text;
}

// What the update banner shows: nothing while no update is on offer; otherwise the offered version, its
// notes, the button and the last outcome of a check, download or install.
struct UpdateBanner {
  std::string title;                 // "Avrine 1.5 is available"
  std::optional<std::string> notes;  // verbatim
  std::string button;                // "Download & Install", or "Downloading…" while one runs
  bool buttonEnabled = true;
  std::optional<int> percent;          // of the download, while one runs and its size is known
  std::optional<std::string> message;  // verbatim

  bool operator==(const UpdateBanner&) const = default;

  static std::optional<UpdateBanner> make(const std::optional<UpdateInfo>& available, bool downloading,
                                          const std::optional<std::string>& message,
                                          std::optional<double> progress = std::nullopt);
};

// The banner as a card on a light blue fill. It hides itself (and takes no space) while nothing is on
// offer, and follows the checker's state. The button starts a download and install the user asked for.
// Give it its parent when making it: shown without one, it would open as a window of its own.
class UpdateBannerView final : public QWidget {
 public:
  explicit UpdateBannerView(UpdateChecker& updates, QWidget* parent = nullptr);

  const std::optional<UpdateBanner>& banner() const { return banner_; }
  QPushButton* button() const { return button_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void refreshIcon();

  UpdateChecker& updates_;
  std::optional<UpdateBanner> banner_;
  QWidget* icon_;
  views::Text* title_;
  views::Text* notes_;
  views::Text* message_;
  QPushButton* button_;
  QProgressBar* progress_;
  Subscription availableSub_, downloadingSub_, messageSub_, progressSub_;
};

}  // namespace avrine
