#pragma once

#include <string_view>

namespace avrine {

// Widgets may be touched on the GUI thread only: the thread of the application object. Services answer
// on the main run loop, which is that thread; a view entry point that finds itself elsewhere was called
// by code that broke that rule.

// True on the application object's thread, and anywhere while there is no application object.
bool onGuiThread();

// The check at a view's entry point. Off the GUI thread a debug build stops at once, naming `where`
// (the fault shows where it is made, not later in Qt); a release build logs it as an error, once.
void requireGuiThread(const char* where);

// Whether a warning Qt printed is about an object used across threads, a parent in another thread or a
// timer on a thread that cannot run it: each means a widget or a timer was touched off its thread.
bool isThreadWarning(std::string_view message);

}  // namespace avrine
