// The signals that end a program (Ctrl-C, SIGTERM, a hang-up, SIGQUIT):
// held off while a file is between two names, and the work that must still
// be done when one of them ends the program.
#pragma once

namespace platform {

// A signal that arrives while held is delivered when the hold ends, once
// the file has its final name. Nested holds are counted.
void hold_termination_signals();
void release_termination_signals();

// Work to be done before a termination signal ends the program: the
// terminal's settings put back, the reports held back written out. The first
// call installs one handler for all four signals; it runs every cleanup in
// the order they were given (with the four held off, so that they never
// run twice at once), then lets the signal take its default course. A signal
// the program was started with ignored (nohup, a background job) stays
// ignored. Cleanups must be safe in a signal handler; at most four.
void at_termination(void (*cleanup)());

}  // namespace platform
