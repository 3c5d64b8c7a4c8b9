/*
 * Supplies the pieces the settings pages are put together from. A page starts with formPage,
 * section adds a card to it and returns the layout for that card's rows, and the row helpers
 * append to that layout. Widgets are created without a parent and pass to Qt's ownership as they
 * are placed. The switchRow overloads are toggleRow plus a connection that stores each change.
 */
#include "app/ui/window/settings/settings_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace avrine::settings_form {

using views::qs;

namespace {
// Between the rows of a card, and around a row's own content, as on the main window's cards.
constexpr int kSettingsRowSpacing = 8;
constexpr int kSettingsRowInset = 2;
}  // namespace

QVBoxLayout* section(QVBoxLayout* form, const std::string& title) {
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setSpacing(kSettingsRowSpacing);
  rows->setContentsMargins(0, 0, 0, 0);
  // An empty title is passed as no title at all, not as an empty text.
  auto* card = new views::Card(title.empty() ? std::nullopt : std::optional<QString>(qs(title)), std::nullopt, body);
  form->addWidget(card);
  return rows;
}

views::Text* caption(const std::string& text) {
  auto* c = new views::Text(qs(text), views::TextStyle::caption);
  c->setLevel(views::Level::secondary);
  // Wrapping makes the height depend on the width, which is why the window measures its pages with
  // heightForWidth.
  c->setWordWrap(true);
  return c;
}

QHBoxLayout* labelled(QVBoxLayout* rows, const std::string& label, QWidget* control, QLabel** labelOut) {
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, kSettingsRowInset, 0, kSettingsRowInset);
  line->setSpacing(12);
  auto* l = new views::Text(qs(label), views::TextStyle::body);
  l->setWordWrap(true);
  l->setBuddy(control);
  // The label takes all the spare width and the control keeps its own.
  line->addWidget(l, 1);
  line->addWidget(control, 0);
  rows->addLayout(line);
  if (labelOut) *labelOut = l;
  return line;
}

QWidget* formPage(QVBoxLayout** form) {
  auto* page = new QWidget;
  *form = new QVBoxLayout(page);
  (*form)->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  (*form)->setSpacing(12);
  return page;
}

ToggleSwitch* toggleRow(QVBoxLayout* rows, const std::string& label, const std::string& subtitle, bool on,
                        const char* name, bool enabled) {
  auto* row = new SwitchRow(qs(label), qs(subtitle));
  // For "autoInstallUpdates" the row is named "autoInstallUpdatesRow" and the switch keeps the
  // plain name. Rebuilding a tab returns the focus by that name, so it should be unique within a
  // page.
  row->setObjectName(QString::fromLatin1(name) + QStringLiteral("Row"));
  ToggleSwitch* toggle = row->toggle();
  toggle->setObjectName(QString::fromLatin1(name));
  // Set before switchRow connects the switch, so showing the stored value does not write it back.
  toggle->setChecked(on);
  row->setSwitchEnabled(enabled);
  rows->addWidget(row);
  return toggle;
}

namespace {
// The connection ends with the switch, but the setting is held by reference and must outlive it.
// Nothing here follows the setting the other way: a change made elsewhere shows when the row is
// built again.
ToggleSwitch* writingSetting(ToggleSwitch* toggle, Setting<bool>& setting) {
  QObject::connect(toggle, &ToggleSwitch::toggled, toggle, [&setting](bool on) { setting.set(on); });
  return toggle;
}
}  // namespace

ToggleSwitch* switchRow(QVBoxLayout* rows, const std::string& label, Setting<bool>& setting, const char* name,
                        bool enabled) {
  return writingSetting(toggleRow(rows, label, {}, setting.value(), name, enabled), setting);
}

ToggleSwitch* switchRow(QVBoxLayout* rows, const std::string& label, const std::string& subtitle,
                        Setting<bool>& setting, const char* name) {
  return writingSetting(toggleRow(rows, label, subtitle, setting.value(), name), setting);
}

}  // namespace avrine::settings_form
