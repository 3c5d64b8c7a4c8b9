/*
 * Hands the process arguments to helperMain and returns its result as the exit status.
 */
#include "helper/helper_daemon.h"

int main(int argc, char** argv) { return avrine::helperMain(argc, argv); }
