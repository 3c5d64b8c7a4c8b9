#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/calendar/unicode_text.h"

namespace avrine {

// The table of friendly process labels (resources/process_labels.json). Rules are tried in this order,
// the first that applies deciding: exact names (case-sensitive, whole), name prefixes, a bare version
// number (only numbers and full stops, with at least one full stop), whole-name patterns.
class ProcessLabelTable {
 public:
  struct Label {
    std::string text;
    bool localized = false;  // a key of the l10n tables; otherwise shown exactly as written
    bool operator==(const Label&) const = default;
  };

  // Parses the table's JSON text; none when it is not a table of that form.
  static std::optional<ProcessLabelTable> parse(std::string_view json);
  // Reads and parses a table file; an empty table (every name shown as it is) when it cannot, logged.
  static ProcessLabelTable load(const std::filesystem::path& file);
  // The table of the resources folder, read once on first use.
  static const ProcessLabelTable& shared();

  // The label that decides for `name`, none when no rule applies.
  std::optional<Label> find(std::string_view name) const;
  // Every label the table can give, for checking translations.
  std::vector<Label> labels() const;

 private:
  struct Prefix {
    std::string prefix;
    Label label;
  };
  struct Pattern {
    cal::WholeTextPattern pattern;
    Label label;
  };
  std::unordered_map<std::string, Label> exact_;
  std::vector<Prefix> prefixes_;
  std::optional<Label> versionLike_;
  std::vector<Pattern> patterns_;
};

}  // namespace avrine
