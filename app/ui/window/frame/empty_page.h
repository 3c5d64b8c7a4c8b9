#pragma once

#include <string>

#include "app/ui/window/common/page.h"

namespace avrine {

// The page of a section that is not built yet: its title and a plain line saying so.
class EmptyPage final : public Page {
 public:
  explicit EmptyPage(const std::string& title, QWidget* parent = nullptr);
  void refresh(const PageData&, Date) override {}
};

}  // namespace avrine
