#include "app/shots/picture_check.h"

#include <QFontInfo>
#include <QGraphicsEffect>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cmath>
#include <map>
#include <tuple>

#include "shared/views/layout_pieces.h"

namespace avrine::PictureCheck {
namespace {

std::string describeCheckedWidget(const QWidget& w) {
  QString name = w.objectName();
  if (name.isEmpty()) name = QStringLiteral("unnamed");
  // A fitted text has no meta-object of its own.
  const char* kind = dynamic_cast<const views::FittingText*>(&w) ? "FittingText" : w.metaObject()->className();
  return name.toStdString() + " (" + kind + ")";
}

// One line, for a fault's message.
std::string quotedText(const QString& text) {
  return "\"" + QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified().toStdString() + "\"";
}

// The text a label draws as text; none for a picture, an empty label, or a label that is only markup.
std::optional<QString> labelText(const QLabel& label) {
  if (!label.pixmap().isNull() || label.text().trimmed().isEmpty()) return std::nullopt;
  return label.text();
}

bool labelIsRich(const QLabel& label) {
  return label.textFormat() == Qt::RichText ||
         (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
}

// The lines a label lays its text out on in its width: the same line breaking its painting uses.
QStringList labelLines(const QLabel& label) {
  QTextDocument document;
  document.setDefaultFont(label.font());
  document.setDocumentMargin(0);
  QTextOption option;
  option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::NoWrap);
  document.setDefaultTextOption(option);
  if (labelIsRich(label)) {
    document.setHtml(label.text());
  } else {
    document.setPlainText(label.text());
  }
  if (label.wordWrap()) {
    const int indent = std::max(label.indent(), 0);
    document.setTextWidth(std::max(1, label.contentsRect().width() - 2 * label.margin() - indent));
  }
  document.size();  // lays the document out
  QStringList lines;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; layout && i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      lines << block.text().mid(line.textStart(), line.textLength());
    }
  }
  return lines;
}

// The units a figure is written with, in English and German.
bool isUnit(const QString& token) {
  static const QStringList units{
      QStringLiteral("W"),      QStringLiteral("kW"),     QStringLiteral("mW"),     QStringLiteral("Wh"),
      QStringLiteral("kWh"),    QStringLiteral("mWh"),    QStringLiteral("Ah"),     QStringLiteral("mAh"),
      QStringLiteral("A"),      QStringLiteral("mA"),     QStringLiteral("V"),      QStringLiteral("mV"),
      QStringLiteral("%"),      QStringLiteral("°C"),     QStringLiteral("°F"),     QStringLiteral("°"),
      QStringLiteral("rpm"),    QStringLiteral("U/min"),  QStringLiteral("min"),    QStringLiteral("Min."),
      QStringLiteral("h"),      QStringLiteral("Std."),   QStringLiteral("s"),      QStringLiteral("Sek."),
      QStringLiteral("ms"),     QStringLiteral("d"),      QStringLiteral("B"),      QStringLiteral("KB"),
      QStringLiteral("kB"),     QStringLiteral("MB"),     QStringLiteral("GB"),     QStringLiteral("TB"),
      QStringLiteral("KiB"),    QStringLiteral("MiB"),    QStringLiteral("GiB"),    QStringLiteral("B/s"),
      QStringLiteral("KB/s"),   QStringLiteral("kB/s"),   QStringLiteral("MB/s"),   QStringLiteral("GB/s"),
      QStringLiteral("Mbit/s"), QStringLiteral("Gbit/s"), QStringLiteral("Mbps"),   QStringLiteral("dBm"),
      QStringLiteral("Hz"),     QStringLiteral("MHz"),    QStringLiteral("GHz")};
  QString bare = token;
  while (!bare.isEmpty() && QStringLiteral(",;:)!?…").contains(bare.back())) bare.chop(1);
  if (units.contains(bare)) return true;
  return bare.endsWith(QLatin1Char('.')) && units.contains(bare.chopped(1));
}

bool isNumber(const QString& token) {
  static const QRegularExpression number(QStringLiteral("^[(~≈±+\\-−]?\\d+(?:[.,'’]\\d+)*$"));
  return number.match(token).hasMatch();
}

// The pieces of a line between spaces, no-break spaces too: a figure joined by one still shows whether
// a line ends in its number.
QStringList pieces(const QString& line) {
  QStringList out;
  QString piece;
  for (const QChar c : line) {
    if (c.isSpace()) {
      if (!piece.isEmpty()) out << piece;
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.isEmpty()) out << piece;
  return out;
}

void addTornFigures(const QStringList& lines, const QString& text, const QWidget& w, const std::string& picture,
                    std::vector<std::string>& out) {
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const QStringList before = pieces(lines[i]), after = pieces(lines[i + 1]);
    if (before.isEmpty() || after.isEmpty()) continue;
    const QString& end = before.back();
    const QString& start = after.front();
    const bool numberFromUnit = isNumber(end) && isUnit(start);
    const bool unitInTwo = end.endsWith(QLatin1Char('/')) && isUnit(end + start);
    if (numberFromUnit || unitInTwo)
      out.push_back(picture + ": " + quotedText(end) + " and " + quotedText(start) + " on different lines in " +
                    quotedText(text) + " (" + describeCheckedWidget(w) + ")");
  }
}

// The widget's rectangle in `window`'s coordinates as grabbed: clipped by every widget it lies in.
QRect grabbedRect(const QWidget& w, QRect rect, const QWidget& window) {
  QRect r(w.mapTo(&window, rect.topLeft()), rect.size());
  for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget())
    r &= QRect(p->mapTo(&window, QPoint(0, 0)), p->size());
  return r & window.rect();
}

// The contrast the drawn text reaches against the colour most of `area` has: that of its strongest few
// pixels (the cores of its strokes; the edges are blended with the background). None where most of the
// area is not one colour or too few pixels differ from it.
std::optional<double> drawnContrast(const QImage& image, const QRect& area) {
  QHash<QRgb, int> counts;
  const QRect inImage = area & image.rect();
  if (inImage.isEmpty()) return std::nullopt;
  for (int y = inImage.top(); y <= inImage.bottom(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = inImage.left(); x <= inImage.right(); ++x) ++counts[row[x] | 0xff000000u];
  }
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  const int total = inImage.width() * inImage.height();
  if (most * 2 < total) return std::nullopt;
  std::vector<double> contrasts;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.key() != background) contrasts.insert(contrasts.end(), static_cast<std::size_t>(it.value()),
                                                 contrastRatio(it.key(), background));
  constexpr std::size_t kStrongest = 3;
  if (contrasts.size() < kStrongest + 1) return std::nullopt;
  std::nth_element(contrasts.begin(), contrasts.begin() + (kStrongest - 1), contrasts.end(), std::greater<>());
  return contrasts[kStrongest - 1];
}

// A widget of a window of its own (a sheet) that has the drawn window as its parent is not in the picture.
bool drawnIn(const QWidget& w, const QWidget& window) {
  if (!w.isVisibleTo(&window) || w.isWindow()) return false;
  for (const QWidget* p = w.parentWidget(); p && p != &window; p = p->parentWidget()) {
    if (p->isWindow()) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> tornFigures(const QWidget& window, const std::string& picture) {
  std::vector<std::string> out;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!drawnIn(*w, window)) continue;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      if (const auto text = labelText(*label)) addTornFigures(labelLines(*label), *text, *w, picture, out);
    } else if (const auto* fitting = dynamic_cast<const views::FittingText*>(w); fitting && fitting->hasHeightForWidth()) {
      addTornFigures(fitting->lines(fitting->width()), fitting->text(), *w, picture, out);
    }
  }
  return out;
}

namespace {

// One space for every run of spaces (no-break ones too), without word joiners: the text as its words.
QString plainWords(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c == QChar(0x2060)) continue;
    if (c.isSpace()) {
      if (!out.isEmpty() && !out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
    } else {
      out += c;
    }
  }
  return out.trimmed();
}

}  // namespace

std::optional<std::string> cutFigure(const QString& text, const QString& shown) {
  const QString ellipsis(QChar(0x2026));
  const QString words = plainWords(text);
  QString kept = plainWords(shown);
  if (!kept.endsWith(ellipsis) || words.endsWith(ellipsis)) return std::nullopt;
  kept.chop(1);
  kept = kept.trimmed();
  if (!words.startsWith(kept)) return std::nullopt;
  const qsizetype cut = kept.size();
  // Each number with the unit after it, where they stand in the words.
  qsizetype at = 0;
  QString previous;
  qsizetype previousStart = -1;
  for (const QString& piece : words.split(QLatin1Char(' '))) {
    const qsizetype start = at;
    const qsizetype end = start + piece.size();
    at = end + 1;
    if (previousStart >= 0 && isNumber(previous) && isUnit(piece) && cut > previousStart && cut < end)
      return (previous + QLatin1Char(' ') + piece).toStdString();
    previous = piece;
    previousStart = start;
  }
  return std::nullopt;
}

std::vector<std::string> elidedUnits(const QWidget& window, const std::string& picture) {
  std::vector<std::string> out;
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    const auto* fitting = dynamic_cast<const views::FittingText*>(w);
    if (!fitting || !drawnIn(*w, window) || fitting->elideMode() != Qt::ElideRight) continue;
    if (const auto figure = cutFigure(fitting->text(), fitting->shownText()))
      out.push_back(picture + ": the unit of \"" + *figure + "\" cut by elision in " + quotedText(fitting->shownText()) +
                    " (" + describeCheckedWidget(*w) + ")");
  }
  return out;
}

std::vector<std::string> sameAtOtherSizes(const std::vector<Sized>& pictures) {
  // Alike pictures first by their size and a hash of their pixels; only those are compared pixel by pixel.
  std::map<std::tuple<int, int, std::size_t>, std::vector<std::size_t>> alike;
  std::vector<QImage> pixels(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!pictures[i].requested || pictures[i].image.isNull()) continue;
    pixels[i] = pictures[i].image.convertToFormat(QImage::Format_ARGB32);
    const auto hash = static_cast<std::size_t>(qHashBits(pixels[i].constBits(), pixels[i].sizeInBytes()));
    alike[{pixels[i].width(), pixels[i].height(), hash}].push_back(i);
  }
  auto sizeText = [](QSize s) { return std::to_string(s.width()) + " × " + std::to_string(s.height()); };
  std::vector<std::string> out;
  for (const auto& [key, group] : alike)
    for (std::size_t a = 0; a < group.size(); ++a)
      for (std::size_t b = a + 1; b < group.size(); ++b) {
        const Sized& first = pictures[group[a]];
        const Sized& second = pictures[group[b]];
        if (*first.requested == *second.requested || pixels[group[a]] != pixels[group[b]]) continue;
        out.push_back(first.name + " and " + second.name + " are the same picture, asked for at " +
                      sizeText(*first.requested) + " and " + sizeText(*second.requested));
      }
  return out;
}

double neededContrast(int pixelSize, bool bold) { return pixelSize >= 24 || (bold && pixelSize >= 19) ? 3.0 : 4.5; }

double contrastRatio(QRgb a, QRgb b) {
  auto luminance = [](QRgb c) {
    auto channel = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::string> faintTexts(const QWidget& window, const QImage& image, const std::string& picture) {
  std::vector<std::string> out;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  const qreal ratio = image.devicePixelRatio();
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (!drawnIn(*w, window) || !w->isEnabled() || w->graphicsEffect()) continue;
    QString text;
    QRect area;
    int pixelSize = 0;
    bool bold = false;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      const auto shown = labelText(*label);
      if (!shown) continue;
      text = *shown;
      area = label->contentsRect();
      const QFontInfo font(label->font());
      pixelSize = font.pixelSize();
      bold = font.bold();
    } else if (const auto* fitting = dynamic_cast<const views::FittingText*>(w)) {
      if (fitting->text().trimmed().isEmpty()) continue;
      text = fitting->text();
      area = fitting->rect();
      // The size it is drawn at; judged as regular text, the stricter of the two.
      pixelSize = static_cast<int>(fitting->fittedPixelSize());
    } else {
      continue;
    }
    const QRect inWindow = grabbedRect(*w, area, window);
    // A text cut by the edge of the picture or of its scrolled view shows a strip of its strokes, too few
    // of their cores to measure.
    if (inWindow.isEmpty() || inWindow.height() < area.height()) continue;
    const QRect inImage(QPoint(static_cast<int>(std::floor(inWindow.left() * ratio)),
                               static_cast<int>(std::floor(inWindow.top() * ratio))),
                        QSize(static_cast<int>(inWindow.width() * ratio), static_cast<int>(inWindow.height() * ratio)));
    const auto measured = drawnContrast(argb, inImage);
    const double needed = neededContrast(pixelSize, bold);
    if (!measured || *measured + 0.005 >= needed) continue;
    char figures[64];
    std::snprintf(figures, sizeof figures, " drawn at %.2f:1 against its background, under %.1f:1", *measured, needed);
    out.push_back(picture + ": " + quotedText(text) + figures + " (" + describeCheckedWidget(*w) + ")");
  }
  return out;
}

}  // namespace avrine::PictureCheck
