#include "shared/views/symbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "shared/l10n/l10n.h"

namespace avrine::views::symbols {

namespace {

std::filesystem::path folder() { return L10n::resourceDirectory() / "symbols"; }

const std::map<std::string, Entry, std::less<>>& table() {
  static const auto loaded = [] {
    std::map<std::string, Entry, std::less<>> out;
    QFile file(QString::fromStdString((folder() / "symbols.json").string()));
    if (!file.open(QIODevice::ReadOnly)) return out;
    const auto json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object()) return out;
    for (const auto& [name, value] : json.items()) {
      if (name.starts_with('_') || !value.is_object()) continue;
      out[name] = Entry{value.value("icon", std::string()), value.value("svg", std::string())};
    }
    return out;
  }();
  return loaded;
}

// Each drawing is read once: a symbol is asked for at several sizes and in several colours, and reading
// the file takes longer than drawing it.
QSvgRenderer& drawing(const std::filesystem::path& path) {
  static std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> read;
  auto& renderer = read[path.string()];
  if (!renderer) renderer = std::make_unique<QSvgRenderer>(QString::fromStdString(path.string()));
  return *renderer;
}

QImage mask(const Entry& e, int px) {
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!e.iconName.empty() && QIcon::hasThemeIcon(QString::fromStdString(e.iconName))) {
    QPainter p(&image);
    QIcon::fromTheme(QString::fromStdString(e.iconName)).paint(&p, QRect(0, 0, px, px));
    return image;
  }
  QSvgRenderer& svg = drawing(folder() / e.svg);
  if (!svg.isValid()) return image;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  svg.render(&p, QRectF(0, 0, px, px));
  return image;
}

}  // namespace

std::optional<Entry> entry(std::string_view name) {
  const auto& t = table();
  auto it = t.find(name);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const auto& [name, e] : table()) out.push_back(name);
  return out;
}

QPixmap pixmap(std::string_view name, int size, const QColor& color, double dpr) {
  const auto e = entry(name);
  if (!e || size <= 0) return {};
  const int px = std::max(1, static_cast<int>(size * dpr + 0.5));
  // Reading and drawing an SVG costs far more than a look-up, and pages ask for the same few symbols
  // on every refresh and paint. The theme is part of the key: its icon may stand in for our drawing.
  const QString key = QStringLiteral("avrine-symbol:") +
                      QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + u':' + QString::number(px) +
                      u':' + QString::number(static_cast<quint64>(color.rgba64())) + u':' + QString::number(dpr) +
                      u':' + QIcon::themeName();
  QPixmap out;
  if (QPixmapCache::find(key, &out)) return out;
  QImage image = mask(*e, px);
  {
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
  }
  out = QPixmap::fromImage(image);
  out.setDevicePixelRatio(dpr);
  QPixmapCache::insert(key, out);
  return out;
}

QIcon icon(std::string_view name, const QColor& color, int size, const QColor& selectedColor) {
  QIcon out;
  for (double dpr : {1.0, 2.0}) {
    out.addPixmap(pixmap(name, size, color, dpr));
    if (selectedColor.isValid()) out.addPixmap(pixmap(name, size, selectedColor, dpr), QIcon::Selected);
  }
  return out;
}

}  // namespace avrine::views::symbols
