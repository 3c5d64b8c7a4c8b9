/*
 * Builds a small setup window with a title, one line of text and, when a callback is given, a Done
 * button. The caller owns the window, and the window owns its layout and widgets.
 */
#include "app/ui/window/placeholder_windows.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::unique_ptr<QWidget> makePlaceholderWindow(WindowID id, AppContainer&, std::function<void()> onDone) {
  // The main window has its own builder; this one is what setup shows until its pages exist.
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QString::fromUtf8(text(id).data(), static_cast<int>(text(id).size())));
  auto* layout = new QVBoxLayout(window.get());
  window->setWindowTitle(qt(L10n::tr("Set Up Avrine")));
  layout->addWidget(new QLabel(qt(L10n::tr("Avrine is setting itself up."))));
  if (onDone) {
    auto* done = new QPushButton(qt(L10n::tr("Done")));
    // The lambda keeps its own copy of the callback, since the parameter is gone by the time of a
    // click.
    QObject::connect(done, &QPushButton::clicked, window.get(), [onDone] { onDone(); });
    layout->addWidget(done);
  }
  // The size is settled first because centring subtracts the middle of the window's own rectangle.
  window->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  return window;
}

}  // namespace avrine
