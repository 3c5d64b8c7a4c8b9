/*
 * Builds a version line, an update button with a status text, two switches and a row of links, all
 * once in the constructor and only when there is an update checker. The button has no title until
 * the first refresh(), which copies the checker's values and the settings into the widgets.
 * Presses go the other way: the button posts work to the run loop, the switches write to the
 * settings store. installs_ joins the two paths, since refresh() sets it and the button's click
 * reads it.
 */
#include "app/ui/menubar/about/panel_about_section.h"

#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
#include "app/ui/window/common/form_controls.h"
#include "app/texts/phrases.h"
#include "shared/core/run_loop.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;
using views::Text;
using views::TextStyle;

PanelAboutSection::PanelAboutSection(Inputs inputs, Defaults& defaults, std::string key, bool expandedByDefault,
                                     QWidget* parent)
    : PanelSection(L10n::tr("About Avrine"), defaults, std::move(key), expandedByDefault, parent),
      in_(std::move(inputs)) {
  // Without a checker the widget pointers stay null; refresh() returns before it uses them.
  if (in_.updates) build();
}

void PanelAboutSection::build() {
  QVBoxLayout* rows = body();
  rows->addWidget(new Text(qs(Phrases::versionText(AVRINE_VERSION, std::nullopt)), TextStyle::callout));
  update_ = new QPushButton;
  // installs_ is copied at the moment of the press, so a refresh that comes before the loop runs
  // the task cannot turn a pressed "check" into an install. The task holds no pointer to this
  // section.
  QObject::connect(update_, &QPushButton::clicked, [this] {
    // The buttons do not wait: the checker's values redraw the section as it works.
    in_.loop.post([updates = in_.updates, installs = installs_] {
      if (installs)
        updates->downloadAndInstall(false);
      else
        updates->check(true);
    });
  });
  rows->addWidget(update_, 0, Qt::AlignLeft);
  status_ = panel_pieces::secondaryText({}, TextStyle::caption);
  rows->addWidget(status_);
  // The same switches as the settings window's Updates tab: one look for one setting.
  autoCheck_ = new SwitchRow(panel_pieces::lz("Check for updates automatically"), {}, TextStyle::callout);
  autoCheck_->toggle()->setObjectName(QStringLiteral("autoCheckUpdates"));
  QObject::connect(autoCheck_->toggle(), &ToggleSwitch::toggled,
                   [this](bool on) { in_.settings.autoCheckUpdates.set(on); });
  rows->addWidget(autoCheck_);
  autoInstall_ = new SwitchRow(panel_pieces::lz("Install updates automatically"), {}, TextStyle::callout);
  autoInstall_->toggle()->setObjectName(QStringLiteral("autoInstallUpdates"));
  QObject::connect(autoInstall_->toggle(), &ToggleSwitch::toggled,
                   [this](bool on) { in_.settings.autoInstallUpdates.set(on); });
  rows->addWidget(autoInstall_);
  if (const auto links = PanelContent::aboutLinks(in_.pages); !links.empty()) {
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    line->addStretch();
    for (const auto& link : links) {
      auto* b = new QPushButton(qs(link.title));
      b->setFlat(true);
      b->setFont(views::textFont(TextStyle::caption));
      b->setCursor(Qt::PointingHandCursor);
      b->setToolTip(qs(link.url));
      b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                           .arg(views::textTint(views::Tint::blue, palette()).name()));
      // The address is copied into the handler, because `links` and its elements are gone once
      // build() returns.
      QObject::connect(b, &QPushButton::clicked, [this, url = link.url] {
        if (in_.openURL) in_.openURL(url);
      });
      line->addWidget(b);
    }
    line->addStretch();
    rows->addLayout(line);
  }
  rows->addWidget(panel_pieces::secondaryText(L10n::tr("Made by Pelcor"), TextStyle::caption));
}

void PanelAboutSection::refresh() {
  setVisible(in_.updates != nullptr);
  if (!in_.updates) return;
  UpdateChecker& u = *in_.updates;
  const auto available = u.available.value() ? std::optional<std::string>(u.available.value()->version) : std::nullopt;
  const auto button = PanelContent::updateButton(available, u.checking.value(), u.downloading.value());
  // "&" would mark a keyboard shortcut in a button's text; its spoken name keeps the title as it is.
  update_->setText(qs(button.title).replace(QLatin1Char('&'), QLatin1String("&&")));
  update_->setAccessibleName(qs(button.title));
  update_->setEnabled(!button.disabled);
  // Stored together with the title, so that the next press does what the button says.
  installs_ = button.installs;
  const auto status = PanelContent::updateStatus(u.message.value(), u.lastChecked.value());
  // With no status the old text stays in the label, which is hidden on the next line.
  if (status) status_->setText(qs(*status));
  status_->setVisible(status.has_value());
  // Set without news: the settings already hold these values.
  for (auto [row, on] : {std::pair{autoCheck_, in_.settings.autoCheckUpdates.value()},
                         std::pair{autoInstall_, in_.settings.autoInstallUpdates.value()}}) {
    // A plain setChecked() would emit toggled, and the handler from build() would write the value
    // back to the settings. The blocker lasts for one pass of the loop, so user presses are heard
    // again afterwards.
    const QSignalBlocker quiet(row->toggle());
    row->toggle()->setChecked(on);
  }
  // With automatic checks off, the install switch still shows its stored value but cannot be
  // pressed.
  autoInstall_->setSwitchEnabled(in_.settings.autoCheckUpdates.value());
}

}  // namespace avrine
