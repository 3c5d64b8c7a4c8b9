#pragma once

#include <string>
#include <vector>

#include "platform/intents/intent.h"

namespace avrine {

// A ready-made shortcut: an action with its parameters fixed, the phrases that name it and a short title.
struct AppShortcut {
  IntentRequest action;
  // The fixed texts (localizable keys) that the app's name follows directly; each ends with a blank.
  std::vector<std::string> phrases;
  std::string shortTitle;  // localizable key
  std::string symbol;      // a name of the symbol table

  bool operator==(const AppShortcut&) const = default;
};

// The app's shortcuts, in the order users see them; built anew on every call.
std::vector<AppShortcut> appShortcuts();

// "How long will my battery last with Avrine": a phrase, localized, with the app's name at its end.
std::string spokenPhrase(const std::string& fixedText, const std::string& appName = "Avrine");

// The command that runs a shortcut: "avrine do set-charge-limit limit=80".
std::string shortcutCommand(const AppShortcut& shortcut);

// What `avrine shortcuts` prints: for each shortcut its title and the command that runs it, then where
// else the desktop offers them.
std::string shortcutsListing();

}  // namespace avrine
