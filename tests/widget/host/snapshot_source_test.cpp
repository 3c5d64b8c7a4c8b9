/*
 * Writes real store files into a temporary folder, builds a SnapshotSource over them and compares
 * the path of the store it picks with its own list of files. One test sets the two stores against
 * each other; the other restricts the source to the simulated store. The stores have to be filled
 * before the source is built, and the fixed clock keeps the snapshot dates independent of the day
 * the tests run.
 */
#include "widget/host/snapshot_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/defaults/json_file_defaults.h"
#include "shared/core/clock.h"
#include "shared/records/shared_snapshot.h"
#include "tests/support/test_support.h"

namespace avrine::test_snapshot_source {
namespace {

// What one store holds: nothing, a snapshot dated `written`, or bytes that are no snapshot; and how
// many seconds ago its file changed.
struct Store {
  enum class Holds { nothing, snapshot, garbage };
  Holds holds = Holds::nothing;
  Date written = Date::distantPast();
  int changedSecondsAgo = 0;
};

// With `nothing` the folder is left untouched, so the source meets a store without a file. Garbage
// goes in under the same key as a snapshot, so only its content differs.
void fill(const std::filesystem::path& folder, const Store& s) {
  if (s.holds == Store::Holds::nothing) return;
  auto group = makeAppGroupDefaults(folder);
  std::string text = "not a snapshot";
  if (s.holds == Store::Holds::snapshot) {
    SharedSnapshot snapshot;
    snapshot.written = s.written;
    text = snapshot.encode();
  }
  group->setData(SharedSnapshot::kDefaultsKey, Data(text.begin(), text.end()));
  group->flush();
  // Set after the flush, because writing the file would stamp it with the current time.
  std::filesystem::last_write_time(
      group->path(), std::filesystem::file_time_type::clock::now() - std::chrono::seconds(s.changedSecondsAgo));
}

TEST(SnapshotSourceTest, TheNewestReadableSnapshotWinsAndTheQuitSnapshotKeepsItsPlace) {
  using H = Store::Holds;
  const Date day = Date(800'000'000);
  // Two minutes past `day`, so a snapshot dated `day + 60` is still in the past and is not a date
  // ahead of now.
  const FakeClock clock(day + 120);
  const Date quit = Date::distantPast();  // what the app leaves when it quits
  struct Case {
    const char* name;
    Store user, simulated;
    bool simulatedWins;
  };
  // In the rows with two dates, the file times point the other way: `day + 60` in a file changed
  // 100 seconds ago beats `day` in one changed a second ago. Two quit snapshots carry equal dates,
  // so there the file time decides.
  const Case cases[] = {
      {"nothing anywhere: the real battery's store", {}, {}, false},
      {"the app quit on the simulated machine; the real store is empty", {}, {H::snapshot, quit, 5}, true},
      {"the app quit on the real battery; the simulated store is empty", {H::snapshot, quit, 5}, {}, false},
      {"both dated: the later date wins over the later file",
       {H::snapshot, day + 60, 100},
       {H::snapshot, day, 1},
       false},
      {"both dated, the simulated later", {H::snapshot, day, 1}, {H::snapshot, day + 60, 100}, true},
      {"both left at quitting: the file changed last wins", {H::snapshot, quit, 100}, {H::snapshot, quit, 1}, true},
      {"both left at quitting, the real one changed last", {H::snapshot, quit, 1}, {H::snapshot, quit, 100}, false},
      {"a store that cannot be read loses to any snapshot", {H::garbage, {}, 1}, {H::snapshot, quit, 100}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    fill(dir / "user", c.user);
    fill(dir / "simulated", c.simulated);
    SnapshotSource source(dir / "user", dir / "simulated", false, clock);
    ASSERT_NE(source.current(), nullptr);
    const auto files = source.files();
    ASSERT_EQ(files.size(), 2u);
    const auto& read = static_cast<const JsonFileDefaults*>(source.current())->path();
    // The real store comes first in `files()` and the simulated one second.
    EXPECT_EQ(read, files[c.simulatedWins ? 1 : 0]);
  }
}

TEST(SnapshotSourceTest, TheSimulatedOnlySourceReadsTheSimulatedStoreWhateverTheRealOneHolds) {
  test::TempDir dir;
  fill(dir / "user", {Store::Holds::snapshot, Date(900'000'000), 0});
  FakeClock clock(Date(900'000'100));
  SnapshotSource source(dir / "user", dir / "simulated", true, clock);
  ASSERT_EQ(source.files().size(), 1u);
  EXPECT_EQ(static_cast<const JsonFileDefaults*>(source.current())->path(), source.files()[0]);
  // The simulated folder was never filled, so finding no value shows that the real store's
  // snapshot was not used instead.
  EXPECT_FALSE(source.current()->value(SharedSnapshot::kDefaultsKey));
}

}  // namespace
}  // namespace avrine::test_snapshot_source
