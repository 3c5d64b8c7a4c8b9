#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/app/history/history_test_support.h"

extern char** environ;

namespace avrine::test::test_history_kill {
namespace {

// Runs the writer as a child process and reads its report lines.
class Writer {
 public:
  Writer(const std::filesystem::path& db, int rows, int pauseBatch) {
    // Built beside this test executable.
    const std::string exe =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "history_kill_writer").string();
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string path = db.string(), r = std::to_string(rows), p = std::to_string(pauseBatch);
    char* argv[] = {const_cast<char*>(exe.c_str()), path.data(), r.data(), p.data(), nullptr};
    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + exe);
    out_ = fdopen(fds[0], "r");
  }
  ~Writer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }
  // The next report line, or none when the child closed its output.
  std::optional<std::string> line() {
    char buf[256];
    if (!std::fgets(buf, sizeof buf, out_)) return std::nullopt;
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // SIGKILL; true when the child died of it.
  bool killNow() {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

class HistoryKillTest : public HistoryFixture {};

TEST_F(HistoryKillTest, KilledMidBatchLeavesEveryCommittedBatchWholeAndNothingOfTheRest) {
  constexpr int kRows = 400;
  constexpr int kPauseBatch = 3;
  std::vector<std::string> report;
  {
    Writer writer(dbPath(), kRows, kPauseBatch);
    while (auto l = writer.line()) {
      report.push_back(*l);
      if (*l == "paused") break;
    }
    ASSERT_FALSE(report.empty());
    ASSERT_EQ(report.back(), "paused") << "the writer stopped before the batch to be killed in";
    ASSERT_TRUE(writer.killNow());
  }
  const std::vector<std::string> expected = {"committed 0", "committed 1", "committed 2", "paused"};
  EXPECT_EQ(report, expected);

  {
    auto db = openFile(dbPath());
    sqlite::Statement check(db, "PRAGMA integrity_check");
    ASSERT_EQ(check.step(), SQLITE_ROW);
    EXPECT_EQ(check.textAt(0), "ok");
    const auto batches = rowsOf(db, "SELECT ts, COUNT(*) AS n FROM app_usage GROUP BY ts ORDER BY ts");
    ASSERT_EQ(batches.size(), static_cast<std::size_t>(kPauseBatch));
    for (int b = 0; b < kPauseBatch; ++b) {
      EXPECT_EQ(batches[b].at("ts"), std::to_string(1741262400000LL + b * 60000LL));
      EXPECT_EQ(batches[b].at("n"), std::to_string(kRows));
    }
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sample"), kPauseBatch);
    EXPECT_EQ(scalar(db, "SELECT minutes FROM daily"), kPauseBatch);
  }

  // The store picks the file up again and goes on writing.
  EXPECT_EQ(insertAppUsage({{"after", 1}}, clock.now()), WriteResult::stored);
  EXPECT_FALSE(logged("corrupt"));
}

}  // namespace
}  // namespace avrine::test::test_history_kill
