/*
 * Turns network readings into the texts of a small card and shows them. ConnectionCard::content()
 * makes a plain value from the readings; setValues() compares it with the one on screen and then
 * does nothing, writes new figures into the present rows, or rebuilds them. rebuild() and
 * refreshFigures() are a pair: the first gives widgets object names such as "rates", "today" and
 * "figure", the second finds them by name and type. A widget that is renamed, moved or given
 * another type has to change in both.
 */
#include "app/ui/menubar/connection/connection_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/texts/phrases.h"
#include "app/ui/window/common/app_icons.h"
#include "app/ui/window/common/usage_page.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

namespace {

std::string directions(std::int64_t in, std::int64_t out) {
  return "↓ " + Phrases::byteCount(in) + " · ↑ " + Phrases::byteCount(out);
}

// Saturating, so that a pathological counter cannot wrap into a negative total.
std::int64_t sum(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // Only two numbers of the same sign can overflow, so the sign of `a` tells which end was passed:
  // INT64_MAX + 1 gives INT64_MAX, and INT64_MIN + -1 gives INT64_MIN.
  if (__builtin_add_overflow(a, b, &r)) return a > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Title on one line cut at its end, an optional detail that shrinks, the value that gives way last.
QWidget* figureRow(const std::string& title, const std::optional<std::string>& detail, const std::string& value,
                   QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  auto* t = new views::FittingText(qs(title), views::textFont(views::TextStyle::callout), 1.0, row);
  t->setObjectName(QStringLiteral("title"));
  h->addWidget(t, 1);
  h->addSpacing(4);
  if (detail) {
    auto* d =
        new views::FittingText(qs(*detail), views::textFont(views::TextStyle::caption), 0.7, row);
    d->setObjectName(QStringLiteral("detail"));
    d->setLevel(views::Level::secondary);
    h->addWidget(d, 0);
    // A short title beside a detail ("Today") stays whole: the detail shrinks first, then is cut.
    t->setMinimumWidth(t->sizeHint().width());
  }
  // A Text here, but a FittingText in rateColumn(); refreshFigures() looks for each by that type.
  auto* v = new views::Text(qs(value), views::TextStyle::callout, row);
  v->setObjectName(QStringLiteral("value"));
  h->addWidget(v, 0);
  // Title "Today", detail "D" and value "V" are read out as "Today, D, V", or as "Today, V"
  // without a detail. setValue in refreshFigures() builds the same string, so both must keep one
  // form.
  row->setAccessibleName(qs(title + ", " + (detail ? *detail + ", " : std::string()) + value));
  return row;
}

QWidget* rateColumn(const std::string& symbol, views::Tint tint, const std::string& title, const std::string& value,
                    QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* v = new QVBoxLayout(column);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  auto* caption = new views::SymbolLabel(symbol, qs(title), views::TextStyle::caption, column);
  caption->setSymbolTint(tint);
  caption->title()->setLevel(views::Level::secondary);
  v->addWidget(caption);
  QFont font = views::textFont(views::TextStyle::title3);
  font.setWeight(QFont::DemiBold);
  // The value has to stay a direct child of the column: refreshFigures() reaches the column
  // through the value's parent to renew its accessible name.
  auto* shown = new views::FittingText(qs(value), font, 0.7, column);
  shown->setObjectName(QStringLiteral("value"));
  v->addWidget(shown);
  column->setAccessibleName(qs(title + ", " + value));
  return column;
}

}  // namespace

std::string ConnectionCard::kindSymbol(NetworkConnection::Kind kind) {
  switch (kind) {
    case NetworkConnection::Kind::none: return "network.slash";
    case NetworkConnection::Kind::wifi: return "wifi";
    case NetworkConnection::Kind::ethernet: return "cable.connector";
    case NetworkConnection::Kind::other: return "network";
  }
  // Reached only by a value outside the enumerators, which gets the same symbol as `other`.
  return "network";
}

ConnectionCardContent ConnectionCard::content(const NetworkConnection& connection,
                                              const std::optional<NetworkDelta>& rate, const NetworkDelta& today,
                                              const std::vector<AppNetwork>& apps) {
  ConnectionCardContent c;
  c.kindLabel = Phrases::connectionKindLabel(connection.kind);
  c.symbol = kindSymbol(connection.kind);
  c.detail = Phrases::connectionDetail(connection.rssi, connection.mbps);
  c.metered = connection.metered;
  c.tracking = rate.has_value();
  // Without a rate the content ends here. The rates, today's figures and the apps stay empty
  // whatever was passed in, so changes in them cause no redraw while tracking is off.
  if (!rate) return c;
  // Wi-Fi and Ethernet are added as doubles, where a large sum cannot overflow as an integer
  // would. 3000 bytes over Wi-Fi and 1000 over Ethernet in 2 seconds reach rateText() as 4000 and
  // 2.
  c.download =
      Phrases::rateText(static_cast<double>(rate->wifiIn) + static_cast<double>(rate->ethernetIn), rate->seconds);
  c.upload =
      Phrases::rateText(static_cast<double>(rate->wifiOut) + static_cast<double>(rate->ethernetOut), rate->seconds);
  // Today's traffic is also the total of both links. Wi-Fi 300 in and 100 out with Ethernet 200 in
  // and 0 out gives in = 500 and out = 100, so the value is the text for 600 bytes.
  const std::int64_t in = sum(today.wifiIn, today.ethernetIn), out = sum(today.wifiOut, today.ethernetOut);
  c.todayDetail = directions(in, out);
  c.todayValue = Phrases::byteCount(sum(in, out));
  for (const auto& app : apps) {
    // The measured name is kept beside the label: it finds the icon and tells rows apart, while
    // the label is what the user reads.
    const AppLabel label = appLabel(app.app);
    c.apps.push_back({app.app, label.label, Phrases::byteCount(sum(app.bytesIn, app.bytesOut)), label.tooltip});
  }
  return c;
}

ConnectionCardView::ConnectionCardView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  // Builds a first body from default values, so body_ is not null once the constructor is done;
  // refreshFigures() relies on that.
  setValues({}, std::nullopt, {}, {});
}

void ConnectionCardView::setValues(const NetworkConnection& connection, const std::optional<NetworkDelta>& rate,
                                   const NetworkDelta& today, const std::vector<AppNetwork>& apps) {
  auto next = ConnectionCard::content(connection, rate, today, apps);
  // The test of body_ matters on the first call: a content equal to the default one would
  // otherwise leave the card without widgets.
  if (body_ && next == content_) return;
  // The figures change every few seconds: the same rows take them, so that the panel keeps its scroll
  // and its pointer; only another set of rows is built anew.
  const bool sameRows = [&] {
    // Compares what refreshFigures() does not rewrite: the kind's label and symbol, and which rows
    // exist. The detail counts by its presence alone, since its text can change in place.
    if (!body_ || next.kindLabel != content_.kindLabel || next.symbol != content_.symbol ||
        next.detail.has_value() != content_.detail.has_value() || next.metered != content_.metered ||
        next.tracking != content_.tracking || next.apps.size() != content_.apps.size())
      return false;
    // The sizes are equal here, so one index serves both lists. Order matters: going from apps A,
    // B to B, A rebuilds, because the icon and title at each place stay as they were made.
    for (std::size_t i = 0; i < next.apps.size(); ++i)
      if (next.apps[i].app != content_.apps[i].app || next.apps[i].label != content_.apps[i].label) return false;
    return true;
  }();
  // Must come after the comparison, which needs the old content, and before the two calls, which
  // read the new one from content_.
  content_ = std::move(next);
  if (sameRows)
    refreshFigures();
  else
    rebuild();
}

void ConnectionCardView::refreshFigures() {
  const auto& c = content_;
  auto setValue = [](QWidget* row, const std::string& title, const std::optional<std::string>& detail,
                     const std::string& value) {
    if (auto* d = row->findChild<views::FittingText*>(QStringLiteral("detail")); d && detail) d->setText(qs(*detail));
    if (auto* v = row->findChild<views::Text*>(QStringLiteral("value"))) v->setText(qs(value));
    row->setAccessibleName(qs(title + ", " + (detail ? *detail + ", " : std::string()) + value));
  };
  if (QWidget* header = body_->findChild<QWidget*>(QStringLiteral("header"))) {
    if (auto* d = header->findChild<views::FittingText*>(QStringLiteral("detail")); d && c.detail)
      d->setText(qs(*c.detail));
    header->setAccessibleName(qs(c.kindLabel + (c.detail ? ", " + *c.detail : std::string())));
  }
  // Matches the early return in rebuild(): with tracking off there are no rows for the figures
  // below.
  if (!c.tracking) return;
  if (QWidget* rates = body_->findChild<QWidget*>(QStringLiteral("rates"))) {
    // findChildren() lists children in the order they were added, and rebuild() makes the download
    // column first. So values[0] is the download and values[1] the upload, as in `shown`.
    const auto values = rates->findChildren<views::FittingText*>(QStringLiteral("value"));
    const std::pair<std::string, std::string> shown[] = {{L10n::tr("Download"), c.download},
                                                         {L10n::tr("Upload"), c.upload}};
    for (int i = 0; i < 2 && i < values.size(); ++i) {
      values[i]->setText(qs(shown[i].second));
      values[i]->parentWidget()->setAccessibleName(qs(shown[i].first + ", " + shown[i].second));
    }
  }
  if (QWidget* today = body_->findChild<QWidget*>(QStringLiteral("today")))
    setValue(today, L10n::tr("Today"), c.todayDetail, c.todayValue);
  // The app rows are direct children of body_, created in the order of c.apps. setValues() has
  // checked that the apps are the same and in the same order, so row i belongs to app i.
  const auto rows = body_->findChildren<QWidget*>(QStringLiteral("app"), Qt::FindDirectChildrenOnly);
  for (std::size_t i = 0; i < c.apps.size() && i < static_cast<std::size_t>(rows.size()); ++i) {
    if (auto* figure = rows[i]->findChild<QWidget*>(QStringLiteral("figure")))
      setValue(figure, c.apps[i].label, std::nullopt, c.apps[i].value);
  }
}

void ConnectionCardView::rebuild() {
  if (body_) {
    // Out of the tree at once, deleted once the event that may be running in it has returned.
    layout_->removeWidget(body_);
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout_->addWidget(body_);
  const auto& c = content_;
  auto* v = new QVBoxLayout(body_);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(10);

  auto* header = new QWidget(body_);
  header->setObjectName(QStringLiteral("header"));
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(0);
  h->addWidget(new views::SymbolLabel(c.symbol, qs(c.kindLabel), views::TextStyle::callout, header));
  h->addStretch(1);
  h->addSpacing(8);
  if (c.detail) {
    auto* detail = new views::FittingText(qs(*c.detail), views::textFont(views::TextStyle::callout),
                                          0.8, header);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setLevel(views::Level::secondary);
    h->addWidget(detail);
  }
  header->setAccessibleName(qs(c.kindLabel + (c.detail ? ", " + *c.detail : std::string())));
  v->addWidget(header);

  // Adds a dimmed line that may wrap. Its text is not touched by refreshFigures(): both lines made
  // with it depend on flags whose change leads to a rebuild.
  auto secondary = [&](const std::string& text, const char* name) {
    auto* t = new views::Text(qs(text), views::TextStyle::callout, body_);
    t->setLevel(views::Level::secondary);
    t->setObjectName(QString::fromLatin1(name));
    t->setWordWrap(true);
    v->addWidget(t);
  };
  if (c.metered) secondary(L10n::tr("Metered connection"), "metered");
  // The card ends after this line when tracking is off; the header and the metered line above are
  // shown either way.
  if (!c.tracking) {
    secondary(L10n::tr("Network tracking is off"), "trackingOff");
    return;
  }
  auto* rates = new QWidget(body_);
  rates->setObjectName(QStringLiteral("rates"));
  auto* r = new QHBoxLayout(rates);
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(0);
  // Equal stretch factors give the two columns the same share of the width.
  r->addWidget(rateColumn("arrow.down", views::Tint::teal, L10n::tr("Download"), c.download, rates), 1);
  r->addWidget(rateColumn("arrow.up", views::Tint::purple, L10n::tr("Upload"), c.upload, rates), 1);
  v->addWidget(rates);
  auto* today = figureRow(L10n::tr("Today"), c.todayDetail, c.todayValue, body_);
  today->setObjectName(QStringLiteral("today"));
  v->addWidget(today);
  // Without apps there is no divider either, so the card ends with today's row.
  if (c.apps.empty()) return;
  // The same hairline as every other card's divider, not the style's sunken frame.
  auto* line = new views::Hairline(Qt::Horizontal, body_);
  line->setObjectName(QStringLiteral("divider"));
  v->addWidget(line);
  for (const auto& app : c.apps) {
    auto* row = new QWidget(body_);
    row->setObjectName(QStringLiteral("app"));
    auto* a = new QHBoxLayout(row);
    a->setContentsMargins(0, 0, 0, 0);
    a->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setPixmap(AppIcons::shared().appIcon(app.app).pixmap(16, 16));
    icon->setFixedSize(16, 16);
    a->addWidget(icon);
    // figureRow() sits one level down, beside the icon. The outer row is named "app" and the inner
    // one "figure", which are the two steps refreshFigures() takes to reach the value.
    QWidget* figure = figureRow(app.label, std::nullopt, app.value, row);
    figure->setObjectName(QStringLiteral("figure"));
    a->addWidget(figure, 1);
    // A name too long for the panel is cut at its end and shown whole in the row's tooltip.
    usage_page::tooltipFollowsCut(row, figure->findChild<views::FittingText*>(QStringLiteral("title")),
                                  AppLabel{app.label, app.tooltip});
    v->addWidget(row);
  }
}

}  // namespace avrine
