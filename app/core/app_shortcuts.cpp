/*
 * Builds the ready-made shortcuts and renders them as phrases, commands and a printable listing.
 * Each shortcut carries a complete request, filled in from the action's declaration, and its
 * command line is derived from that same request, so the listing shows the arguments the shortcut
 * holds. Titles and phrases stay localization keys until they are rendered.
 */
#include "app/core/app_shortcuts.h"

#include <algorithm>

#include "app/core/intent_declarations.h"
#include "shared/l10n/l10n.h"

namespace avrine {

namespace {

// The action as a freshly made one holds it: every parameter at its default, then `fixed`.
IntentRequest action(const char* method, IntentFields fixed = {}) {
  IntentRequest request{method, {}};
  // Walking the declaration fixes the argument order and drops a fixed name it doesn't declare;
  // the method itself must be declared, since the result is dereferenced directly.
  for (const auto& p : findDeclaration(appIntentDeclarations(), method)->parameters) {
    const IntentValue* given = find(fixed, p.name);
    // A fixed value wins over the default, and a parameter with neither is left out of the
    // request.
    if (given || p.defaultValue) request.arguments.emplace_back(p.name, given ? *given : *p.defaultValue);
  }
  return request;
}

}  // namespace

std::vector<AppShortcut> appShortcuts() {
  return {
      {action(intents::kGetBatteryTimeLeft),
       {"How long will my battery last with ", "Battery time left in ", "How much battery is left in "},
       "Battery Time Left",
       "battery.75percent"},
      {action(intents::kGetBatteryStatus),
       {"Battery status in ", "Check my battery with "},
       "Battery Status",
       "info.circle"},
      {action(intents::kGetTemperature),
       {"Laptop temperature in ", "How hot is my laptop with "},
       "Laptop Temperature",
       "thermometer.medium"},
      {action(intents::kStartTopUp),
       {"Top up my laptop with ", "Charge my laptop to full with "},
       "Top Up",
       "bolt.fill"},
      {action(intents::kStopTopUp), {"Stop topping up with "}, "Stop Top Up", "bolt.slash"},
      {action(intents::kSetChargeLimit), {"Set the charge limit in "}, "Set Charge Limit", "battery.100percent.bolt"},
      {action(intents::kSetChargeControl, {{"on", true}}),
       {"Turn on Charge Control in "},
       "Charge Control On",
       "bolt.batteryblock"},
      {action(intents::kSetChargeControl, {{"on", false}}),
       {"Turn off Charge Control in "},
       "Charge Control Off",
       "powerplug"},
  };
}

std::string spokenPhrase(const std::string& fixedText, const std::string& appName) {
  // The key is looked up with its trailing blank, which separates the name.
  return L10n::tr(fixedText) + appName;
}

std::string shortcutCommand(const AppShortcut& shortcut) {
  std::string line = "avrine do " + findDeclaration(appIntentDeclarations(), shortcut.action.action)->command();
  for (const auto& [name, value] : shortcut.action.arguments) line += " " + name + "=" + text(value);
  return line;
}

std::string shortcutsListing() {
  std::string out;
  for (const AppShortcut& s : appShortcuts()) {
    std::string title = L10n::tr(s.shortTitle);
    // Pads to 22 bytes but keeps at least two blanks: a 6-byte title grows to 22, a 25-byte one to
    // 27.
    title.resize(std::max<std::size_t>(title.size() + 2, 22), ' ');
    out += title + shortcutCommand(s) + "\n";
  }
  out += "\n" + L10n::tr("Avrine’s launcher menu (right-click its icon) offers Top Up and Charge Control too.") + "\n";
  out += L10n::tr("A keyboard shortcut in your desktop’s settings can run any of these commands.") + "\n";
  return out;
}

}  // namespace avrine
