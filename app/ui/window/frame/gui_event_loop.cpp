/*
 * Joins a QApplication and a run loop into one MainEventLoop. Building it also sets
 * application-wide state: the names, the style where the desktop's is plain Fusion, and a
 * translator for the Ctrl key.
 */
#include "app/ui/window/frame/gui_event_loop.h"

#include <QApplication>
#include <QMetaObject>
#include <QStyle>
#include <algorithm>
#include <cctype>

#include "platform/runloop/qt_run_loop.h"
#include "shared/l10n/l10n.h"
#include "shared/views/view_style.h"

namespace avrine {

namespace {

class GuiEventLoop final : public MainEventLoop {
 public:
  GuiEventLoop(int& argc, char** argv)
      : app_(std::make_unique<QApplication>(argc, argv)), loop_(std::make_unique<QtRunLoop>()) {
    // The app lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Avrine"));
    QApplication::setDesktopFileName(QStringLiteral("avrine"));
    if (replacesStyle(QApplication::style()->name().toStdString())) QApplication::setStyle(views::fusionStyle());
    QCoreApplication::installTranslator(&keyNames_);
  }
  // The run loop goes while the application still exists. keyNames_ is destroyed after this body,
  // when no application is left to ask it for a text.
  ~GuiEventLoop() override {
    loop_.reset();
    app_.reset();
  }

  RunLoop& runLoop() override { return *loop_; }
  int exec() override { return QApplication::exec(); }
  // Queued, so a call from another thread works too, and the quit happens when the event loop gets
  // to it, not inside the caller.
  void quit() override { QMetaObject::invokeMethod(app_.get(), &QCoreApplication::quit, Qt::QueuedConnection); }

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QtRunLoop> loop_;
  KeyNameTranslator keyNames_;
};

}  // namespace

QString KeyNameTranslator::translate(const char* context, const char* sourceText, const char*, int) const {
  // A null string tells Qt that this translator has no answer, so it looks further.
  if (!context || !sourceText || std::string_view(context) != "QShortcut" || std::string_view(sourceText) != "Ctrl")
    return {};
  return QString::fromStdString(L10n::tr("Ctrl"));
}

bool replacesStyle(std::string_view styleName) {
  constexpr std::string_view fusion = "fusion";
  // The four-iterator form also compares lengths, so a longer name that starts with "fusion" does
  // not match. The cast matters because std::tolower is undefined for negative char values.
  return std::equal(styleName.begin(), styleName.end(), fusion.begin(), fusion.end(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::unique_ptr<MainEventLoop> makeGuiEventLoop(int& argc, char** argv) {
  return std::make_unique<GuiEventLoop>(argc, argv);
}

}  // namespace avrine
