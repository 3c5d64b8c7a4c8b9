/*
 * Lays out the bottom row of the panel and hands it back as a bare layout. The labels and buttons
 * are made without a parent, so Qt gives them one when the layout is installed in a widget; until
 * then the caller holds them loose. The callbacks are moved on to the buttons.
 */
#include "app/ui/menubar/footer/panel_footer.h"

#include <QHBoxLayout>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

QHBoxLayout* panelFooter(std::function<void()> openApp, std::function<void()> openSettings,
                         std::function<void()> quit) {
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(4, 0, 4, 0);
  footer->setSpacing(6);
  auto* name = new Text(panel_pieces::lz("Avrine"), TextStyle::callout);
  QFont nameFont = views::textFont(TextStyle::callout);
  nameFont.setWeight(QFont::Medium);
  name->setFont(nameFont);
  name->setLevel(Level::secondary);
  auto* version = new Text(qs(AVRINE_VERSION), TextStyle::caption);
  version->setLevel(Level::tertiary);
  footer->addWidget(name);
  footer->addWidget(version);
  // Takes up the spare width, which pushes the buttons to the far end.
  footer->addStretch();
  footer->addWidget(new PanelIconButton(L10n::tr("Open Avrine"), "macwindow", std::move(openApp)));
  footer->addWidget(new PanelIconButton(L10n::tr("Settings"), "gearshape", std::move(openSettings)));
  footer->addWidget(new PanelIconButton(L10n::tr("Quit Avrine"), "power", std::move(quit)));
  return footer;
}

}  // namespace avrine
