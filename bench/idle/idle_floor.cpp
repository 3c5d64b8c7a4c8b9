#include <QApplication>
#include <QTimer>

// What the app cannot go below while it sits idle in the tray on a charging machine: the same Qt, the same
// window system connection, and a timer that fires every 0.3 s, as the label's fill animation does, and
// does nothing.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QTimer step;
  step.setTimerType(Qt::PreciseTimer);
  QObject::connect(&step, &QTimer::timeout, [] {});
  step.start(300);
  return QApplication::exec();
}
