/*
 * Sets up a picture-drawing run, saves and judges its images, and turns the outcome into an exit
 * status. The environment must be set before the QApplication is built, because Qt picks its
 * platform then; the style follows after. Qt's warnings gather in one locked list, which the exit
 * status can take into account beside the failures the caller counted.
 */
#include "shared/views/picture_run.h"

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QStyle>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "shared/views/view_style.h"

namespace avrine::views::PictureRun {
namespace {

std::mutex gWarningsLock;
std::vector<std::string> gWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // An installed handler replaces Qt's own output, so debug and info messages vanish here.
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // Qt can call the handler from any thread that logs.
  std::lock_guard lock(gWarningsLock);
  gWarnings.push_back(message.toStdString());
  std::cerr << "Qt: " << message.toStdString() << "\n";
}

}  // namespace

void prepare() {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // Qt wants a private runtime folder; a bare environment (CI) has none.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    const auto runtime = std::filesystem::temp_directory_path() / ("avrine-shots-" + std::to_string(::getuid()));
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  qInstallMessageHandler(collectWarnings);
}

QPalette useStyle() {
  QApplication::setStyle(fusionStyle());
  return QApplication::style()->standardPalette();
}

bool save(const QImage& image, const std::filesystem::path& path) {
  if (!image.save(QString::fromStdString(path.string()))) {
    std::cerr << "cannot write " << path << "\n";
    return false;
  }
  // Judged after writing, so a blank picture stays on disk. The check samples every second pixel
  // each way and wants more than 200 unlike the corner: 28 by 28 gives 196 samples and fails
  // whatever it shows.
  if (!pictureDrawn(image)) {
    std::cerr << "blank: " << path << "\n";
    return false;
  }
  return true;
}

std::size_t warnings() {
  std::lock_guard lock(gWarningsLock);
  return gWarnings.size();
}

int finish(int pictures, int failures, bool check, const std::filesystem::path& out) {
  std::cout << pictures << " pictures in " << out.string() << "\n";
  if (check && (failures > 0 || warnings() > 0)) {
    std::cerr << failures << " bad pictures, " << warnings() << " Qt warnings\n";
    return 1;
  }
  return failures > 0 ? 1 : 0;
}

}  // namespace avrine::views::PictureRun
