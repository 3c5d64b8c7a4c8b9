#pragma once

#include <functional>
#include <string>

#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/panel/panel_pieces.h"

class QPushButton;

namespace avrine {

class RunLoop;
class SettingsStore;
class SwitchRow;
class UpdateChecker;

// The panel's "About Avrine" section: the version, the update button with the checker's status, the two
// update switches, the product's web pages and its maker; shown where the app checks for updates.
class PanelAboutSection final : public PanelSection {
 public:
  struct Inputs {
    UpdateChecker* updates = nullptr;  // none: the section is not shown
    SettingsStore& settings;
    RunLoop& loop;
    PanelContent::AboutPages pages;
    std::function<void(const std::string& url)> openURL;
  };

  PanelAboutSection(Inputs inputs, Defaults& defaults, std::string key, bool expandedByDefault,
                    QWidget* parent = nullptr);
  void refresh();

 private:
  // Built once; a refresh sets texts, enabled states and check marks on the same widgets, so that a
  // press or the focus survives it.
  void build();

  Inputs in_;
  QPushButton* update_ = nullptr;
  bool installs_ = false;
  views::Text* status_ = nullptr;
  SwitchRow* autoCheck_ = nullptr;
  SwitchRow* autoInstall_ = nullptr;
};

}  // namespace avrine
