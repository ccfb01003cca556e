#include "platform/signals.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace platform {

namespace {

constexpr int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : TERMINATION_SIGNALS) sigaddset(&set, sig);
  return set;
}

sigset_t saved_mask;
int holds = 0;

constexpr int CLEANUP_LIMIT = 4;
void (*cleanups[CLEANUP_LIMIT])() = {};
volatile sig_atomic_t cleanup_count = 0;

void on_termination_signal(int sig) {
  for (sig_atomic_t i = 0; i < cleanup_count; ++i) cleanups[i]();
  // Still held off inside the handler: the signal raised again is delivered
  // with its default action once the handler returns.
  signal(sig, SIG_DFL);
  raise(sig);
}

void install_handler() {
  for (int sig : TERMINATION_SIGNALS) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa = {};
    sa.sa_handler = on_termination_signal;
    sa.sa_mask = termination_set();
    sigaction(sig, &sa, nullptr);
  }
}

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

void at_termination(void (*cleanup)()) {
  if (cleanup_count >= CLEANUP_LIMIT) return;
  for (sig_atomic_t i = 0; i < cleanup_count; ++i) {
    if (cleanups[i] == cleanup) return;
  }
  cleanups[cleanup_count] = cleanup;
  // The handler reads the count: the cleanup is in place before it is counted.
  std::atomic_signal_fence(std::memory_order_release);
  cleanup_count = cleanup_count + 1;
  if (cleanup_count == 1) install_handler();
}

}  // namespace platform
