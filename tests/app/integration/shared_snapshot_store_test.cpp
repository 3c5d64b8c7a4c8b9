/*
 * Saves a sample snapshot through SharedSnapshotStore and reads it back, once through the app
 * group file on disk and otherwise in memory. The file test writes with one defaults object and
 * reads with a second, so the value has to pass through the file; the others check what a save
 * replaces or keeps and what load ignores.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/integration/shared_snapshot.h"
#include "platform/defaults/json_file_defaults.h"
#include "platform/defaults/memory_defaults.h"
#include "tests/support/test_support.h"

namespace avrine::test_shared_snapshot_store {
namespace {

SharedSnapshot sample() {
  SharedSnapshot s;
  s.written = Date(7.8e8);
  s.estimate.state = PowerState::charging;
  s.estimate.fraction = 0.4;
  s.accessories = std::vector<AccessoryBattery>{{"k", "Keyboard", 80}};
  return s;
}

TEST(SharedSnapshotStoreTest, TheWidgetHostFindsTheSnapshotInThePrivateAppGroupFile) {
  test::TempDir folder;
  auto app = makeAppGroupDefaults(folder.path());
  SharedSnapshotStore(*app).save(sample());
  // The file is inspected and reopened next, so the saved value has to be on disk first.
  app->flush();

  struct stat st {};
  ASSERT_EQ(::stat(app->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another process opening the same domain, as the widget host does.
  auto host = makeAppGroupDefaults(folder.path());
  const auto data = host->data(SharedSnapshot::kDefaultsKey);
  ASSERT_TRUE(data) << "stored as a data value";
  EXPECT_EQ(SharedSnapshot::decode(std::string(data->begin(), data->end())), sample());
  EXPECT_EQ(SharedSnapshotStore(*host).load(), sample());
}

TEST(SharedSnapshotStoreTest, EachSaveReplacesTheWholeValue) {
  MemoryDefaults group;
  SharedSnapshotStore store(group);
  EXPECT_FALSE(store.load());
  store.save(sample());
  SharedSnapshot later = sample();
  // With accessories absent, a save that merged fields would keep the old Keyboard entry and fail
  // the comparison.
  later.accessories.reset();
  later.written = Date(7.8e8 + 60);
  store.save(later);
  EXPECT_EQ(store.load(), later);
}

TEST(SharedSnapshotStoreTest, ASnapshotThatCannotBeEncodedLeavesThePreviousOne) {
  MemoryDefaults group;
  SharedSnapshotStore store(group);
  store.save(sample());
  SharedSnapshot bad = sample();
  bad.accessories = std::vector<AccessoryBattery>{{"x", "\xff\xfe", 10}};  // not UTF-8
  store.save(bad);
  EXPECT_EQ(store.load(), sample());

  // The text is a valid encoding under the right key, so only its type can make load refuse it.
  group.setString(SharedSnapshot::kDefaultsKey, sample().encode());
  EXPECT_FALSE(store.load()) << "only a data value is read";
}

}  // namespace
}  // namespace avrine::test_shared_snapshot_store
