#include "app/ui/menubar/about/panel_about_section.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/settings_store.h"
#include "app/integration/update_checker.h"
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
      in_(std::move(inputs)) {}

void PanelAboutSection::refresh() {
  setVisible(in_.updates != nullptr);
  if (!in_.updates) return;
  panel_pieces::clear(body());
  UpdateChecker& u = *in_.updates;
  QVBoxLayout* rows = body();
  rows->addWidget(new Text(qs(Phrases::versionText(AVRINE_VERSION, std::nullopt)), TextStyle::callout));
  const auto available = u.available.value() ? std::optional<std::string>(u.available.value()->version) : std::nullopt;
  const auto button = PanelContent::updateButton(available, u.checking.value(), u.downloading.value());
  auto* b = new QPushButton(qs(button.title));
  b->setEnabled(!button.disabled);
  const bool installs = button.installs;
  QObject::connect(b, &QPushButton::clicked, [this, installs] {
    // The buttons do not wait: the checker's values redraw the section as it works.
    in_.loop.post([updates = in_.updates, installs] {
      if (installs)
        updates->downloadAndInstall(false);
      else
        updates->check(true);
    });
  });
  rows->addWidget(b, 0, Qt::AlignLeft);
  if (auto status = PanelContent::updateStatus(u.message.value(), u.lastChecked.value()))
    rows->addWidget(panel_pieces::secondaryText(*status, TextStyle::caption));
  auto* autoCheck = new QCheckBox(panel_pieces::lz("Check for updates automatically"));
  autoCheck->setChecked(in_.settings.autoCheckUpdates.value());
  QObject::connect(autoCheck, &QCheckBox::toggled, [this](bool on) { in_.settings.autoCheckUpdates.set(on); });
  rows->addWidget(autoCheck);
  auto* autoInstall = new QCheckBox(panel_pieces::lz("Install updates automatically"));
  autoInstall->setChecked(in_.settings.autoInstallUpdates.value());
  autoInstall->setEnabled(in_.settings.autoCheckUpdates.value());
  QObject::connect(autoInstall, &QCheckBox::toggled, [this](bool on) { in_.settings.autoInstallUpdates.set(on); });
  rows->addWidget(autoInstall);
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

}  // namespace avrine
