/*
 * Locates the app's module folder from the running executable and looks up functions in the
 * modules there. appModuleSymbol finds the folder and passes on to moduleSymbol, which opens a
 * file at its first use and keeps the handle for later calls.
 */
#include "platform/process/app_modules.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "shared/core/app_programs.h"

namespace avrine {

std::filesystem::path appModuleFolder(const std::filesystem::path& app) {
  return (app.parent_path() / AVRINE_BIN_TO_MODULES).lexically_normal();
}

void* moduleSymbol(const std::filesystem::path& folder, std::string_view name, const char* symbol,
                   std::string* error) {
  const auto file = folder / (std::string(name) + ".so");
  // Never unloaded: what a module's libraries set up (their threads' keys, their exit handlers) stays valid.
  static std::mutex m;
  // Allocated and never deleted, so no destructor runs at exit while another thread may still be
  // looking up a module.
  static auto& loaded = *new std::map<std::filesystem::path, void*>;
  std::lock_guard lock(m);
  // A failed load leaves a null handle in the map, so the next call tries to open the file again.
  void*& handle = loaded[file];
  if (!handle) {
    handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      if (error) *error = "cannot load the module " + std::string(name) + ": " + (why ? why : file.string());
      return nullptr;
    }
  }
  ::dlerror();
  void* function = ::dlsym(handle, symbol);
  if (!function && error) *error = "the module " + file.string() + " has no " + symbol;
  return function;
}

void* appModuleSymbol(std::string_view name, const char* symbol, std::string* error) {
  const auto app = appExecutable();
  if (app.empty()) {
    if (error) *error = "cannot load the module " + std::string(name) + ": the app's own path is unknown";
    return nullptr;
  }
  return moduleSymbol(appModuleFolder(app), name, symbol, error);
}

}  // namespace avrine
