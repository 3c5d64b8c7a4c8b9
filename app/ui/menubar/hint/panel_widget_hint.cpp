#include "app/ui/menubar/hint/panel_widget_hint.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/l10n/l10n.h"
#include "shared/views/symbols.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::TextStyle;

namespace {

// A command the user is to type: on its own line, in the fixed-width font at the caption's size, never
// wrapped or cut, and selectable so that it can be copied as it stands.
views::Text* hintCommand(const char* command) {
  auto* t = new views::Text(QString::fromLatin1(command), TextStyle::caption);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(views::textFont(TextStyle::caption).pixelSize());
  t->setFont(font);
  t->setWordWrap(false);
  t->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  t->setObjectName(QStringLiteral("command"));
  return t;
}

}  // namespace

PanelWidgetHint::PanelWidgetHint(Setting<bool>& dismissed, QWidget* parent) : QWidget(parent), dismissed_(dismissed) {
  setFixedWidth(PanelContent::kColumnWidth);
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(4, 0, 0, 0);
  // The lines evenly apart beside the dismiss button, which is taller than a line of caption.
  auto* v = new QVBoxLayout;
  v->setSpacing(2);
  // Widgets live in avrine-widgets, which puts one on the desktop from its command line.
  v->addWidget(panel_pieces::secondaryText(L10n::tr("Add a widget to the desktop:"), TextStyle::caption));
  v->addWidget(hintCommand("avrine-widgets --add AvrineWidget"));
  v->addSpacing(2);
  v->addWidget(panel_pieces::secondaryText(L10n::tr("List every kind:"), TextStyle::caption));
  v->addWidget(hintCommand("avrine-widgets --list"));
  h->addLayout(v, 1);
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
