#include "app/ui/menubar/hint/panel_widget_hint.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/l10n/l10n.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::TextStyle;

PanelWidgetHint::PanelWidgetHint(Setting<bool>& dismissed, QWidget* parent) : QWidget(parent), dismissed_(dismissed) {
  setFixedWidth(PanelContent::kColumnWidth);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(4, 0, 0, 0);
  // Widgets live in avrine-widgets, which puts one on the desktop from its command line.
  auto* text = panel_pieces::secondaryText(L10n::tr("Add a widget: run %@ (%@ lists every kind).",
                                                    {std::string("avrine-widgets --add AvrineWidget"),
                                                     std::string("avrine-widgets --list")}),
                                           TextStyle::caption);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  h->addWidget(text, 1, Qt::AlignTop);
  auto* dismiss = new QToolButton;
  dismiss->setAutoRaise(true);
  dismiss->setIcon(views::symbols::icon("xmark", views::level(Level::secondary, palette()), 12));
  dismiss->setAccessibleName(panel_pieces::lz("Dismiss hint"));
  dismiss->setToolTip(panel_pieces::lz("Dismiss hint"));
  QObject::connect(dismiss, &QToolButton::clicked, [this] { dismissed_.set(true); });
  h->addWidget(dismiss, 0, Qt::AlignTop);
}

void PanelWidgetHint::refresh() { setVisible(!dismissed_.value()); }

}  // namespace avrine
