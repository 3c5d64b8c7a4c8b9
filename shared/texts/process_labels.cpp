/*
 * Turns a JSON rule file into a table and looks process names up in it. Phrases::processLabel is
 * the way in: it asks the shared table, which load fills through parse on first use, and then
 * translates the label or returns the name itself. A failed load leaves an empty table, so lookups
 * go on working and simply find nothing.
 */
#include "shared/texts/process_labels.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shared/core/logger.h"
#include "shared/l10n/l10n.h"
#include "shared/texts/phrases.h"

namespace avrine {

namespace {

ProcessLabelTable::Label labelOf(const nlohmann::json& entry) {
  // Both at() and get() throw when a field is missing or has the wrong type; parse catches that
  // and rejects the whole table.
  return {entry.at("label").get<std::string>(), entry.at("localized").get<bool>()};
}

}  // namespace

std::optional<ProcessLabelTable> ProcessLabelTable::parse(std::string_view text) {
  // With the last argument false, malformed JSON gives a discarded value instead of an exception,
  // and the is_object test then turns it away.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  ProcessLabelTable table;
  try {
    for (const auto& entry : json.value("exact", nlohmann::json::array())) {
      const Label label = labelOf(entry);
      // A name listed twice keeps its first label, as a reader of the file would expect.
      for (const auto& name : entry.at("names")) table.exact_.emplace(name.get<std::string>(), label);
    }
    for (const auto& entry : json.value("prefixes", nlohmann::json::array()))
      table.prefixes_.push_back({entry.at("prefix").get<std::string>(), labelOf(entry)});
    if (json.contains("versionLike")) table.versionLike_ = labelOf(json.at("versionLike"));
    for (const auto& entry : json.value("patterns", nlohmann::json::array())) {
      cal::WholeTextPattern pattern(entry.at("pattern").get<std::string>());
      // A pattern that doesn't compile costs only its own entry, whereas an entry of the wrong
      // shape discards the table.
      if (!pattern.isValid()) {
        Logger::app().error("process labels: pattern " + entry.at("pattern").get<std::string>() +
                            " does not compile, ignored");
        continue;
      }
      table.patterns_.push_back({std::move(pattern), labelOf(entry)});
    }
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return table;
}

ProcessLabelTable ProcessLabelTable::load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  if (in) content << in.rdbuf();
  // A file that can't be opened and one that can't be parsed end in the same fallback below.
  if (auto table = in ? parse(content.str()) : std::nullopt) return std::move(*table);
  Logger::app().error("process labels: cannot read " + file.string() + "; process names are shown as they are");
  return {};
}

const ProcessLabelTable& ProcessLabelTable::shared() {
  // A function-local static is initialized once, even when threads race for it. Later edits to the
  // file go unnoticed while the process runs.
  static const ProcessLabelTable table = load(L10n::resourceDirectory() / "process_labels.json");
  return table;
}

std::optional<ProcessLabelTable::Label> ProcessLabelTable::find(std::string_view name) const {
  if (auto it = exact_.find(std::string(name)); it != exact_.end()) return it->second;
  for (const auto& p : prefixes_)
    if (name.starts_with(p.prefix)) return p.label;
  // The search for a full stop is needed because isVersionLike also accepts "" and "123"; "1.2.3"
  // passes both tests.
  if (versionLike_ && name.find('.') != std::string_view::npos && Phrases::isVersionLike(name)) return versionLike_;
  for (const auto& p : patterns_)
    if (p.pattern.matches(name)) return p.label;
  return std::nullopt;
}

std::vector<ProcessLabelTable::Label> ProcessLabelTable::labels() const {
  std::vector<Label> out;
  const auto add = [&](const Label& l) {
    if (std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
  };
  // The map has no fixed order, so callers can't rely on the order of these labels.
  for (const auto& [name, label] : exact_) add(label);
  for (const auto& p : prefixes_) add(p.label);
  if (versionLike_) add(*versionLike_);
  for (const auto& p : patterns_) add(p.label);
  return out;
}

namespace Phrases {

std::string processLabel(std::string_view name) {
  const auto label = ProcessLabelTable::shared().find(name);
  if (!label) return std::string(name);
  return label->localized ? L10n::tr(label->text) : label->text;
}

bool isVersionLike(std::string_view text) { return cal::isAllNumbers(text, "."); }

}  // namespace Phrases

}  // namespace avrine
