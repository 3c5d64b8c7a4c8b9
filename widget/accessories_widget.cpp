/*
 * Turns the accessory batteries of a snapshot into the small accessories card. content() decides
 * what to say, judging the snapshot's age first and then whether there is a list; view() draws
 * that decision and adds no rule of its own, so the choices can be tested without building a view.
 */
#include "widget/accessories_widget.h"

#include <QVBoxLayout>
#include <algorithm>

#include "shared/core/clock.h"
#include "shared/l10n/l10n.h"
#include "shared/views/accessory_list.h"
#include "widget/snapshot_reader.h"
#include "widget/widget_views.h"

namespace avrine::AccessoriesWidget {

using L10n::tr;

SharedSnapshot sampleSnapshot(Date now) {
  SharedSnapshot s = widgets::sampleOnBattery(now);
  // Listed from fullest to lowest; content() turns them round to 17, 45, 82.
  s.accessories =
      std::vector<AccessoryBattery>{{"1", "Wireless Keyboard", 82}, {"2", "Wireless Mouse", 45}, {"3", "Touchpad", 17}};
  return s;
}

Content content(const Entry& entry) {
  const SharedSnapshot& s = entry.snapshot;
  Content c;
  // An untouched Content stands for the hint, which is its body by default.
  if (WidgetSnapshot::isStale(s, entry.date)) return c;
  if (!s.accessories || s.accessories->empty()) {
    c.body = Body::none;
    return c;
  }
  c.body = Body::list;
  c.shown = *s.accessories;
  // Stable, so equal levels keep their published order. Sorting has to come before the cut, which
  // then drops the fullest.
  std::stable_sort(c.shown.begin(), c.shown.end(),
                   [](const AccessoryBattery& a, const AccessoryBattery& b) { return a.percent < b.percent; });
  if (c.shown.size() > kMaxShown) c.shown.resize(kMaxShown);
  return c;
}

std::string Widget::displayName() const { return tr("Accessory Batteries"); }
std::string Widget::description() const {
  return tr("See the battery level of your mouse, keyboard, touchpad and other Bluetooth accessories.");
}

std::unique_ptr<QWidget> Widget::view(const widgets::Entry& base, widgets::Family) const {
  using namespace widgets::views;
  const Content c = content(static_cast<const Entry&>(base));
  auto* l = column(6);
  auto* head = row(6);
  head->addWidget(new Symbol("keyboard", TextStyle::title3), 0, Qt::AlignVCenter);
  head->addWidget(text(tr("Accessories"), weighted(TextStyle::caption, QFont::Medium), Level::secondary), 1);
  l->addLayout(head);
  switch (c.body) {
    case Body::hint:
      addSpacer(l);
      l->addWidget(text(tr("Open Avrine to update"), TextStyle::callout, Level::secondary, 1, 2));
      break;
    case Body::list: l->addWidget(new avrine::views::AccessoryList(c.shown, true)); break;
    case Body::none:
      addSpacer(l);
      l->addWidget(text(tr("No accessories report a battery right now."), TextStyle::callout, Level::secondary, 1, 3));
      break;
  }
  // A message has a spacer above it as well; the list has just this one and so starts right under
  // the header.
  addSpacer(l);
  return surface(widgets::Family::small, l, displayName());
}

}  // namespace avrine::AccessoriesWidget
