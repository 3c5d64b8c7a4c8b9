#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <set>

#include "platform/calendar/event_store.h"
#include "platform/calendar/ics_reader.h"
#include "platform/log/log_sinks.h"
#include "shared/core/logger.h"
#include "tests/support/hostile_calendars.h"
#include "tests/support/test_support.h"
#include "tests/support/waitable_run_loop.h"

namespace avrine::test_ics_folder_event_store {
namespace {

// 2026-12-14 09:00:00 UTC.
const Date kMonday9 = Date::fromUnix(1797238800);

std::string calendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Avrine tests//EN\r\n" + events + "END:VCALENDAR\r\n";
}

class IcsFolderEventStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) savedTz = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    savedTz ? setenv("TZ", savedTz->c_str(), 1) : unsetenv("TZ");
    tzset();
  }

  std::unique_ptr<EventStore> make(std::vector<std::string> own = {"me@example.org"}) {
    return makeIcsFolderEventStore([this] { return folder; }, loop, std::move(own),
                                   [this](const std::string& target) {
                                     opened.push_back(target);
                                     return true;
                                   });
  }

  // The events of [from, to] once the read they start has come back (reads run on the store's worker).
  std::vector<StoredEvent> readBack(EventStore& store, Date from, Date to) {
    int delivered = 0;
    store.setChangeHandler([&delivered] { ++delivered; });
    store.events(from, to);
    EXPECT_TRUE(loop.runUntil([&] { return delivered > 0; }));
    store.setChangeHandler({});
    return store.events(from, to);
  }

  // `count` tiny files numbered from `first`, one event each that repeats every second from `start` ("s" and
  // its number from 0), and work.ics with one meeting, "Review", on Monday from 12:00 to 13:00.
  void writeGreedyFolder(int count, int first, const std::string& start) {
    for (int i = 0; i < count; ++i)
      test::writeFile(dir / ("tiny-" + std::to_string(first + i) + ".ics"),
                      test::calendarOf(test::repeatingEvent("s" + std::to_string(i), "FREQ=SECONDLY", start)));
    test::writeFile(dir / "work.ics", test::calendarOf("BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review\r\n"
                                                       "DTSTART:20261214T120000Z\r\nDTEND:20261214T130000Z\r\n"
                                                       "END:VEVENT\r\n"));
  }

  std::optional<std::string> savedTz;
  test::TempDir dir;
  std::filesystem::path folder = dir.path();
  FakeClock clock;
  test::WaitableLoop loop{clock};
  std::vector<std::string> opened;
};

TEST_F(IcsFolderEventStoreTest, AccessFollowsTheFolder) {
  folder.clear();
  auto store = make();
  EXPECT_EQ(store->authorizationStatus(), CalendarAuthorization::notDetermined);
  folder = dir / "missing";
  EXPECT_EQ(store->authorizationStatus(), CalendarAuthorization::denied);
  EXPECT_TRUE(store->events(kMonday9, kMonday9 + 3600).empty());
  folder = dir.path();
  EXPECT_EQ(store->authorizationStatus(), CalendarAuthorization::fullAccess);
}

TEST_F(IcsFolderEventStoreTest, ReadsEventsExpandsRepeatsAndMarksCanceledDeclinedAndAllDay) {
  test::writeFile(dir / "work.ics",
                  calendar("BEGIN:VEVENT\r\nUID:standup\r\nSUMMARY:Standup\r\nDTSTART:20261207T093000Z\r\n"
                           "DTEND:20261207T100000Z\r\nRRULE:FREQ=DAILY;COUNT=30\r\nEXDATE:20261215T093000Z\r\n"
                           "URL:https://meet.example.org/standup\r\nEND:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review\r\nDTSTART:20261214T110000Z\r\n"
                           "DTEND:20261214T120000Z\r\nSTATUS:CANCELLED\r\nEND:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:party\r\nSUMMARY:Party\r\nDTSTART:20261214T130000Z\r\n"
                           "DTEND:20261214T140000Z\r\nURL:javascript:alert(1)\r\n"
                           "ATTENDEE;PARTSTAT=DECLINED:mailto:Me@Example.org\r\nEND:VEVENT\r\n"
                           "BEGIN:VEVENT\r\nUID:holiday\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20261214\r\n"
                           "DTEND;VALUE=DATE:20261215\r\nEND:VEVENT\r\n"));
  test::writeFile(dir / "notes.txt", "BEGIN:VCALENDAR");
  auto store = make();
  const auto events = readBack(*store, kMonday9, kMonday9 + 86400 * 2 + 3600);
  std::map<std::string, std::vector<StoredEvent>> byId;
  for (const auto& e : events) byId[e.itemIdentifier].push_back(e);

  ASSERT_EQ(byId["standup"].size(), 2u) << "today and Wednesday; Tuesday is excluded";
  EXPECT_EQ(byId["standup"][0].start, kMonday9 + 1800);
  EXPECT_EQ(byId["standup"][0].end, kMonday9 + 3600);
  EXPECT_EQ(byId["standup"][1].start, kMonday9 + 2 * 86400 + 1800);
  EXPECT_EQ(byId["standup"][0].link, "https://meet.example.org/standup");
  ASSERT_EQ(byId["review"].size(), 1u);
  EXPECT_TRUE(byId["review"][0].canceled);
  ASSERT_EQ(byId["party"].size(), 1u);
  EXPECT_TRUE(byId["party"][0].declined);
  EXPECT_EQ(byId["party"][0].link, "file://" + (dir / "work.ics").string())
      << "a link of another scheme from an invitation is replaced by the calendar file";
  ASSERT_EQ(byId["holiday"].size(), 1u);
  EXPECT_TRUE(byId["holiday"][0].isAllDay);
  EXPECT_EQ(byId["holiday"][0].start, kMonday9 - 9 * 3600);
}

// The files are read off the calling thread (the app's main thread): the first ask answers at once with
// nothing, the change handler says when the read is back. The files cut short are counted in one line of
// the log, which names the first, and hold no other file back. A read covers the next hour of asks; a change of the files makes the next ask read
// again.
TEST_F(IcsFolderEventStoreTest, ReadsOffTheCallingThreadAndEachFileWithinItsOwnBounds) {
  auto log = std::make_shared<CapturingLogSink>();
  Logger::setSink(log);
  for (const auto& hostile : test::hostileCalendars())
    test::writeFile(dir / (std::string(hostile.name) + ".ics"), hostile.text);
  test::writeFile(dir / "work.ics", test::calendarOf("BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review\r\n"
                                                     "DTSTART:20261214T110000Z\r\nDTEND:20261214T120000Z\r\n"
                                                     "END:VEVENT\r\n"));
  auto store = make();
  int delivered = 0;
  store->setChangeHandler([&delivered] { ++delivered; });
  const auto hasReview = [](const std::vector<StoredEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](const StoredEvent& e) { return e.title == "Review"; });
  };
  EXPECT_TRUE(store->events(kMonday9, kMonday9 + 15300).empty()) << "nothing read on the calling thread";
  ASSERT_TRUE(loop.runUntil([&] { return delivered == 1; }));
  EXPECT_TRUE(hasReview(store->events(kMonday9, kMonday9 + 15300)));
  // Why each was cut short is the reader's (its own tests); here, that the log counts them and names one.
  EXPECT_EQ(log->messages().size(), 1u);
  EXPECT_TRUE(log->contains("calendar: " + folder.string() + ": 4 of 6 files read in part or not at all, the first " +
                            "50 events every minute, a hundred million times.ics: the repeating event"));

  // A quarter of an hour later the same read serves; after a change the last one serves until the next.
  EXPECT_TRUE(hasReview(store->events(kMonday9 + 900, kMonday9 + 900 + 15300)));
  std::filesystem::remove(dir / "work.ics");
  ASSERT_TRUE(loop.runUntil([&] { return delivered == 2; })) << "the change";
  EXPECT_TRUE(hasReview(store->events(kMonday9, kMonday9 + 15300)));
  ASSERT_TRUE(loop.runUntil([&] { return delivered == 3; })) << "the read after it";
  EXPECT_FALSE(hasReview(store->events(kMonday9, kMonday9 + 15300)));
  Logger::setSink(nullptr);
}

// A folder of tiny files that repeat every second is bound as a whole, in events and in bytes: the first
// occurrences of every event stay first, so the one real meeting stays among them.
TEST_F(IcsFolderEventStoreTest, AFolderOfTinyGreedyFilesIsBoundAsAWhole) {
  auto log = std::make_shared<CapturingLogSink>();
  Logger::setSink(log);
  writeGreedyFolder(12, 0, "20261214T085000Z");
  const std::atomic<bool> running{false};
  struct Row {
    const char* what;
    FolderLimits limits;
    std::size_t most;
  };
  for (const Row& row : {Row{"events", {1000, 64 * 1024 * 1024}, 1000}, Row{"bytes", {100000, 150000}, 1100}}) {
    SCOPED_TRACE(row.what);
    const auto events = readCalendarFolder(folder, kMonday9, kMonday9 + 15300, {}, running, row.limits);
    std::size_t bytes = 0;
    for (const auto& e : events) bytes += eventBytes(e);
    EXPECT_LE(events.size(), row.most);
    EXPECT_LE(bytes, row.limits.bytes);
    EXPECT_GT(events.size(), 12u);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const StoredEvent& e) { return e.title == "Review"; }),
              1);
  }
  EXPECT_EQ(log->messages().size(), 2u) << "one line for each read";
  EXPECT_TRUE(log->contains(
      "calendar: " + folder.string() + ": 12 of 13 files read in part or not at all, the first tiny-0.ics: " +
      "more than 10000 occurrences (and 1 more); more than 1000 events or 67108864 bytes in the hours read, the " +
      "first ones kept"));
  Logger::setSink(nullptr);
}

// A folder of a thousand tiny files that each repeat every second (a vdir of them, say) is read within
// one budget of work for the whole folder, counted in the steps of the rules' expansion, not within one
// per file: each file takes an even share of what the files before it left. Every file's event keeps its
// first occurrences, the one real meeting stays, and the read says so in one line of the log.
TEST_F(IcsFolderEventStoreTest, AFolderOfThousandsOfTinyRepeatingFilesIsReadWithinOneBudgetOfWork) {
  auto log = std::make_shared<CapturingLogSink>();
  Logger::setSink(log);
  constexpr int kFiles = 1000;
  writeGreedyFolder(kFiles, 1000, "19700101T000000Z");
  ASSERT_LT(std::filesystem::file_size(dir / "tiny-1000.ics"), 200u);
  const std::atomic<bool> running{false};
  struct Row {
    const char* what;
    FolderLimits limits;
  };
  for (const Row& row : {Row{"as the app reads", {}}, Row{"a tenth of the steps", {10000, 16 << 20, 20000}}}) {
    SCOPED_TRACE(row.what);
    log->clear();
    FolderReadStats stats;
    const auto events = readCalendarFolder(folder, kMonday9, kMonday9 + 15300, {}, running, row.limits, &stats);
    EXPECT_LE(stats.steps, row.limits.steps);
    EXPECT_GE(stats.steps, row.limits.steps / 2) << "what the first files leave goes to the ones after";
    EXPECT_EQ(stats.files, kFiles + 1u);
    EXPECT_EQ(stats.setAside, std::size_t{kFiles});
    EXPECT_LE(events.size(), row.limits.events);
    std::set<std::string> ids;
    for (const auto& e : events) ids.insert(e.itemIdentifier);
    EXPECT_EQ(ids.size(), kFiles + 1u) << "every file's event keeps its first occurrences";
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const StoredEvent& e) { return e.title == "Review"; }),
              1);
    ASSERT_EQ(log->messages().size(), 1u);
    EXPECT_THAT(log->messages()[0],
                ::testing::StartsWith("calendar: " + folder.string() + ": 1000 of 1001 files read in part or not at "
                                      "all, the first tiny-1000.ics: "));
  }
  Logger::setSink(nullptr);
}

// A change of the files while a read is under way or queued stops that read, which delivers nothing and
// logs nothing, and starts one of the files as they are: the folder is read once more, not twice. The
// reads are run here by hand, in the order the store asked for them.
TEST_F(IcsFolderEventStoreTest, AChangeRestartsTheReadUnderWayInsteadOfQueueingAnotherBehindIt) {
  auto log = std::make_shared<CapturingLogSink>();
  Logger::setSink(log);
  const auto meeting = [](const std::string& title) {
    return test::calendarOf("BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:" + title +
                            "\r\nDTSTART:20261214T110000Z\r\nDTEND:20261214T120000Z\r\nEND:VEVENT\r\n");
  };
  test::writeFile(dir / "greedy.ics", test::calendarOf(test::repeatingEvent("greedy", "FREQ=SECONDLY")));
  test::writeFile(dir / "work.ics", meeting("Review"));
  std::deque<std::function<void()>> reads;
  auto store = makeIcsFolderEventStore([this] { return folder; }, loop, {}, {},
                                       [&reads](std::function<void()> read) { reads.push_back(std::move(read)); });
  int changes = 0;
  store->setChangeHandler([&changes] { ++changes; });
  store->events(kMonday9, kMonday9 + 15300);
  ASSERT_EQ(reads.size(), 1u);

  test::writeFile(dir / "work.ics", meeting("Moved review"));
  ASSERT_TRUE(loop.runUntil([&] { return changes > 0; }));
  store->events(kMonday9, kMonday9 + 15300);
  ASSERT_GE(reads.size(), 2u) << "the read of the files as they are now";
  for (; !reads.empty(); reads.pop_front()) {
    if (reads.size() == 1) EXPECT_TRUE(log->messages().empty()) << "the reads before it stopped before any work";
    reads.front()();
  }
  EXPECT_EQ(log->messages().size(), 1u) << "the folder was read once";
  loop.runPending();
  const auto events = store->events(kMonday9, kMonday9 + 15300);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const StoredEvent& e) { return e.title == "Moved review"; }),
            1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const StoredEvent& e) { return e.title == "Review"; }), 0);
  store.reset();
  Logger::setSink(nullptr);
}

// An office's large calendar keeps its meetings when read by the store, on a machine as busy as it gets:
// no time limit drops them.
TEST_F(IcsFolderEventStoreTest, ALargeOrdinaryCalendarKeepsItsEvents) {
  test::writeFile(dir / "office.ics", test::ordinaryLargeCalendar());
  auto store = make();
  const auto events = readBack(*store, kMonday9, kMonday9 + 15300);
  EXPECT_EQ(events.size(), 21u);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const StoredEvent& e) { return e.title == "Meeting"; }), 1);
}

// A store destroyed while a file of a zone that changes every minute is read, stops the read: the reader
// looks at its stop while it parses and between events, and the zone costs it a few steps a year.
TEST_F(IcsFolderEventStoreTest, AStoreStopsItsReadWhenDestroyed) {
  test::writeFile(dir / "flicker.ics", test::flickeringZoneCalendar());
  test::writeFile(dir / "office.ics", test::ordinaryLargeCalendar());
  auto store = make();
  store->events(kMonday9, kMonday9 + 15300);
  store.reset();  // joins the reader: a read that ran on would hold the test here
  SUCCEED();
}

TEST_F(IcsFolderEventStoreTest, OpensOnlyHttpsLinksAndItsOwnCalendarFiles) {
  test::writeFile(dir / "work.ics", calendar(""));
  test::writeFile(dir.path().parent_path() / "elsewhere.ics", calendar(""));
  auto store = make();
  EXPECT_TRUE(store->openLink("https://meet.example.org/x"));
  EXPECT_TRUE(store->openLink("file://" + (dir / "work.ics").string()));
  for (const std::string& bad :
       std::vector<std::string>{"http://meet.example.org/x", "javascript:alert(1)", "file:///etc/passwd",
                                "file://" + (dir.path().parent_path() / "elsewhere.ics").string(),
                                std::string("https://x.example.org/a b"), std::string("ftp://x")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(store->openLink(bad));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://meet.example.org/x", (dir / "work.ics").string()}));
  std::filesystem::remove(dir.path().parent_path() / "elsewhere.ics");
}

TEST_F(IcsFolderEventStoreTest, AChangedFileIsReportedAlsoAfterAReset) {
  auto store = make();
  int changes = 0;
  store->setChangeHandler([&] { ++changes; });
  test::writeFile(dir / "a.ics", calendar(""));
  ASSERT_TRUE(loop.runUntil([&] { return changes > 0; }));
  store->reset();
  const int before = changes;
  test::writeFile(dir / "b.ics", calendar(""));
  EXPECT_TRUE(loop.runUntil([&] { return changes > before; }));
}

}  // namespace
}  // namespace avrine::test_ics_folder_event_store
