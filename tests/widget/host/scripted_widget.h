#pragma once

#include <QToolButton>
#include <QWidget>
#include <atomic>

#include "shared/core/clock.h"
#include "widget/widget_api.h"

namespace avrine::test {

struct NumberedEntry final : widgets::Entry {
  int number = 0;
};

// A widget whose timelines the test writes: entries at the given offsets from the time of the request,
// and a reload after `reloadIn` seconds. With `measure` it answers only after a second on the loop.
class ScriptedWidget final : public widgets::Widget {
 public:
  std::vector<double> offsets = {0};
  double reloadIn = 3600;
  bool measure = false;
  mutable std::atomic<int> asked = 0;

  std::string kind() const override { return "Scripted"; }
  std::string displayName() const override { return "Scripted"; }
  std::string description() const override { return {}; }
  std::vector<widgets::Family> families() const override {
    return {widgets::Family::small, widgets::Family::medium, widgets::Family::large};
  }
  std::shared_ptr<const widgets::Entry> placeholder(Date, const nlohmann::json&) const override { return nullptr; }
  std::shared_ptr<const widgets::Entry> snapshot(const widgets::Context&, const nlohmann::json&) const override {
    return nullptr;
  }
  Timer timeline(const widgets::Context& context, const nlohmann::json&,
                 std::function<void(widgets::Timeline)> done) const override {
    ++asked;
    auto make = [this, context, done] {
      const Date now = context.clock->now();
      widgets::Timeline t;
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        auto e = std::make_shared<NumberedEntry>();
        e->date = now + offsets[i];
        e->number = static_cast<int>(i);
        t.entries.push_back(e);
      }
      t.reloadAfter = now + reloadIn;
      done(std::move(t));
    };
    if (!measure) {
      make();
      return {};
    }
    return context.loop->delay(1, make);
  }
  // A plain surface with a Refresh button, as the network widget has.
  std::unique_ptr<QWidget> view(const widgets::Entry&, widgets::Family family) const override {
    auto view = std::make_unique<QWidget>();
    view->setFixedSize(widgets::pixelSize(family).width, widgets::pixelSize(family).height);
    auto* refresh = new QToolButton(view.get());
    refresh->setObjectName("refresh");
    return view;
  }
};

// A bundle of one scripted widget.
class ScriptedBundle final : public widgets::Bundle {
 public:
  ScriptedWidget widget;
  std::vector<const widgets::Widget*> widgets() const override { return {&widget}; }
  std::vector<widgets::Control> controls() const override { return {}; }
  std::optional<widgets::ControlValue> controlValue(std::string_view, const widgets::Context&) const override {
    return std::nullopt;
  }
  std::string sampleSnapshot(Date) const override { return {}; }
  void setLocale(std::optional<std::string>) override {}
  void setResourceDirectory(const std::string&) override {}
};

}  // namespace avrine::test
