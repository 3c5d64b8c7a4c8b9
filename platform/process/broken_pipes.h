#pragma once

namespace avrine {

// A peer that closes its end of a socket or pipe before we write to it makes the write fail with EPIPE
// instead of ending the program. Every program of ours calls this first; what it starts gets the default
// back (see spawn_attributes.h). Apart from stop_signals.h, whose names Qt's keywords would clash with.
void ignoreBrokenPipes();

}  // namespace avrine
