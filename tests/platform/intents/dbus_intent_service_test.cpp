/*
 * Checks the D-Bus side of the app's actions against a real bus daemon started for the test.
 * PrivateBus starts the daemon and reads its address, DBusIntentService offers the actions of
 * ScriptedActions there, and call() plays the outside program on a connection of its own. The
 * caller runs on a second thread while the test thread turns the loop on which the actions are
 * performed. Answers, properties and errors are then compared as they came over the bus.
 */
#include "platform/intents/dbus_intent_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "tests/support/patience.h"
#include "tests/support/waitable_run_loop.h"

// POSIX leaves this declaration to the program. The daemon is started with this environment.
extern char** environ;

namespace avrine::test_dbus_intent_service {
namespace {

using Kind = IntentParameter::Kind;

// A private session bus of our own, ended with the test.
class PrivateBus {
 public:
  PrivateBus() {
    int out[2];
    // Close-on-exec keeps the pipe's own two descriptors out of the daemon. The copy that adddup2
    // makes as descriptor 1 does not have the flag, so the daemon's standard output still leads
    // into the pipe.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address", nullptr};
    EXPECT_EQ(posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The address is one line, but may come in several reads. The writing end was closed in this
    // process just above, so a daemon that fails ends the loop with a read of 0 bytes instead of
    // keeping it waiting. If nothing was read, the address stays empty, which the test asserts
    // against before it goes on.
    while (address_.find('\n') == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      char buffer[512];
      if (::poll(&p, 1, static_cast<int>(test::kPatienceSeconds * 1000)) <= 0) break;
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      address_.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    address_ = address_.substr(0, address_.find('\n'));
  }
  ~PrivateBus() {
    // With -1, kill() would signal every process this user may signal. The wait after it reaps the
    // child, so no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Answers as the app's actions would, at once on the main thread.
struct ScriptedActions final : IntentPerformer {
  std::vector<IntentDeclaration> list = {
      {"GetBatteryTimeLeft", "Get Battery Time Left", {}},
      {"StartTopUp", "Start Top Up", {}},
      {"SetChargeLimit",
       "Set Charge Limit",
       {{"limit", "Limit (%)", Kind::integer, IntentValue(std::int64_t{80}), 50, 100}}},
      {"SetChargeControl", "Turn Charge Control On or Off", {{"on", "On", Kind::boolean, IntentValue(true), 0, 0}}},
  };
  std::vector<IntentRequest> performed;
  const std::vector<IntentDeclaration>& declarations() const override { return list; }
  void perform(const IntentRequest& request, std::function<void(IntentReply)> done) override {
    // Recorded before the check, so that refused requests count too: the test's run() waits for
    // this list to grow, also for a limit of 120.
    performed.push_back(request);
    auto checked = checkRequest(list, request);
    if (auto* problem = std::get_if<std::string>(&checked)) return done(IntentReply::failure(*problem));
    if (request.action == "GetBatteryTimeLeft")
      return done(IntentReply::answer("1 h 30 min, until about 15:35", {{"minutes", std::int64_t{91}}}));
    if (request.action == "StartTopUp") return done(IntentReply::failure("Turn on Charge Control first, then Top Up."));
    if (request.action == "SetChargeControl") return done(IntentReply::cancelled());
    done(IntentReply::answer("Charge limit set to " + text(*find(request.arguments, "limit")) + "%."));
  }
};

struct Call {
  std::string answer;
  // Stays -1 when the reply carries no property named minutes.
  std::int64_t minutes = -1;
  std::string error;  // the error's name and message
};

// One method call on its own connection, as a desktop's automation makes it.
Call call(const std::string& address, const char* method, const char* signature = "", int argument = 0) {
  Call result;
  sd_bus* bus = nullptr;
  sd_bus_new(&bus);
  sd_bus_set_address(bus, address.c_str());
  // Makes sd-bus say hello to the daemon on start and receive a unique name. Without it the
  // connection would be treated as a direct one to a peer.
  sd_bus_set_bus_client(bus, 1);
  if (sd_bus_start(bus) < 0) {
    result.error = "no bus";
    sd_bus_unref(bus);
    return result;
  }
  sd_bus_message *m = nullptr, *reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message_new_method_call(bus, &m, "org.avrine.Test", "/org/avrine/Test", "org.avrine.Test.Actions", method);
  // Takes one argument at most. sd-bus reads both "i" and "b" from an int, so the same variable
  // serves for a number and a boolean.
  if (*signature) sd_bus_message_append_basic(m, signature[0], &argument);
  if (sd_bus_call(bus, m, static_cast<std::uint64_t>(test::kPatienceSeconds * 1e6), &error, &reply) < 0) {
    result.error = std::string(error.name ? error.name : "") + ": " + (error.message ? error.message : "");
  } else {
    const char* answer = nullptr;
    sd_bus_message_read(reply, "s", &answer);
    result.answer = answer ? answer : "";
    // The reply is the answer text followed by a dictionary of named values. Entering an entry
    // returns 0 at the end of the array, which ends the loop.
    sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
      const char* name = nullptr;
      sd_bus_message_read(reply, "s", &name);
      if (std::string(name) == "minutes") {
        sd_bus_message_read(reply, "v", "x", &result.minutes);
      } else {
        // An entry can be left only when it has been read to its end, so values the test does not
        // look at must be skipped.
        sd_bus_message_skip(reply, "v");
      }
      sd_bus_message_exit_container(reply);
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(m);
  sd_bus_flush_close_unref(bus);
  return result;
}

TEST(DBusIntentServiceTest, EveryActionIsAMethodThatAnswersAsTheActionDoes) {
  // The locals are destroyed in reverse order: the service first, then the actions and the loop it
  // refers to, and the bus last.
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  FakeClock clock;
  test::WaitableLoop loop{clock};
  ScriptedActions actions;
  DBusIntentService service(loop, actions,
                            {"org.avrine.Test", "/org/avrine/Test", "org.avrine.Test.Actions", bus.address()});
  ASSERT_TRUE(service.ready());

  const auto run = [&](const char* method, const char* signature = "", int argument = 0) {
    // call() blocks until the reply comes, and the action behind it is performed as this thread
    // turns the loop, so the two need separate threads.
    auto reply = std::async(std::launch::async, [&, method, signature, argument] {
      return call(bus.address(), method, signature, argument);
    });
    const std::size_t before = actions.performed.size();
    EXPECT_TRUE(loop.runUntil([&] { return actions.performed.size() > before; })) << method;
    EXPECT_EQ(reply.wait_for(test::kPatience), std::future_status::ready);
    return reply.get();
  };

  Call c = run("GetBatteryTimeLeft");
  EXPECT_EQ(c.answer, "1 h 30 min, until about 15:35");
  EXPECT_EQ(c.minutes, 91);
  c = run("SetChargeLimit", "i", 75);
  EXPECT_EQ(c.answer, "Charge limit set to 75%.");
  // The 32-bit 75 from the bus reaches the action as a 64-bit integer under the declared parameter
  // name.
  EXPECT_EQ(actions.performed.back(), (IntentRequest{"SetChargeLimit", {{"limit", std::int64_t{75}}}}));
  // The failure's text travels as the message of a D-Bus error whose name is the interface plus
  // Failed, so a caller sees why 120 is outside 50 to 100.
  EXPECT_EQ(run("SetChargeLimit", "i", 120).error,
            "org.avrine.Test.Actions.Failed: limit must be a whole number from 50 to 100, not “120”.");
  EXPECT_EQ(run("StartTopUp").error, "org.avrine.Test.Actions.Failed: Turn on Charge Control first, then Top Up.");
  // rfind() with position 0 matches at the start only. The error's name is checked, its wording is
  // left open.
  EXPECT_EQ(run("SetChargeControl", "b", 1).error.rfind("org.avrine.Test.Actions.Cancelled: ", 0), 0u);
  EXPECT_EQ(actions.performed.back(), (IntentRequest{"SetChargeControl", {{"on", true}}}));
}

TEST(DBusIntentServiceTest, WithoutABusItOffersNothing) {
  FakeClock clock;
  test::WaitableLoop loop{clock};
  ScriptedActions actions;
  // Nothing listens at this address. The constructor must come back all the same, with the lack of
  // a bus shown by ready().
  DBusIntentService service(
      loop, actions, {"org.avrine.Test", "/org/avrine/Test", "org.avrine.Test.Actions", "unix:path=/nonexistent/bus"});
  EXPECT_FALSE(service.ready());
}

TEST(DBusIntentServiceTest, ObjectPathOfTheBusName) {
  EXPECT_EQ(objectPathOf("org.avrine.Avrine"), "/org/avrine/Avrine");
}

}  // namespace
}  // namespace avrine::test_dbus_intent_service
