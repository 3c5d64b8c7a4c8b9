#pragma once

namespace avrine::main_window_size {

// The main window's size when it first opens, and the least it can be made.
inline constexpr int kWidth = 1000;
inline constexpr int kHeight = 720;
inline constexpr int kMinimumWidth = 820;
inline constexpr int kMinimumHeight = 560;

}  // namespace avrine::main_window_size
