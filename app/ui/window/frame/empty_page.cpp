/*
 * Builds a page from a scrolling area with a single card, whose wrapped, secondary line is
 * translated here while the title is shown as the caller passed it.
 */
#include "app/ui/window/frame/empty_page.h"

#include <QVBoxLayout>

#include "shared/l10n/l10n.h"
#include "shared/views/layout_pieces.h"

namespace avrine {

EmptyPage::EmptyPage(const std::string& title, QWidget* parent) : Page(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new views::SectionScroll(this);
  auto* line = new views::Text(views::qs(L10n::tr("This section is not available yet.")), views::TextStyle::body);
  line->setLevel(views::Level::secondary);
  line->setWordWrap(true);
  scroll->addWidget(new views::Card(views::qs(title), std::nullopt, line));
  layout->addWidget(scroll);
}

}  // namespace avrine
