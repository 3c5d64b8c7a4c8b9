#include <cstdio>
#include <cstring>

#include "shared/core/logger.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("avrine %s\n", AVRINE_VERSION);
      return 0;
    }
  }
  avrine::Logger::app().info("avrine starting");
  return 0;
}
