#pragma once

#include <QWidget>

#include "app/core/settings_store.h"

namespace avrine {

// The hint on how to put a widget on the desktop, until the user dismisses it.
class PanelWidgetHint final : public QWidget {
 public:
  explicit PanelWidgetHint(Setting<bool>& dismissed, QWidget* parent = nullptr);
  void refresh();

 private:
  Setting<bool>& dismissed_;
};

}  // namespace avrine
