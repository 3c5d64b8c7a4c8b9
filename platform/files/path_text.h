#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace avrine {

// The first character of `path` that the desktop's files cannot carry as written: a control character, a
// byte that is not part of UTF-8 (GLib and systemd drop a desktop entry or an ExecStart= that holds one),
// or "%" (GLib looks for a program whose name still holds its escape, finds none and ignores the entry).
// Described for a message: “%”, the byte 0xE9 (not UTF-8), the control character 0x0A. None when every
// character can be carried. `percentAllowed`: for files that escape "%" as their own (systemd's units).
std::optional<std::string> unusablePathCharacter(std::string_view path, bool percentAllowed = false);

}  // namespace avrine
