/*
 * Offers to quit an app by name, as a button or as a menu entry. The button's look comes from
 * QuitButton::face(), a function of its arguments alone, which apply() copies onto the widgets.
 * refresh() looks the app up and press() makes the request; the stored outcome then blocks further
 * look-ups and requests for the life of the button.
 */
#include "app/ui/window/common/quit_app_button.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include "app/texts/phrases.h"
#include "shared/l10n/l10n.h"
#include "shared/views/view_style.h"

namespace avrine {

using views::qs;

QuitButtonFace QuitButton::face(const std::string& app, bool shortForm, bool running,
                                std::optional<QuitResult> outcome) {
  QuitButtonFace f;
  // Once pressed the button goes, whatever the system answered.
  if (outcome || !running) return f;
  f.visible = true;
  f.enabled = true;
  f.title = shortForm ? L10n::tr("Quit") : Phrases::quitAppTitle(app);
  f.tooltip = Phrases::quitAppTitle(app);
  return f;
}

QuitAppButton::QuitAppButton(AppQuitter* quitter, std::string app, bool shortForm, QWidget* parent, bool lookUpNow)
    : QWidget(parent), quitter_(quitter), app_(std::move(app)), short_(shortForm), button_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button_);
  button_->setAutoRaise(true);
  button_->setFont(views::textFont(views::TextStyle::caption));
  QObject::connect(button_, &QToolButton::clicked, this, [this] { press(); });
  if (lookUpNow) {
    refresh();
  } else {
    // Hidden explicitly, since a child widget would otherwise appear with its parent before the
    // app has been looked up.
    hide();
  }
}

// The outcome is tested first, so after a request the look-up is skipped.
void QuitAppButton::refresh() { apply(!outcome_ && quitter_ && quitter_->runningApp(app_).has_value()); }

void QuitAppButton::apply(bool running) {
  const QuitButtonFace f = QuitButton::face(app_, short_, running, outcome_);
  button_->setText(qs(f.title));
  button_->setToolTip(qs(f.tooltip));
  button_->setAccessibleName(qs(f.title));
  button_->setEnabled(f.enabled);
  setVisible(f.visible);
}

void QuitAppButton::press() {
  if (outcome_ || !quitter_) return;
  outcome_ = quitter_->quitApp(app_);
  apply(false);
}

// The look-up happens once, while the menu is built. The entry copies the name but keeps the bare
// quitter pointer, so the quitter must outlive the menu; with the menu as context, the connection
// ends with it.
void QuitAppButton::addToMenu(QMenu& menu, AppQuitter* quitter, const std::string& app,
                              std::function<void(QuitResult)> done) {
  if (!quitter || !quitter->runningApp(app)) return;
  QAction* action = menu.addAction(qs(Phrases::quitAppTitle(app)));
  QObject::connect(action, &QAction::triggered, &menu, [quitter, app, done = std::move(done)] {
    const QuitResult result = quitter->quitApp(app);
    if (done) done(result);
  });
}

}  // namespace avrine
