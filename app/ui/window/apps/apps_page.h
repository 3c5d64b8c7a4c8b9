#pragma once

#include <optional>
#include <string>

#include "app/ui/window/common/page.h"
#include "app/ui/window/common/usage_page.h"

namespace avrine {

class RangePickerView;

// The "Apps" section: the apps that used the most energy on battery over the page's own span.
class AppsPage final : public Page {
 public:
  AppsPage(UsagePageServices services, QWidget* parent = nullptr);
  void refresh(const PageData& data, Date now) override;
  RangePickerView* picker() const { return picker_; }

 private:
  RangePickerView* picker_ = nullptr;
  UsagePageServices services_;
  QVBoxLayout* content_;
  QWidget* body_ = nullptr;
  std::optional<std::string> shownKey_;
};

}  // namespace avrine
