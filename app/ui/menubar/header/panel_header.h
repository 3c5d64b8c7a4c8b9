#pragma once

#include <QWidget>
#include <optional>

#include "shared/core/date.h"
#include "shared/records/estimate.h"
#include "shared/records/reading.h"

namespace avrine {

namespace views {
class AvrineBarView;
class Text;
}  // namespace views

// The panel's header: the headline with the percentage beside it, the subline and the likely range over
// the time-left bar.
class PanelHeader final : public QWidget {
 public:
  explicit PanelHeader(QWidget* parent = nullptr);
  void refresh(const Estimate& estimate, const std::optional<Reading>& reading, Date now);

 private:
  QWidget* text_;
  views::Text* headline_;
  views::Text* percent_;
  views::Text* subline_;
  views::Text* range_;
  views::AvrineBarView* bar_;
};

}  // namespace avrine
