#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A module's entry points, the only names it exports.
#define AVRINE_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace avrine {

// Some parts of the app need large libraries only now and then: an update's checksum and signature checks
// (OpenSSL) and its unpacking (libarchive). Each such part is a module of the app's own, loaded at its first
// use, so that the running app maps none of those libraries, nor what they set up when loaded, before it
// needs them. (Its downloads, over libcurl, run in a program of their own: platform/net/fetch_protocol.h.) The modules live in <libdir>/avrine once installed, and at the
// same place below a build folder.

// The modules' folder of the app whose `avrine` is `app`; any other program of the binaries' folder gives
// the same.
std::filesystem::path appModuleFolder(const std::filesystem::path& app);

// The function `symbol` of the module `name` (the file `name`.so) in `folder`. The module is loaded at the
// first call and stays loaded for the life of the process. Null when the module or the function is missing
// or cannot be loaded, with the reason in `error`. Safe on any thread.
void* moduleSymbol(const std::filesystem::path& folder, std::string_view name, const char* symbol,
                   std::string* error);

// The same from the running app's modules' folder.
void* appModuleSymbol(std::string_view name, const char* symbol, std::string* error);

template <typename Function>
Function* appModuleFunction(std::string_view name, const char* symbol, std::string* error) {
  return reinterpret_cast<Function*>(appModuleSymbol(name, symbol, error));
}

}  // namespace avrine
