#pragma once

#include <QPalette>
#include <cstddef>
#include <filesystem>

class QImage;

// What the programs that draw the app's and the widgets' pictures share: one set-up, so every machine
// draws the same pixels, and one way to save and judge a picture.
namespace avrine::views::PictureRun {

// Before the QApplication: offscreen unless a platform is chosen, Berlin time, a private runtime
// folder where the environment has none (CI), and every Qt warning collected.
void prepare();

// After the QApplication: the Fusion style (`fusionStyle()`). Answers its light palette (the dark one is
// `darkPalette()`).
QPalette useStyle();

// Saves `image` as `path`; false, with a line on standard error, when it cannot be written or shows
// nothing.
bool save(const QImage& image, const std::filesystem::path& path);

// Qt warnings printed since `prepare()`.
std::size_t warnings();

// The exit status of a run that drew `pictures` into `out` of which `failures` failed: with `check`
// any Qt warning fails it too.
int finish(int pictures, int failures, bool check, const std::filesystem::path& out);

}  // namespace avrine::views::PictureRun
