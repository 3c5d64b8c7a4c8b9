// A second program that speaks to the helper, so that tests can show the helper refusing (or serving) a
// peer by its executable. Prints the outcome of one call as JSON:
//   avrine-helper-probe SOCKET SELECTOR [ARGUMENTS-JSON]
//   {"reply": {...}}  or  {"error": {"code": 4102, "message": "..."}}
#include <cstdio>
#include <future>
#include <iostream>

#include "platform/ipc/unix_socket_ipc.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SOCKET SELECTOR [ARGUMENTS-JSON]\n", argv[0]);
    return 2;
  }
  const auto arguments = argc > 3 ? nlohmann::json::parse(argv[3]) : nlohmann::json::object();
  avrine::IoThreads io(1);
  avrine::UnixSocketConnection connection(io.context(), argv[1]);
  std::promise<avrine::IpcResult> done;
  connection.call(argv[2], arguments, [&](avrine::IpcResult r) { done.set_value(std::move(r)); });
  auto result = done.get_future().get();
  nlohmann::json out;
  if (result.ok()) {
    out["reply"] = result.value();
  } else {
    out["error"] = {{"code", result.error().code}, {"message", result.error().message}};
  }
  std::cout << out.dump() << std::endl;
  return 0;
}
