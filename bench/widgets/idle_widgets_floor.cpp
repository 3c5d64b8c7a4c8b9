// What avrine-widgets cannot go below while it sits idle with three widgets on the desktop: the same Qt
// and window system connection; three frameless windows of the widgets' size, kept below other windows,
// each painted once with its rounded card; a Unix socket listened on for reload requests (answered on the
// main thread: no listener thread); the folders of the two snapshot files watched with inotify; and for
// each widget the one timer its timeline leaves (the battery widget's next entry five minutes on, the two
// others' reloads half an hour on), none of them due while it is measured.
// Usage: bench_idle_widgets_floor SOCKET FOLDER...
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace {

class Card final : public QWidget {
 public:
  Card() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::Tool) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(364, 170);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.fillPath(path, palette().color(QPalette::Window));
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOCKET FOLDER...\n", argv[0]);
    return 2;
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
  ::unlink(argv[1]);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("idle widgets floor: socket");
    return 1;
  }
  QSocketNotifier requests(listener, QSocketNotifier::Read);
  QObject::connect(&requests, &QSocketNotifier::activated, [listener] {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    char line[256];
    while (::read(client, line, sizeof line) > 0) {
    }
    ::close(client);
  });

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (int i = 2; i < argc; ++i)
    if (watch < 0 || ::inotify_add_watch(watch, argv[i], IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0) {
      std::perror("idle widgets floor: inotify");
      return 1;
    }
  QSocketNotifier changes(watch, QSocketNotifier::Read);
  QObject::connect(&changes, &QSocketNotifier::activated, [watch] {
    alignas(inotify_event) char events[4096];
    while (::read(watch, events, sizeof events) > 0) {
    }
  });

  Card cards[3];
  for (int i = 0; i < 3; ++i) {
    cards[i].move(16, 16 + i * 186);
    cards[i].show();
  }
  QTimer timelines[3];
  for (int i = 0; i < 3; ++i) {
    timelines[i].setSingleShot(true);
    QObject::connect(&timelines[i], &QTimer::timeout, [] {});
    timelines[i].start(i == 0 ? 300'000 : 1'800'000);
  }
  const int status = QApplication::exec();
  ::close(listener);
  ::unlink(argv[1]);
  ::close(watch);
  return status;
}
