/*
 * Sets the process-wide disposition of SIGPIPE, which all threads share.
 */
#include "platform/process/broken_pipes.h"

#include <csignal>

namespace avrine {

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace avrine
