#include "app/main/avrine_app.h"

// `avrine-headless`: the app without windows (a service, one sample) and the diagnosis, run by `avrine`
// in its place; it links none of the window system's libraries.
int main(int argc, char** argv) { return avrine::runAppProgram(argc, argv, nullptr); }
