#pragma once

// The painter calls a widget makes, recorded once and replayed as plain QPainter calls: the floor of
// a painting, the same shapes, images and texts drawn with the same pens, brushes, fonts, transforms
// and clips without the code that decided them. A QPicture would do it too, but replaying one decodes
// every image it holds again, which no painting does.

#include <QGuiApplication>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QTextItem>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace avrine::bench {

class PainterCalls final : public QPaintDevice {
 public:
  explicit PainterCalls(QSize size) : size_(size), engine_(*this) {}
  QPaintEngine* paintEngine() const override { return &engine_; }

  // At `at`, the calls land where a child widget's own painting lands in its window: moved by its place and
  // held to its bounds (the clip the widget's painting gets from the window, which is not recorded). A
  // painter's state is set only where it changes from the call before, as painting code sets it.
  void replay(QPainter& p, std::optional<QPointF> at = std::nullopt) const {
    const State* last = nullptr;
    for (const auto& call : calls_) {
      const State& s = call.state;
      if (!last || s.transform != last->transform || s.clipRect != last->clipRect || s.clip != last->clip) {
        if (at) {
          p.setTransform(QTransform::fromTranslate(at->x(), at->y()));
          p.setClipRect(QRectF(QPointF(), QSizeF(size_)));
          p.setTransform(s.transform, true);
        } else {
          p.setTransform(s.transform);
        }
        const Qt::ClipOperation op = at ? Qt::IntersectClip : Qt::ReplaceClip;
        if (s.clipRect)
          p.setClipRect(*s.clipRect, op);
        else if (s.clip)
          p.setClipPath(*s.clip, op);
        else if (!at)
          p.setClipping(false);
      }
      if (!last || s.hints != last->hints) p.setRenderHints(s.hints);
      if (!last || s.mode != last->mode) p.setCompositionMode(s.mode);
      if (!last || s.opacity != last->opacity) p.setOpacity(s.opacity);
      if (!last || s.pen != last->pen) p.setPen(s.pen);
      if (!last || s.brush != last->brush) p.setBrush(s.brush);
      if (!last || s.brushOrigin != last->brushOrigin) p.setBrushOrigin(s.brushOrigin);
      call.draw(p);
      last = &s;
    }
  }
  bool empty() const { return calls_.empty(); }

 protected:
  int metric(PaintDeviceMetric m) const override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX:
      case PdmPhysicalDpiX: return static_cast<int>(screen->logicalDotsPerInchX());
      case PdmDpiY:
      case PdmPhysicalDpiY: return static_cast<int>(screen->logicalDotsPerInchY());
      case PdmDepth: return 32;
      case PdmNumColors: return 0;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }

 private:
  struct State {
    QTransform transform;
    std::optional<QRectF> clipRect;  // a clip that is a rectangle, as one
    std::optional<QPainterPath> clip;
    QPainter::RenderHints hints;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    qreal opacity = 1;
    QPen pen;
    QBrush brush;
    QPointF brushOrigin;
  };
  struct Call {
    State state;
    std::function<void(QPainter&)> draw;
  };

  class Engine final : public QPaintEngine {
   public:
    explicit Engine(PainterCalls& to) : QPaintEngine(AllFeatures), to_(to) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return User; }

    void drawPath(const QPainterPath& path) override {
      add([path](QPainter& p) { p.drawPath(path); });
    }
    void drawRects(const QRectF* rects, int n) override {
      add([v = std::vector<QRectF>(rects, rects + n)](QPainter& p) { p.drawRects(v.data(), static_cast<int>(v.size())); });
    }
    void drawRects(const QRect* rects, int n) override {
      add([v = std::vector<QRect>(rects, rects + n)](QPainter& p) { p.drawRects(v.data(), static_cast<int>(v.size())); });
    }
    void drawLines(const QLineF* lines, int n) override {
      add([v = std::vector<QLineF>(lines, lines + n)](QPainter& p) { p.drawLines(v.data(), static_cast<int>(v.size())); });
    }
    void drawLines(const QLine* lines, int n) override {
      add([v = std::vector<QLine>(lines, lines + n)](QPainter& p) { p.drawLines(v.data(), static_cast<int>(v.size())); });
    }
    void drawEllipse(const QRectF& r) override {
      add([r](QPainter& p) { p.drawEllipse(r); });
    }
    void drawPoints(const QPointF* points, int n) override {
      add([v = std::vector<QPointF>(points, points + n)](QPainter& p) { p.drawPoints(v.data(), static_cast<int>(v.size())); });
    }
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override {
      add([v = std::vector<QPointF>(points, points + n), mode](QPainter& p) {
        if (mode == PolylineMode)
          p.drawPolyline(v.data(), static_cast<int>(v.size()));
        else
          p.drawPolygon(v.data(), static_cast<int>(v.size()), mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
      });
    }
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
      add([r, pm, sr](QPainter& p) { p.drawPixmap(r, pm, sr); });
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags flags) override {
      add([r, image, sr, flags](QPainter& p) { p.drawImage(r, image, sr, flags); });
    }
    void drawTiledPixmap(const QRectF& r, const QPixmap& pm, const QPointF& s) override {
      add([r, pm, s](QPainter& p) { p.drawTiledPixmap(r, pm, s); });
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
      add([at, text = item.text(), font = item.font()](QPainter& p) {
        p.setFont(font);
        p.drawText(at, text);
      });
    }

   private:
    void add(std::function<void(QPainter&)> draw) {
      const QPainter* p = painter();
      State s{p->transform(), std::nullopt, std::nullopt, p->renderHints(), p->compositionMode(),
              p->opacity(),   p->pen(),     p->brush(),   p->brushOrigin()};
      if (p->hasClipping()) {
        const QPainterPath clip = p->clipPath();
        QPainterPath box;
        box.addRect(clip.boundingRect());
        if (clip == box)
          s.clipRect = clip.boundingRect();
        else
          s.clip = clip;
      }
      to_.calls_.push_back({std::move(s), std::move(draw)});
    }
    PainterCalls& to_;
  };

  QSize size_;
  mutable Engine engine_;
  std::vector<Call> calls_;
};

// A window's painting as the painter calls of each of its widgets, recorded one by one (a window recorded
// whole gives its children's calls without their places) and replayed each at its widget's place, held to
// its bounds, parents before children.
class PaintedPieces {
 public:
  explicit PaintedPieces(QWidget& window) { add(window, window); }

  void replay(QPainter& p) const {
    for (const auto& [at, calls] : pieces_) calls->replay(p, QPointF(at));
  }

 private:
  void add(QWidget& window, QWidget& piece) {
    if (&piece != &window && !piece.isVisibleTo(&window)) return;
    auto calls = std::make_unique<PainterCalls>(piece.size());
    piece.render(calls.get(), QPoint(), QRegion(), QWidget::RenderFlags());
    if (!calls->empty()) pieces_.emplace_back(piece.mapTo(&window, QPoint(0, 0)), std::move(calls));
    for (QObject* child : piece.children())
      if (auto* w = qobject_cast<QWidget*>(child)) add(window, *w);
  }

  std::vector<std::pair<QPoint, std::unique_ptr<PainterCalls>>> pieces_;
};

}  // namespace avrine::bench
