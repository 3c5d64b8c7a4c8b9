/*
 * Keeps one slot per stored placement, each with a timeline runner and, unless windows are turned
 * off, a desktop window. Runners deliver entries to their window's showEntry; the window reports
 * clicks, drags and menu choices back through hooks, which change the slot's placement, store it
 * and reload or resize as needed. Messages from the socket are merged and handled in a later turn
 * of the loop, while changes of the snapshot files lead to a delayed reloadAll. The hooks and
 * runner callbacks hold plain pointers into the slot, so a slot stays at one heap address for its
 * whole life.
 */
#include "widget/host/widgets_host.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "platform/instance/instance_socket.h"
#include "platform/widgets/file_watch.h"
#include "platform/widgets/widget_reload.h"
#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "widget/host/snapshot_source.h"

namespace avrine {

namespace {

QString localized(const char* key) { return QString::fromStdString(L10n::tr(key)); }

// A press that moves less than this is a click.
constexpr int kDragThreshold = 4;
// Changes of the snapshot file arrive in bursts (a write, then a rename); one reload answers a burst.
constexpr double kFileSettle = 0.2;

}  // namespace

// WidgetWindow

WidgetWindow::WidgetWindow(const Placement& placement, const widgets::Widget& widget, Hooks hooks)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool),
      placement_(placement),
      widget_(widget),
      hooks_(std::move(hooks)) {
  // Lets what lies below show through the rounded corners on a compositing desktop.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(QString::fromStdString(widget.displayName()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  setPlacement(placement);
}

void WidgetWindow::setPlacement(const Placement& placement) {
  placement_ = placement;
  // The family's size from the start, so that the window is placed and stands at its size before its
  // first entry arrives.
  setFixedSize(WidgetPlaces::sizeOf(placement.family));
  // A placement without both coordinates has no place yet; makeSlot finds one and calls this
  // again.
  if (placement.x && placement.y) move(*placement.x, *placement.y);
  fitShape();
}

// The curve is rounded to whole pixels, because a region has no half-covered ones; the edge is
// therefore stepped, not smooth.
QRegion WidgetWindow::roundShape(QSize size) {
  QPainterPath outline;
  outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), widgets::kCornerRadius, widgets::kCornerRadius);
  return QRegion(outline.toFillPolygon().toPolygon());
}

void WidgetWindow::fitShape() {
  // Asked each time: a compositor may have started or stopped since.
  if (!hooks_.composited || hooks_.composited()) {
    // A mask set earlier would otherwise stay and keep cutting the corners.
    clearMask();
  } else {
    // The mask is made for the size of this moment, so the size must be set before fitShape is
    // called.
    setMask(roundShape(size()));
  }
}

void WidgetWindow::showEntry(const widgets::Entry& entry) {
  // The new view is built before the old one goes, so the window keeps its picture if this throws.
  std::unique_ptr<QWidget> view = widget_.view(entry, placement_.family);
  if (view_) {
    layout()->removeWidget(view_);
    delete view_;
  }
  // From here the window owns the view: adding it to the layout makes it a child. Deleting it
  // later also ends the Refresh connection made below.
  view_ = view.release();
  layout()->addWidget(view_);
  // A widget's Refresh button renews its timeline instead of opening the app.
  if (auto* refresh = view_->findChild<QAbstractButton*>(QStringLiteral("refresh")))
    QObject::connect(refresh, &QAbstractButton::clicked, view_, [this] {
      if (hooks_.refreshed) hooks_.refreshed();
    });
  // The view's own size has the last word over the family's size set in setPlacement.
  setFixedSize(view_->size());
  fitShape();
}

// Remembers where in the window it was grabbed, in screen coordinates. Pressed at (500, 300) with
// the window at (450, 260), the offset is (50, 40); a pointer at (520, 300) then puts the window
// at (470, 260).
void WidgetWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressedAt_ = event->globalPosition().toPoint();
  grabOffset_ = *pressedAt_ - pos();
  dragged_ = false;
}

void WidgetWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_) return;
  const QPoint at = event->globalPosition().toPoint();
  // The distance is across plus down: 2 and 1 make 3, still a click, while 2 and 2 make 4 and
  // start a drag. Once started, a drag goes on even back at the starting point.
  if (!dragged_ && (at - *pressedAt_).manhattanLength() < kDragThreshold) return;
  dragged_ = true;
  move(at - grabOffset_);
}

// Ends the press as either a drag or a click, not both, so leaving a widget in a new place does
// not open the panel.
void WidgetWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt_) return;
  pressedAt_.reset();
  if (dragged_) {
    if (hooks_.moved) hooks_.moved(pos());
  } else if (hooks_.clicked) {
    hooks_.clicked();
  }
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  auto* sizes = new QActionGroup(&menu);
  for (widgets::Family f : widget_.families()) {
    static constexpr const char* kNames[] = {"Small", "Medium", "Large"};
    // The names are indexed by the family's value, so they must follow the order of
    // widgets::Family, and a new family needs a name here.
    QAction* a = menu.addAction(localized(kNames[static_cast<int>(f)]));
    a->setCheckable(true);
    a->setChecked(f == placement_.family);
    sizes->addAction(a);
    QObject::connect(a, &QAction::triggered, [this, f] {
      if (hooks_.resized) hooks_.resized(f);
    });
  }
  const nlohmann::json defaults = widget_.defaultConfiguration();
  if (!defaults.empty()) {
    menu.addSeparator();
    // Starts from the defaults and takes over a stored value only where the key is known and the
    // type agrees. A stored text for an option whose default is true or false is ignored, so the
    // code below can rely on the types of the defaults.
    nlohmann::json config = defaults;
    for (auto& [key, value] : placement_.configuration.items())
      if (config.contains(key) && config[key].type() == value.type()) config[key] = value;
    // The battery widget's options: what the headline shows first, and its sections.
    if (config.contains("headline")) {
      QMenu* first = menu.addMenu(localized("Show first"));
      for (const auto& [raw, title] : {std::pair{"clock", "Clock time"}, std::pair{"timeLeft", "Time left"}}) {
        QAction* a = first->addAction(localized(title));
        a->setCheckable(true);
        a->setChecked(config["headline"] == raw);
        // Each action holds its own copy of the whole configuration and changes one key in it,
        // since the hook expects a complete one.
        QObject::connect(a, &QAction::triggered, [this, config, raw = std::string(raw)]() mutable {
          config["headline"] = raw;
          if (hooks_.configured) hooks_.configured(config);
        });
      }
    }
    for (const auto& [key, title] :
         {std::pair{"showApps", "Apps using the most energy"}, std::pair{"showChart", "History chart"}}) {
      // Goes by the options a widget's defaults contain, not by its kind, so widgets without these
      // keys get no such entries.
      if (!config.contains(key) || !config[key].is_boolean()) continue;
      QAction* a = menu.addAction(localized(title));
      a->setCheckable(true);
      a->setChecked(config[key].get<bool>());
      QObject::connect(a, &QAction::triggered, [this, config, key = std::string(key)](bool on) mutable {
        config[key] = on;
        if (hooks_.configured) hooks_.configured(config);
      });
    }
  }
  menu.addSeparator();
  QObject::connect(menu.addAction(localized("Remove Widget")), &QAction::triggered, [this] {
    if (hooks_.removed) hooks_.removed();
  });
  // Blocks until the menu closes. The hooks run inside this call, with the menu still on the stack
  // as a child of the window, so a hook must not destroy the window directly.
  menu.exec(event->globalPos());
}

// WidgetsHost

WidgetsHost::WidgetsHost(Services services) : s_(std::move(services)) { syncPlacements(); }

// Stops the socket and the file watches, which can ask for reloads, before the slots they act on
// go.
WidgetsHost::~WidgetsHost() {
  socket_.reset();
  watches_.clear();
  slots_.clear();
}

// Looks up the current store at each call, so a context made earlier may point to another one.
widgets::Context WidgetsHost::context() const {
  widgets::Context c;
  c.appGroup = s_.snapshots ? s_.snapshots->current() : nullptr;
  c.clock = s_.clock;
  c.loop = s_.loop;
  return c;
}

// The socket comes first: when it cannot be had, no file is watched. Lines that do not parse are
// ignored.
bool WidgetsHost::listen(const std::filesystem::path& socketPath) {
  socket_ = InstanceSocket::acquire(socketPath, *s_.loop, [this](std::string line) {
    if (auto m = WidgetReload::parse(line)) queue(*m);
  });
  if (!socket_) return false;
  if (s_.snapshots) {
    for (const auto& file : s_.snapshots->files()) {
      try {
        watches_.push_back(std::make_unique<FileWatch>(file, [this] {
          // Changes during the wait are absorbed without extending it: a write at 0 s and a rename
          // at 0.05 s give one reload at 0.2 s.
          if (pendingFileReload_.isActive()) return;
          pendingFileReload_ = s_.loop->delay(kFileSettle, [this] { reloadAll(); });
        }));
      } catch (const std::exception& e) {
        // One file that cannot be watched does not keep the others from being watched.
        Logger::app().error(std::string("widgets: ") + e.what());
      }
    }
  }
  return true;
}

// Acts at once, without the merging that queue does.
void WidgetsHost::handle(const WidgetReload::Message& m) {
  if (m.type == WidgetReload::Message::Type::placements) {
    syncPlacements();
  } else if (m.kind) {
    reload(*m.kind);
  } else {
    reloadAll();
  }
}

void WidgetsHost::queue(const WidgetReload::Message& m) {
  if (m.type == WidgetReload::Message::Type::placements)
    pending_.placements = true;
  else if (m.kind)
    pending_.kinds.insert(*m.kind);
  else
    pending_.all = true;
  if (pending_.posted) return;
  // After the request's other messages, which the socket hands over in the same turn of the loop.
  pending_.posted = true;
  // The task may run after the host is gone; the weak pointer tells it so before it touches a
  // member.
  s_.loop->post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    // Emptied before the work starts, so a message that comes in meanwhile posts a task of its
    // own.
    Pending p = std::exchange(pending_, {});
    // Placements go first, so the reloads after them see the slots as they now are. A reload of
    // everything covers the named kinds, which are then skipped.
    if (p.placements) syncPlacements();
    if (p.all) return reloadAll();
    for (const auto& kind : p.kinds) reload(kind);
  });
}

void WidgetsHost::reloadAll() {
  // Which store the app writes to may have changed: the runners read the one written to last.
  const widgets::Context c = context();
  // Runners are replaced, not just reloaded, because a runner keeps the context it was built with.
  // The window stays and shows its old entry until the new runner delivers one.
  for (auto& slot : slots_)
    slot->runner = std::make_unique<TimelineRunner>(slot->runner->widget(), slot->placement.configuration, c,
                                                    [w = slot->window.get()](const auto& entry) {
                                                      if (w) w->showEntry(*entry);
                                                    });
}

void WidgetsHost::reload(const std::string& kind) {
  for (auto& slot : slots_)
    if (slot->placement.kind == kind) slot->runner->reload();
}

std::unique_ptr<WidgetsHost::Slot> WidgetsHost::makeSlot(const Placement& placement, const widgets::Widget& widget) {
  auto slot = std::make_unique<Slot>();
  slot->placement = placement;
  // The hooks live in the window, which the slot owns, so this pointer lasts as long as they do,
  // also when `slots_` grows.
  Slot* raw = slot.get();
  if (s_.showWindows) {
    WidgetWindow::Hooks hooks;
    hooks.clicked = [this] {
      if (s_.openURL) s_.openURL("avrine://panel");
    };
    // After the button, the timeline is asked for again; the view keeps its entry until the new one comes.
    hooks.refreshed = [this, id = placement.id] {
      // Posted because showEntry deletes the view that holds the clicked button, which must not
      // happen during its click. The slot is found again by its id, as it may have been removed by
      // then.
      s_.loop->post([this, id] {
        for (auto& slot : slots_)
          if (slot->placement.id == id) slot->runner->reload();
      });
    };
    hooks.moved = [this, raw](QPoint at) {
      raw->placement.x = at.x();
      raw->placement.y = at.y();
      store(raw->placement);
    };
    hooks.resized = [this, raw](widgets::Family f) {
      if (!resize(*raw, f))
        Logger::app().notice("widgets: no room on the screen for " + raw->placement.id + " in that size");
    };
    hooks.configured = [this, raw](nlohmann::json config) {
      // The slot's copy must change along with the stored one: syncPlacements drops a slot whose
      // configuration differs from the store.
      raw->placement.configuration = config;
      store(raw->placement);
      raw->runner->setConfiguration(std::move(config));
    };
    hooks.removed = [this, raw] {
      s_.placements->remove(raw->placement.id);
      // The window is still inside its context menu here, so its slot is dropped in a later turn.
      s_.loop->post([this] { syncPlacements(); });
    };
    hooks.composited = s_.composited;
    slot->window = std::make_unique<WidgetWindow>(placement, widget, std::move(hooks));
  }
  // Made after the window, whose pointer the callback captures; it is null when windows are turned
  // off.
  slot->runner = std::make_unique<TimelineRunner>(widget, placement.configuration, context(),
                                                  [w = slot->window.get()](const auto& entry) {
                                                    if (w) w->showEntry(*entry);
                                                  });
  if (slot->window) {
    // A new widget goes to the first free place on the screen; a stored place that lies off the screen
    // or on a widget placed before it is mended the same way.
    std::optional<QPoint> stored;
    if (placement.x && placement.y) stored = QPoint(*placement.x, *placement.y);
    const QPoint at = WidgetPlaces::placeFor(stored, WidgetPlaces::sizeOf(placement.family), placedRects(), area());
    // Without a stored place this is always unequal, so a new widget's first place gets stored
    // too.
    if (at != stored) {
      slot->placement.x = at.x();
      slot->placement.y = at.y();
      slot->window->setPlacement(slot->placement);
      store(slot->placement);
    }
    slot->window->show();
  }
  return slot;
}

QRect WidgetsHost::area() const {
  if (s_.screenArea) return s_.screenArea();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

// A slot being made is not in `slots_` yet, so it does not stand in its own way.
std::vector<QRect> WidgetsHost::placedRects() const {
  std::vector<QRect> out;
  for (const auto& slot : slots_)
    if (slot->placement.x && slot->placement.y)
      out.emplace_back(QPoint(*slot->placement.x, *slot->placement.y), WidgetPlaces::sizeOf(slot->placement.family));
  return out;
}

// Works out all places first and changes nothing until they are known to fit. The list has one
// rectangle per slot, so its indices match `slots_`; unlike in placedRects, a slot without a place
// counts, at (0, 0).
bool WidgetsHost::resize(Slot& slot, widgets::Family f) {
  std::vector<QRect> rects;
  std::size_t index = slots_.size();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const Placement& p = slots_[i]->placement;
    if (slots_[i].get() == &slot) index = i;
    rects.emplace_back(QPoint(p.x.value_or(0), p.y.value_or(0)), WidgetPlaces::sizeOf(p.family));
  }
  const auto after = WidgetPlaces::resized(rects, index, WidgetPlaces::sizeOf(f), area());
  if (!after) return false;
  slot.placement.family = f;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = *slots_[i];
    const QPoint at = (*after)[i].topLeft();
    // Neighbours that stay put are skipped; the resized slot never is, as its new family must be
    // stored even when its corner does not move.
    if (i != index && s.placement.x == at.x() && s.placement.y == at.y()) continue;
    s.placement.x = at.x();
    s.placement.y = at.y();
    store(s.placement);
    if (s.window) {
      s.window->setPlacement(s.placement);
      // Only this widget needs a new view, drawn from the entry it has; setPlacement came first
      // because showEntry draws for the window's family. Before the first timeline there is no
      // entry to draw.
      if (i == index)
        if (auto entry = s.runner->current()) s.window->showEntry(*entry);
    }
  }
  return true;
}

void WidgetsHost::store(const Placement& placement) {
  if (s_.placements) s_.placements->update(placement);
}

void WidgetsHost::syncPlacements() {
  const std::vector<Placement> wanted = s_.placements ? s_.placements->load() : std::vector<Placement>{};
  // Slots that differ go before new ones are made, because the loop below skips an id that still
  // has a slot. A changed family or configuration thus rebuilds the slot, while a changed position
  // alone does not.
  std::erase_if(slots_, [&](const std::unique_ptr<Slot>& slot) {
    return std::none_of(wanted.begin(), wanted.end(), [&](const Placement& p) {
      return p.id == slot->placement.id && p.kind == slot->placement.kind && p.family == slot->placement.family &&
             p.configuration == slot->placement.configuration;
    });
  });
  for (const Placement& p : wanted) {
    if (std::any_of(slots_.begin(), slots_.end(), [&](const auto& s) { return s->placement.id == p.id; })) continue;
    const widgets::Widget* widget = s_.bundle->widget(p.kind);
    if (!widget) {
      Logger::app().error("widgets: no widget of kind " + p.kind);
      continue;
    }
    // Added one by one, so that each new widget is placed around those before it.
    slots_.push_back(makeSlot(p, *widget));
  }
}

}  // namespace avrine
