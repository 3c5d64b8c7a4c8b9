/*
 * Turns an estimate and an optional reading into the panel's top block. The constructor lays out
 * empty labels over a bar once; refresh asks PanelContent for the texts and pushes them into those
 * same widgets, so nothing is rebuilt between updates. Labels without a text are hidden rather
 * than left blank.
 */
#include "app/ui/menubar/header/panel_header.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/menubar/panel/panel_content.h"
#include "app/ui/menubar/panel/panel_pieces.h"
#include "shared/views/avrine_bar.h"
#include "shared/views/layout_pieces.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::Level;
using views::qs;
using views::Text;
using views::TextStyle;

PanelHeader::PanelHeader(QWidget* parent) : QWidget(parent) {
  // The text block and the bar, 4 in from the sides.
  auto* headerLayout = new QVBoxLayout(this);
  headerLayout->setContentsMargins(4, 0, 4, 0);
  headerLayout->setSpacing(12);
  text_ = new QWidget;
  auto* textLayout = new QVBoxLayout(text_);
  textLayout->setContentsMargins(0, 0, 0, 0);
  textLayout->setSpacing(2);
  auto* top = new QHBoxLayout;
  headline_ = new Text({}, TextStyle::title2);
  QFont headlineFont = views::textFont(TextStyle::title2);
  headlineFont.setWeight(QFont::DemiBold);
  headline_->setFont(headlineFont);
  headline_->setWordWrap(true);
  percent_ = new Text({}, TextStyle::title3);
  percent_->setLevel(Level::secondary);
  // The headline takes the spare width and wraps in it, while the percentage keeps its own width.
  top->addWidget(headline_, 1, Qt::AlignBaseline);
  top->addWidget(percent_, 0, Qt::AlignBaseline);
  textLayout->addLayout(top);
  subline_ = panel_pieces::secondaryText({}, TextStyle::title3);
  range_ = panel_pieces::secondaryText({}, TextStyle::callout);
  textLayout->addWidget(subline_);
  textLayout->addWidget(range_);
  headerLayout->addWidget(text_);
  bar_ = new views::AvrineBarView(false);
  headerLayout->addWidget(bar_);
}

void PanelHeader::refresh(const Estimate& e, const std::optional<Reading>& reading, Date now) {
  const auto h = PanelContent::header(e, reading, now);
  headline_->setText(qs(h.headline));
  percent_->setText(qs(h.percent.value_or("")));
  percent_->setVisible(h.percent.has_value());
  subline_->setText(qs(h.subline.value_or("")));
  // Hidden as well as emptied, so that the layout reserves no line for it; a later value shows it
  // again.
  subline_->setVisible(h.subline.has_value());
  range_->setText(qs(h.likelyRange.value_or("")));
  range_->setVisible(h.likelyRange.has_value());
  // Name and tooltip go on the block around the labels, so they describe it as a whole; a missing
  // tooltip text clears the last one.
  text_->setAccessibleName(qs(h.accessibilityLabel));
  text_->setToolTip(qs(h.toolTip.value_or("")));
  bar_->setVisible(h.bar);
  if (h.bar) bar_->setEstimate(e, now);
}

}  // namespace avrine
