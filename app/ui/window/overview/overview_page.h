#pragma once

#include <QPixmap>
#include <optional>
#include <utility>
#include <vector>

#include "app/ui/window/overview/overview_content.h"
#include "app/ui/window/common/page.h"

class QGridLayout;
class QScrollArea;

namespace avrine {

class AppQuitter;
class ChargerBanner;
class PowerFlowLabelView;
class SleepPeriodsCardView;
class TopAppsView;
namespace views {
class AdaptiveGrid;
class AvrineBarView;
class Hairline;
class Card;
class HistoryChartView;
class StatTile;
class Text;
}  // namespace views

// The circular charge gauge of the overview's header: the charge as an arc from the top, clockwise,
// with the percent and the estimate's symbol inside.
class ChargeRing final : public QWidget {
 public:
  explicit ChargeRing(QWidget* parent = nullptr);
  void setEstimate(const Estimate& estimate, Date now);
  QSize sizeHint() const override { return {128, 128}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The track and the arc, drawn once for what they show: antialiased wide strokes and the arc's
  // gradient are slow to draw on every paint.
  struct Arcs {
    QColor track, arc;
    int span = 0;
    QSize size;
    double dpr = 1;
    bool operator==(const Arcs&) const = default;
  };
  Arcs arcs() const;

  Estimate estimate_;
  Date now_;
  bool charging_ = false;
  std::optional<Arcs> drawn_;
  QPixmap arcsPicture_;
};

// The overview's header: the ring, the sentences, and the facts beside them where the width allows
// (`OverviewContent::factsBeside`) or under the sentences where it does not, so that nothing is cut
// and the headline keeps its full size. In a scroll area the width that counts is what its viewport
// leaves the header, not the header's own: with the facts beside, the header's least width can widen
// the page past the viewport.
class OverviewHeader final : public QWidget {
 public:
  OverviewHeader(QWidget* ring, QWidget* sentences, views::Text* headline, QWidget* facts, QWidget* parent = nullptr);
  bool factsBeside() const { return beside_.value_or(true); }
  // Arranged anew for the width now given and the headline's text.
  void arrange();
  // Arranged anew also whenever the viewport of `area`, which scrolls this header, changes its size.
  void followViewport(QScrollArea* area);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The width the header has: its own, less what the page it is in runs past the viewport.
  int room() const;

  QScrollArea* area_ = nullptr;
  QWidget* ring_;
  QWidget* sentences_;
  views::Text* headline_;
  QWidget* facts_;
  views::Hairline* divider_;
  QGridLayout* grid_;
  std::optional<bool> beside_;
};

// The main window's first page: the header with the ring, the status sentences, the time-left bar and
// the facts; the charger banner; the eight tiles; the last eight hours' chart; the apps that used the
// most energy in the last 24 hours (their rows offer to quit them through `quitter`, when there is one);
// the sleeps on battery.
class OverviewPage final : public Page {
 public:
  explicit OverviewPage(AppQuitter* quitter = nullptr, QWidget* parent = nullptr);
  void refresh(const PageData& data, Date now) override;

  views::HistoryChartView* chart() const { return chart_; }
  ChargerBanner* banner() const { return banner_; }
  const std::vector<views::StatTile*>& tiles() const { return tiles_; }
  QWidget* facts() const { return facts_; }
  OverviewHeader* header() const { return header_; }
  views::Text* headline() const { return headline_; }
  views::AvrineBarView* bar() const { return bar_; }
  PowerFlowLabelView* powerFlow() const { return flow_; }
  views::Card* topAppsCard() const { return topAppsCard_; }
  TopAppsView* topApps() const { return topApps_; }
  SleepPeriodsCardView* sleepCard() const { return sleep_; }

 private:
  void refreshFacts(const std::vector<OverviewContent::Fact>& facts);

  ChargeRing* ring_;
  OverviewHeader* header_;
  views::Text* headline_;
  views::Text* subline_;
  views::Text* range_;
  views::AvrineBarView* bar_;
  PowerFlowLabelView* flow_;
  QWidget* facts_;
  QGridLayout* factsGrid_;
  ChargerBanner* banner_;
  // The facts' label and value texts, one pair a row.
  std::vector<std::pair<views::Text*, views::Text*>> factRows_;
  std::vector<views::StatTile*> tiles_;
  views::Card* today_;
  views::Text* todayEmpty_;
  views::HistoryChartView* chart_;
  views::Card* topAppsCard_;
  TopAppsView* topApps_;
  SleepPeriodsCardView* sleep_;
};

}  // namespace avrine
