#include "platform/signals.h"

#include <signal.h>

#include <initializer_list>

namespace platform {

namespace {

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

sigset_t saved_mask;
int holds = 0;

}  // namespace

void hold_termination_signals() {
  if (holds++ > 0) return;
  sigset_t set = termination_set();
  sigprocmask(SIG_BLOCK, &set, &saved_mask);
}

void release_termination_signals() {
  if (holds == 0 || --holds > 0) return;
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

}  // namespace platform
