#pragma once

#include <QComboBox>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/settings_store.h"
#include "app/ui/window/common/form_controls.h"
#include "shared/views/layout_pieces.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace avrine::settings_form {

// The window's margin: the tab bar and the pages' sections keep it from the edges, and the sections
// from a scroll bar, which runs along the window's edge.
inline constexpr int kMargin = 16;

// A tab's page, its cards laid out in `form`.
QWidget* formPage(QVBoxLayout** form);
// A section: a card, titled unless `title` is empty, holding the rows laid out in the layout returned.
QVBoxLayout* section(QVBoxLayout* form, const std::string& title);
views::Text* caption(const std::string& text);
// A labelled row: the label leading, the control trailing.
QHBoxLayout* labelled(QVBoxLayout* rows, const std::string& label, QWidget* control, QLabel** labelOut = nullptr);
// A switch row: its label (and, when given, a secondary line under it) leading, the switch trailing, as on
// the main window's cards. The label dims with the switch while it cannot be changed.
ToggleSwitch* toggleRow(QVBoxLayout* rows, const std::string& label, const std::string& subtitle, bool on,
                        const char* name, bool enabled = true);
// A switch that writes its setting at once.
ToggleSwitch* switchRow(QVBoxLayout* rows, const std::string& label, Setting<bool>& setting, const char* name,
                        bool enabled = true);
// A switch with a secondary line under its title.
ToggleSwitch* switchRow(QVBoxLayout* rows, const std::string& label, const std::string& subtitle,
                        Setting<bool>& setting, const char* name);

// A list of choices that hands the one chosen to `choose`.
template <class T>
QComboBox* picker(const std::vector<std::pair<T, std::string>>& choices, T selected, const char* name,
                  std::function<void(T)> choose) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromLatin1(name));
  for (std::size_t i = 0; i < choices.size(); ++i) {
    combo->addItem(views::qs(choices[i].second), static_cast<int>(i));
    if (choices[i].first == selected) combo->setCurrentIndex(static_cast<int>(i));
  }
  QObject::connect(combo, &QComboBox::activated, combo, [choices, choose](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < choices.size())
      choose(choices[static_cast<std::size_t>(index)].first);
  });
  return combo;
}

}  // namespace avrine::settings_form
