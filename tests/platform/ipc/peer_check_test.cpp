#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ipc/peer_check.h"
#include "tests/platform/ipc/ipc_test_support.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace avrine::test_peer_check {
namespace {

IpcPeer self() { return {::getpid(), ::getuid(), ::getgid()}; }

TEST(PeerCheck, UserAndProgramMustBothMatch) {
  const auto exe = test::selfExecutable();
  EXPECT_FALSE(checkPeer({}, self()));
  EXPECT_FALSE(checkPeer({::getuid(), exe, {}}, self()));
  EXPECT_TRUE(checkPeer({::getuid() + 1, exe, {}}, self()));
  EXPECT_TRUE(checkPeer({::getuid(), std::filesystem::path("/bin/sh"), {}}, self()));
  // Gone processes are refused.
  EXPECT_TRUE(checkPeer({std::nullopt, exe, {}}, IpcPeer{0x3fffffff, ::getuid(), ::getgid()}));
}

// A program replaced on disk after the peer started is no longer the allowed program, even though the
// path is the same.
TEST(PeerCheck, AProgramReplacedSinceThePeerStartedIsRefused) {
  test::TempDir dir;
  const auto program = dir / "avrine";
  std::filesystem::copy_file("/bin/sleep", program);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("60"), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const IpcPeer peer{pid, ::getuid(), ::getgid()};
  // posix_spawn returns once the program has been executed.
  ASSERT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe"), program);
  EXPECT_FALSE(checkPeer({::getuid(), program, {}}, peer));

  std::filesystem::copy_file("/bin/sleep", dir / "new");
  std::filesystem::rename(dir / "new", program);
  auto refusal = checkPeer({::getuid(), program, {}}, peer);
  EXPECT_TRUE(refusal);

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace avrine::test_peer_check
