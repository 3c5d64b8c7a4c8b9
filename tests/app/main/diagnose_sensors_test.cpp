/*
 * Runs the real program as a child process and checks the sensor part of its diagnosis. The helper
 * builds the arguments and environment, collects the child's standard output through a pipe and
 * hands it back as JSON. One test reads the machine it runs on, so it can check only types and
 * ranges; the other points the program at a fixture tree and expects exact names and values.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

extern char** environ;

namespace avrine::test_diagnose_sensors {
namespace {

// Runs the built `avrine` with `args` and the simulated machine's state under `stateFile`; its standard
// output parsed as JSON (discarded when it is not JSON).
nlohmann::json diagnoseWith(std::vector<std::string> args, const std::filesystem::path& stateFile) {
  // The program is built into the same folder as this test.
  const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "avrine").string();
  args.insert(args.begin(), exe);
  // The inherited environment without the two variables set below: a second entry of the same name
  // would leave open which one the child reads.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("AVRINE_LOG=") && !v.starts_with("AVRINE_SIM_STATE=")) env.emplace_back(v);
  }
  env.emplace_back("AVRINE_LOG=stderr");
  env.emplace_back("AVRINE_SIM_STATE=" + stateFile.string());
  // Both arrays point into the strings of `args` and `env`, which therefore must not change until
  // the spawn is done. The closing null marks the end of each array.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  // Close-on-exec keeps the child from holding the pipe's own descriptors; the copy made on
  // descriptor 1 doesn't inherit the flag and stays open as its standard output.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0) << exe;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // Reads to the end of the output before waiting for the child: one that fills the pipe would
  // block in its write and never exit. The end comes only once the write end is closed here too.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  return nlohmann::json::parse(text, nullptr, false);
}

// The processor's load is a share from 0 to 1, while the load average has no upper limit to check.
void expectRealLoad(const nlohmann::json& load) {
  ASSERT_TRUE(load.is_object());
  ASSERT_TRUE(load.contains("cpu")) << load.dump();
  EXPECT_GE(load["cpu"].get<double>(), 0.0);
  EXPECT_LE(load["cpu"].get<double>(), 1.0);
  ASSERT_TRUE(load.contains("load1")) << load.dump();
  EXPECT_GE(load["load1"].get<double>(), 0.0);
  EXPECT_TRUE(load["thermal"].is_number_integer());
  EXPECT_TRUE(load["lowPower"].is_boolean());
}

TEST(DiagnoseSensorsTest, ThisMachinesLoadAndTheSensorKeysFound) {
  test::TempDir dir;
  const auto json = diagnoseWith({"--diagnose"}, dir / "state.json");
  ASSERT_TRUE(json.is_object());
  expectRealLoad(json["load"]);
  // An empty list passes too, since a machine may offer no processor sensor.
  EXPECT_TRUE(json["sensors"]["cpu"].is_array()) << json.dump();
}

TEST(DiagnoseSensorsTest, SensorKeysOfAHardwareMonitoringTree) {
  test::TempDir dir;
  const auto json =
      diagnoseWith({"--diagnose", "--sysfs-root", test::fixture("hwmon/laptop").string()}, dir / "state.json");
  ASSERT_TRUE(json.is_object());
  // Each sensor as the hardware-monitoring tree names it: the device, then the input's label or file.
  EXPECT_EQ(json["sensors"],
            (nlohmann::json{{"cpu", {"coretemp/Package id 0", "coretemp/Core 0", "coretemp/Core 1", "coretemp/Core 8"}},
                            {"gpu", {"amdgpu/edge", "amdgpu/junction"}},
                            {"drive", {"nvme/Composite", "nvme/Sensor 1", "nvme/Sensor 2"}},
                            {"fan", {"dell_smm/fan1_input", "dell_smm/fan2_input", "amdgpu/fan1_input"}}}))
      << json.dump();
  const auto& load = json["load"];
  expectRealLoad(load);
  // The fixture's files don't change, so these readings are compared exactly, unlike those of a
  // live machine.
  EXPECT_EQ(load["cpuTemp"], 62.0);
  EXPECT_EQ(load["gpuTemp"], 55.0);
  EXPECT_EQ(load["ssdTemp"], 41.5);
  EXPECT_EQ(load["fanRPM"], 2100.0);
  EXPECT_EQ(load["fanMaxRPM"], 5500.0);
}

}  // namespace
}  // namespace avrine::test_diagnose_sensors
