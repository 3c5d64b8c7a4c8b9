/*
 * Small self-drawn or self-coloured widgets, and the containers that stack them into pages.
 * Colours are derived from the palette in force: painted pieces look them up at each paint, while
 * labels and rendered symbols hold a finished colour and renew it on a palette change. Text that
 * must fit a width is measured first, and height hints and painting go through that same
 * measurement so that they agree. The grid and the scrolling column work out columns or margins
 * again from the width they get on a resize. At the end, a dynamic property set on a widget steers
 * an accessibility factory that hides the widget's children.
 */
#include "shared/views/layout_pieces.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "shared/views/symbols.h"

namespace avrine::views {

// A hyphen counts only with a letter or digit on both sides, so "force-discharge" gains a joiner
// after its hyphen while "-5" and "a - b" stay as they are. The result holds extra invisible
// characters and no longer compares equal to the text passed in.
QString unbrokenAtHyphens(const QString& text) {
  static constexpr QChar kWordJoiner(0x2060);
  QString out;
  out.reserve(text.size() + 4);
  for (qsizetype i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == u'-' && i > 0 && i + 1 < text.size() && text[i - 1].isLetterOrNumber() &&
        text[i + 1].isLetterOrNumber())
      out += kWordJoiner;
  }
  return out;
}

// Text

namespace {
// A factor on the colour's own alpha, not a fixed alpha: a level at 0.5 is drawn at 0.225 when
// disabled.
constexpr double kDisabledOpacity = 0.45;
}

Text::Text(const QString& text, TextStyle style, QWidget* parent) : QLabel(text, parent) {
  // Its own colour even inside a button, which would otherwise have it drawn in the button's text colour.
  setForegroundRole(QPalette::WindowText);
  setFont(textFont(style));
  // Without this QLabel guesses the format, and a text that happens to contain markup would be
  // rendered as rich text.
  setTextFormat(Qt::PlainText);
  applyColor();
}

void Text::setLevel(Level level) {
  level_ = level;
  applyColor();
}

// An empty tint gives the colour back to the level, which is kept meanwhile.
void Text::setTint(std::optional<Tint> tint) {
  tint_ = tint;
  applyColor();
}

void Text::setTextStyle(TextStyle style) { setFont(textFont(style)); }

// The height is left out because it is the answer, not part of the question. The font is not
// compared either, so the cache is right only as long as changeEvent() empties it when the font
// changes.
bool Text::Measured::sameAs(const Measured& o) const {
  return width == o.width && wordWrap == o.wordWrap && margin == o.margin && indent == o.indent &&
         contents == o.contents && alignment == o.alignment && format == o.format && interaction == o.interaction &&
         text == o.text;
}

int Text::heightForWidth(int width) const {
  // A layout settling asks a wrapping text for its height at the same width many times over, and each
  // answer lays the whole text out anew: the last few answers are kept until the font changes.
  Measured asked{width,
                 text(),
                 wordWrap(),
                 margin(),
                 indent(),
                 contentsMargins(),
                 alignment(),
                 textFormat(),
                 textInteractionFlags(),
                 0};
  for (const auto& m : measured_)
    if (m.sameAs(asked)) return m.height;
  asked.height = QLabel::heightForWidth(width);
  constexpr std::size_t kKept = 4;
  // The oldest entry goes first, and a hit does not move an entry back. A fifth different question
  // therefore pushes out the first one stored, even if that one was just used.
  if (measured_.size() >= kKept) measured_.erase(measured_.begin());
  measured_.push_back(asked);
  return asked.height;
}

void Text::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  switch (event->type()) {
    // These change how the text is measured without showing up in Measured, so kept heights would
    // be stale.
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange: measured_.clear(); break;
    default: break;
  }
  // applyColor() sets the palette itself, which sends this same event again; the flag keeps that
  // from calling back into it.
  if (event->type() == QEvent::PaletteChange && !applying_) applyColor();
}

void Text::applyColor() {
  // The palette the colour derives from is the one around the label, never its own tinted copy: a
  // label not yet placed takes the application's, else a second call would fade it twice.
  const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
  const QColor c = tint_ ? textTint(*tint_, around) : level(level_, around);
  // Disabled, the same colour fainter: every level dims alike and stays readable.
  QColor dimmed = c;
  dimmed.setAlphaF(c.alphaF() * kDisabledOpacity);
  // Both roles are set together below, so looking at WindowText is enough to tell that nothing
  // would change, and a needless setPalette() with its events is spared.
  if (palette().color(QPalette::Active, QPalette::WindowText) == c &&
      palette().color(QPalette::Disabled, QPalette::WindowText) == dimmed)
    return;
  applying_ = true;
  QPalette p = palette();
  for (const auto role : {QPalette::WindowText, QPalette::Text}) {
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
    p.setColor(QPalette::Disabled, role, dimmed);
  }
  setPalette(p);
  applying_ = false;
}

// FittingText

FittingText::FittingText(const QString& text, QFont font, double minimumScale, QWidget* parent)
    : QWidget(parent), text_(text), font_(std::move(font)), minimumScale_(minimumScale) {
  // The height is fixed at one line of the full-size font, so a text that shrinks to fit does not
  // make its row lower.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FittingText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The width hint follows the text, so the layout has to ask again; a change of colour needs only
  // the repaint.
  updateGeometry();
  update();
}

void FittingText::setTint(std::optional<Tint> tint) {
  tint_ = tint;
  update();
}

double FittingText::fittedPixelSize() const { return fittedPixelSize(width()); }

// The bound is applied after the fit and may go below the minimum scale: a text that fits at 18
// with a bound of 16 is drawn at 16.
double FittingText::fittedPixelSize(int width) const {
  const double fitting = fittingPixelSize(width);
  return largestPixelSize_ > 0 ? std::min(fitting, largestPixelSize_) : fitting;
}

void FittingText::setLargestPixelSize(double pixelSize) {
  if (pixelSize == largestPixelSize_) return;
  largestPixelSize_ = pixelSize;
  // No updateGeometry() here: the size hints are measured with the full-size font, which the bound
  // does not touch.
  update();
}

// Takes the advance to grow in proportion to the size. With a 20 pixel font, a minimum scale of
// 0.7 and a text 200 wide, a width of 160 gives 20 * 160 / 200 = 16, while a width of 100 would
// give 10 and is held at 14. The font must have its size set in pixels, since QFont reports -1 for
// one set in points.
double FittingText::fittingPixelSize(int width) const {
  const double full = font_.pixelSize();
  const double natural = QFontMetricsF(font_).horizontalAdvance(text_);
  if (natural <= width || natural <= 0) return full;
  return std::max(full * minimumScale_, full * width / natural);
}

QSize FittingText::sizeHint() const {
  // The whole advance, a fraction of a pixel included: a text given its width rounded down would be cut.
  const auto advance = static_cast<int>(std::ceil(QFontMetricsF(font_).horizontalAdvance(text_)));
  return {advance, QFontMetrics(font_).height()};
}

// A least width of 0 lets a layout squeeze the text as far as it likes; shrinking and cutting take
// care of the rest.
QSize FittingText::minimumSizeHint() const { return {0, QFontMetrics(font_).height()}; }

QFont FittingText::fittedFont(int width) const {
  QFont f = font_;
  // Cut down to a whole pixel, never rounded up: 16.8 becomes 16, as 17 could be too wide. At
  // least 1, because QFont refuses a pixel size of 0.
  f.setPixelSize(std::max(1, static_cast<int>(fittedPixelSize(width))));
  return f;
}

QFont FittingText::smallestFont() const {
  QFont f = font_;
  f.setPixelSize(std::max(1, static_cast<int>(font_.pixelSize() * minimumScale_)));
  return f;
}

// A tint wins over the level. The palette is read at each call, and painting calls this, so no
// palette change has to be handled here.
QColor FittingText::color() const { return tint_ ? textTint(*tint_, palette()) : level(level_, palette()); }

void FittingText::setLevel(Level l) {
  level_ = l;
  update();
}

void FittingText::setElideMode(Qt::TextElideMode mode) {
  elide_ = mode;
  update();
}

void FittingText::setMaximumLines(int lines) {
  // Zero or a negative count means one line. The size policy is kept in step with
  // hasHeightForWidth(): beyond one line the height depends on the width and can no longer be
  // fixed.
  maximumLines_ = std::max(1, lines);
  QSizePolicy policy = sizePolicy();
  policy.setVerticalPolicy(maximumLines_ > 1 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
  policy.setHeightForWidth(maximumLines_ > 1);
  setSizePolicy(policy);
  updateGeometry();
}

// The one place that decides what is shown: painting, the height and shownText() all ask it, so a
// change here reaches all three.
QStringList FittingText::lines(int width) const {
  // One line will do if the text fits at its smallest scale: 200 wide at a scale of 0.7 needs 140,
  // so a width of 150 keeps it on one line. A text that fits passes through elidedText()
  // unchanged.
  if (maximumLines_ <= 1 || QFontMetricsF(font_).horizontalAdvance(text_) * minimumScale_ <= width)
    return {QFontMetrics(fittedFont(width)).elidedText(text_, elide_, width)};
  // Word by word onto the lines; a word wider than a line is cut, and so is what is left for the last.
  const QFontMetrics m(smallestFont());
  QStringList out;
  // Runs of plain white space become one space; a no-break space (a figure joined to its unit) is kept,
  // as QString::simplified() would not.
  QString rest;
  for (const QChar c : text_) {
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      // A space is added only after something else, so leading white space disappears and no line
      // can begin with a space.
      if (!rest.isEmpty() && !rest.endsWith(QLatin1Char(' '))) rest += QLatin1Char(' ');
    } else {
      rest += c;
    }
  }
  if (rest.endsWith(QLatin1Char(' '))) rest.chop(1);
  while (!rest.isEmpty()) {
    // The last allowed line takes everything that is left, cut if too wide; an earlier line ends
    // the loop as soon as the rest fits.
    if (out.size() + 1 == maximumLines_ || m.horizontalAdvance(rest) <= width) {
      out << m.elidedText(rest, elide_, width);
      break;
    }
    // Finds the last space whose left part still fits. If a line held 12 letters of equal width,
    // "charge limit reached" would pass at the spaces 6 and 12, giving "charge limit" and leaving
    // "reached".
    int cut = -1;
    for (int i = rest.indexOf(QLatin1Char(' ')); i > 0; i = rest.indexOf(QLatin1Char(' '), i + 1)) {
      if (m.horizontalAdvance(rest.left(i)) > width) break;
      cut = i;
    }
    // Not even the first word fits. It is cut here and the loop ends, so the words after it are
    // dropped although lines may remain.
    if (cut < 0) {
      out << m.elidedText(rest, elide_, width);
      break;
    }
    out << rest.left(cut);
    // Skips the space the line was broken at; as runs were collapsed above, the rest starts with a
    // word.
    rest = rest.mid(cut + 1);
  }
  return out;
}

// Joining with a space puts back the one dropped at each break, so a text with single plain spaces
// that wraps without being cut comes out equal to text(). The layout check compares the two to
// find cut texts.
QString FittingText::shownText() const { return lines(width()).join(QLatin1Char(' ')); }

int FittingText::heightForWidth(int width) const {
  const QStringList shown = lines(width);
  // One line takes the height of the full-size font even when the text is drawn smaller, in
  // agreement with sizeHint(). Several lines are set in the smallest font, so two lines of 17 ask
  // for 34.
  if (shown.size() <= 1) return QFontMetrics(font_).height();
  return static_cast<int>(shown.size()) * QFontMetrics(smallestFont()).lineSpacing();
}

void FittingText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color());
  const QStringList shown = lines(width());
  // A text of nothing but white space can yield no lines at all when several are allowed; value(0)
  // then gives an empty string where an index would be out of range.
  if (shown.size() <= 1) {
    p.setFont(fittedFont(width()));
    p.drawText(rect(), alignment_ | Qt::AlignVCenter, shown.value(0));
    return;
  }
  p.setFont(smallestFont());
  const int lineSpacing = QFontMetrics(smallestFont()).lineSpacing();
  // Centres the block of lines: two lines of 17 in a height of 40 start at 3.
  const int top = (height() - lineSpacing * static_cast<int>(shown.size())) / 2;
  for (int i = 0; i < shown.size(); ++i)
    p.drawText(QRect(0, top + i * lineSpacing, width(), lineSpacing), alignment_ | Qt::AlignVCenter, shown[i]);
}

// Hairline

Hairline::Hairline(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
  if (orientation == Qt::Horizontal) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

void Hairline::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), separator(palette()));
}

// SymbolLabel

SymbolLabel::SymbolLabel(const std::string& symbol, const QString& title, TextStyle style, QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      icon_(new QLabel(this)),
      title_(new Text(title, style, this)),
      iconSize_(QFontMetrics(textFont(style)).height() - 2) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // The same size the symbol is rendered at, two pixels less than the font's height, so changing
  // the symbol never moves the title.
  icon_->setFixedSize(iconSize_, iconSize_);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(title_, 1, Qt::AlignVCenter);
  refreshIcon();
}

void SymbolLabel::setSymbol(const std::string& symbol) {
  symbol_ = symbol;
  refreshIcon();
}

void SymbolLabel::setSymbolTint(std::optional<Tint> tint) {
  tint_ = tint;
  refreshIcon();
}

void SymbolLabel::setSymbolOpacity(double opacity) {
  opacity_ = opacity;
  refreshIcon();
}

void SymbolLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The pixmap has its colour drawn in, so it must be rendered anew when light and dark change.
  if (event->type() == QEvent::PaletteChange) refreshIcon();
}

void SymbolLabel::refreshIcon() {
  QColor c = tint_ ? tint(*tint_, palette()) : level(Level::secondary, palette());
  // The opacity multiplies the colour's own alpha: 0.8 at an opacity of 0.5 gives 0.4.
  c.setAlphaF(static_cast<float>(c.alphaF() * opacity_));
  icon_->setPixmap(symbols::pixmap(symbol_, iconSize_, c, devicePixelRatioF()));
}

// EmptyState

namespace {
constexpr int kEmptySymbolSize = 40;
}

EmptyState::EmptyState(const std::string& symbol, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent),
      symbol_(symbol),
      icon_(new QLabel(this)),
      title_(new Text(title, TextStyle::title2, this)),
      description_(new Text(description, TextStyle::callout, this)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(20, 20, 20, 20);
  stack->setSpacing(8);
  // This stretch and the equal one at the end share the spare height, which centres the group
  // vertically.
  stack->addStretch(1);
  icon_->setFixedSize(kEmptySymbolSize, kEmptySymbolSize);
  stack->addWidget(icon_, 0, Qt::AlignHCenter);
  stack->addSpacing(4);
  QFont bold = title_->font();
  bold.setWeight(QFont::Bold);
  title_->setFont(bold);
  title_->setAlignment(Qt::AlignHCenter);
  stack->addWidget(title_);
  description_->setLevel(Level::secondary);
  description_->setAlignment(Qt::AlignHCenter);
  description_->setWordWrap(true);
  stack->addWidget(description_);
  stack->addStretch(1);
  // Title and description are read as one phrase, such as "No data. Charts appear here".
  setAccessibleName(title + QStringLiteral(". ") + description);
  refreshIcon();
}

void EmptyState::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) refreshIcon();
}

void EmptyState::refreshIcon() {
  icon_->setPixmap(symbols::pixmap(symbol_, kEmptySymbolSize, level(Level::tertiary, palette()), devicePixelRatioF()));
}

// Card

Card::Card(std::optional<QString> title, std::optional<QString> subtitle, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(kSpacing);
  // Without a title the subtitle is ignored too, and titleText() and subtitleText() return null.
  if (title) {
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    title_ = new Text(*title, TextStyle::headline, this);
    title_->setWordWrap(true);
    header->addWidget(title_);
    // Made even when no subtitle is given, but hidden so that it takes no room; setSubtitle() can
    // then fill it later.
    subtitle_ = new Text(subtitle.value_or(QString()), TextStyle::callout, this);
    subtitle_->setLevel(Level::secondary);
    subtitle_->setWordWrap(true);
    subtitle_->setVisible(subtitle.has_value());
    header->addWidget(subtitle_);
    stack->addLayout(header);
  }
  // The content must not be null. The card becomes its parent and deletes it along with itself.
  content_->setParent(this);
  stack->addWidget(content_);
  // The height hint is also the upper limit, so spare height on a page does not stretch the card.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void Card::setSubtitle(const QString& subtitle) {
  if (!subtitle_) return;
  subtitle_->setText(subtitle);
  // An empty subtitle is shown as well: passing one does not hide the label again.
  subtitle_->setVisible(true);
}

void Card::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPanel(p, rect(), palette());
}

// StatTile

StatTile::StatTile(StatTileData data, QWidget* parent)
    : QWidget(parent),
      caption_(new SymbolLabel(data.systemImage, qs(data.title), TextStyle::callout, this)),
      value_(new FittingText(qs(data.value), textFont(22, QFont::DemiBold), 0.7, this)),
      detail_(new Text(QString(), TextStyle::caption, this)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  stack->setSpacing(6);
  caption_->title()->setLevel(Level::secondary);
  stack->addWidget(caption_);
  stack->addWidget(value_);
  detail_->setLevel(Level::secondary);
  detail_->setWordWrap(true);
  // Two lines at most.
  detail_->setMaximumHeight(2 * QFontMetrics(detail_->font()).lineSpacing());
  stack->addWidget(detail_);
  stack->addStretch(1);
  setMinimumHeight(kMinimumHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  // Must come last: it fills the widgets created above and adds the tint, the detail and the
  // accessible name. The initializers read `data`, so it may be moved from only here.
  setData(std::move(data));
}

void StatTile::setData(StatTileData data) {
  // From here on only `data_` may be read, as the argument has been moved from.
  data_ = std::move(data);
  caption_->title()->setText(qs(data_.title));
  caption_->setSymbol(data_.systemImage);
  caption_->setSymbolTint(data_.tint);
  value_->setText(qs(data_.value));
  detail_->setVisible(data_.detail.has_value());
  detail_->setText(qs(data_.detail.value_or(std::string())));
  // One element for assistive technology, its parts read in order.
  QString name = qs(data_.title) + ", " + qs(data_.value);
  // A detail that is present but empty adds no trailing comma. A full name reads like "Charge, 80
  // %, Full in 1 h".
  if (data_.detail && !data_.detail->empty()) name += ", " + qs(*data_.detail);
  setAccessibleName(name);
}

void StatTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintPanel(p, rect(), palette());
}

// AdaptiveGrid

AdaptiveGrid::AdaptiveGrid(int minimumColumn, int spacing, QWidget* parent)
    : QWidget(parent), minimumColumn_(minimumColumn), spacing_(spacing), grid_(new QGridLayout(this)) {
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(spacing);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// n columns need n * minimumColumn + (n - 1) * spacing; adding one spacing to both sides turns
// that into a plain division. For a width of 640, columns of 200 and a spacing of 16, 656 / 216
// gives 3, which take 632. Too narrow a width still gives one column.
int AdaptiveGrid::columnsFor(int width, int minimumColumn, int spacing) {
  return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

int AdaptiveGrid::columnsFor(int width, int minimumColumn, int spacing, int count, bool evenRows) {
  int columns = columnsFor(width, minimumColumn, spacing);
  if (evenRows && count > 0) {
    // Goes down to the next divisor of the count: with room for 3, four children get 2 columns and
    // five get 1. Without even rows the count sets no limit, and columns may stay empty.
    columns = std::min(columns, count);
    while (columns > 1 && count % columns != 0) --columns;
  }
  return columns;
}

void AdaptiveGrid::setEvenRows(bool even) {
  evenRows_ = even;
  columns_ = 0;
  relayout(width());
}

void AdaptiveGrid::addWidget(QWidget* child) {
  child->setParent(this);
  children_.push_back(child);
  // relayout() returns early when the number of columns is unchanged. Zero is never a computed
  // result, so this makes it place the children again, the new one included.
  columns_ = 0;
  relayout(width());
}

int AdaptiveGrid::columnWidth() const {
  int widest = minimumColumn_;
  for (const QWidget* c : children_)
    if (!c->isHidden()) widest = std::max({widest, c->minimumWidth(), c->minimumSizeHint().width()});
  // Hidden children do not widen the columns, though they keep their cells and count towards the
  // rows.
  return widest;
}

QSize AdaptiveGrid::minimumSizeHint() const { return {columnWidth(), minimumHeight()}; }

bool AdaptiveGrid::event(QEvent* event) {
  // A child whose least width grew (a longer title) may leave fewer columns room.
  if (event->type() == QEvent::LayoutRequest) relayout(width());
  return QWidget::event(event);
}

int AdaptiveGrid::heightForWidth(int width) const {
  // The rows this width needs, so that the page gives the grid room for all of them.
  const int columns = columnsFor(width, columnWidth(), spacing_, static_cast<int>(children_.size()), evenRows_);
  int rowHeight = 0;
  for (QWidget* c : children_) rowHeight = std::max({rowHeight, c->minimumHeight(), c->sizeHint().height()});
  // Rounded up: five children in 2 columns make 3 rows. At a row height of 104 and a spacing of 16
  // that is 312 + 32 = 344. Each row is reckoned as high as the tallest child.
  const int rows = children_.empty() ? 0 : (static_cast<int>(children_.size()) + columns - 1) / columns;
  return rows * rowHeight + std::max(0, rows - 1) * spacing_;
}

void AdaptiveGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout(width());
}

void AdaptiveGrid::relayout(int width) {
  const int columns = columnsFor(width, columnWidth(), spacing_, static_cast<int>(children_.size()), evenRows_);
  // Before the early return, since a child may have grown taller while the number of columns
  // stayed the same.
  setMinimumHeight(heightForWidth(width));
  // Besides saving work, this ends a cycle: moving the children invalidates the layout, which
  // posts another LayoutRequest, and event() answers that by calling here again.
  if (columns == columns_) return;
  columns_ = columns;
  for (QWidget* c : children_) grid_->removeWidget(c);
  // QGridLayout does not forget columns it once had. Going from 4 to 2, the last two would keep
  // their stretch and hold half the width empty.
  for (int i = 0; i < grid_->columnCount(); ++i) grid_->setColumnStretch(i, 0);
  for (std::size_t i = 0; i < children_.size(); ++i)
    grid_->addWidget(children_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  for (int i = 0; i < columns; ++i) grid_->setColumnStretch(i, 1);
}

// SectionScroll

SectionScroll::SectionScroll(QWidget* parent) : QScrollArea(parent) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* page = new QWidget;
  page->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* columnWidget = new QWidget(page);
  columnWidget->setMaximumWidth(kMaximumWidth);
  column_ = new QVBoxLayout(columnWidget);
  column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column_->setSpacing(kSpacing);
  // This stretch has to stay the last item, because addWidget() inserts just before the last one.
  column_->addStretch(1);
  outer_ = outer;
  outer->addWidget(columnWidget);
  // The scroll area takes ownership of the page here. The page gets its layout first, as
  // QScrollArea requires.
  setWidget(page);
  viewport()->setAutoFillBackground(false);
}

void SectionScroll::resizeEvent(QResizeEvent* event) {
  // Beyond its widest the column stays centred: the margins share what is left.
  const int side = std::max(0, (viewport()->width() - kMaximumWidth) / 2);
  // A viewport 1300 wide leaves 100 on each side; at 1100 or less the margins are 0.
  outer_->setContentsMargins(side, 0, side, 0);
  QScrollArea::resizeEvent(event);
}

void SectionScroll::addWidget(QWidget* child) {
  // At its own height, at the top of its place: what is left goes to the stretch below the last child.
  column_->insertWidget(column_->count() - 1, child, 0, Qt::AlignTop);
}

namespace {

// Names of dynamic properties on the widget: the first marks it for the factory, the second
// carries the value that is read out.
constexpr const char* kOneElement = "avrineOneElement";
constexpr const char* kOneElementValue = "avrineOneElementValue";

// An element without children: what is inside the widget is read only through its name and value.
class OneElement final : public QAccessibleWidget {
 public:
  explicit OneElement(QWidget* w) : QAccessibleWidget(w, QAccessible::ListItem) {}
  // The four overrides belong together: if one of them still gave away a child, assistive
  // technology could reach inside by that path, childAt() being the one by position.
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    // Read from the property at each request, so a value set later is picked up by an interface
    // that already exists.
    if (t == QAccessible::Value) return widget()->property(kOneElementValue).toString();
    return QAccessibleWidget::text(t);
  }
};

// Qt asks this for objects of other kinds as well; returning null leaves them to the other
// factories. The test for a widget is what makes the cast valid.
QAccessibleInterface* oneElementFactory(const QString&, QObject* object) {
  if (object && object->isWidgetType() && object->property(kOneElement).toBool())
    return new OneElement(static_cast<QWidget*>(object));
  return nullptr;
}

}  // namespace

// Called first on a new widget: an interface made before (setting the accessible name makes one) is kept.
void makeOneAccessibleElement(QWidget* widget, const QString& value) {
  // The factory serves the whole application, so it is installed once, at the first call.
  static const bool installed = [] {
    QAccessible::installFactory(oneElementFactory);
    return true;
  }();
  (void)installed;
  widget->setProperty(kOneElement, true);
  widget->setProperty(kOneElementValue, value);
}

namespace {
// Keeps a page's column centred: beyond its widest, the margins on both sides share what is left, as
// SectionScroll's do.
class ColumnCentring final : public QObject {
 public:
  // The page owns the filter, which therefore lives as long as the page it watches.
  ColumnCentring(QWidget* page, QHBoxLayout* outer) : QObject(page), outer_(outer) { page->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the margins are adjusted; the event itself goes on to the page, since the base class
    // does not consume it.
    if (event->type() == QEvent::Resize) {
      const int side = std::max(0, (static_cast<QWidget*>(watched)->width() - SectionScroll::kMaximumWidth) / 2);
      outer_->setContentsMargins(side, 0, side, 0);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QHBoxLayout* outer_;
};
}  // namespace

QWidget* centredColumn(QWidget* page) {
  // The page must not have a layout yet: Qt does not replace an existing one.
  auto* outer = new QHBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(page);
  column->setObjectName(QString::fromLatin1(kPageColumnName));
  column->setMaximumWidth(SectionScroll::kMaximumWidth);
  outer->addWidget(column);
  // Not a leak: the object is a child of the page and is deleted with it.
  new ColumnCentring(page, outer);
  return column;
}

}  // namespace avrine::views
