// Holding off the signals that end a program (Ctrl-C, SIGTERM, a hang-up)
// while a file is between two names: a signal that arrives meanwhile is
// delivered when the hold ends, once the file has its final name.
#pragma once

namespace platform {

void hold_termination_signals();
void release_termination_signals();

}  // namespace platform
