#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace avrine {

class Clock;
class Defaults;
class JsonFileDefaults;

// Where the host reads the app's snapshot: the user's app-group defaults, and the simulated machine's
// own when the app runs simulated. With both, the one the app wrote to last is read, so the host
// follows the app wherever it runs; with `simulatedOnly` only the simulated machine's. A snapshot dated
// more than kAheadTolerance after now does not count as written last.
class SnapshotSource {
 public:
  static constexpr double kAheadTolerance = 300;

  SnapshotSource(std::filesystem::path userFolder, std::filesystem::path simulatedFolder, bool simulatedOnly,
                 const Clock& clock);
  ~SnapshotSource();

  // The app-group defaults to read now.
  const Defaults* current() const;
  // The files the host watches.
  std::vector<std::filesystem::path> files() const;

 private:
  const Clock& clock_;
  std::vector<std::unique_ptr<JsonFileDefaults>> stores_;
};

}  // namespace avrine
