#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "app/sensors/app_quitter.h"

class QMenu;
class QToolButton;

namespace avrine {

// What a quit button shows: hidden while no quittable app of its name runs and once a request was
// made; after a refused request, a disabled button saying so.
struct QuitButtonFace {
  bool visible = false;
  bool enabled = false;
  std::string title;
  std::string tooltip;
  bool operator==(const QuitButtonFace&) const = default;
};

namespace QuitButton {
// `running`: a quittable app of the name runs; `outcome`: what the button's one request gave, if made.
QuitButtonFace face(const std::string& app, bool shortForm, bool running, std::optional<QuitResult> outcome);
}  // namespace QuitButton

// The button that quits the app behind a name of an energy list: "Quit" in its short form, "Quit
// <name>" in its full one. It looks the app up whenever it is refreshed, so it comes and goes with the
// app; it makes one request and then shows what came of it. Main thread.
class QuitAppButton : public QWidget {
 public:
  // `lookUpNow` false: the button starts hidden and looks the app up at its first refresh. Lists whose
  // buttons show only while a row is hovered make theirs that way, as every look-up reads the whole
  // process table.
  QuitAppButton(AppQuitter* quitter, std::string app, bool shortForm, QWidget* parent = nullptr, bool lookUpNow = true);

  // Looks the app up again.
  void refresh();
  const std::string& app() const { return app_; }
  std::optional<QuitResult> outcome() const { return outcome_; }
  QToolButton* button() const { return button_; }

  // Adds the full form to a context menu when a quittable app of the name runs; `done` hears the
  // outcome of the request. Nothing is added otherwise, so the menu may stay empty.
  static void addToMenu(QMenu& menu, AppQuitter* quitter, const std::string& app,
                        std::function<void(QuitResult)> done = {});

 private:
  void press();
  void apply(bool running);

  AppQuitter* quitter_;
  std::string app_;
  bool short_;
  std::optional<QuitResult> outcome_;
  QToolButton* button_;
};

}  // namespace avrine
