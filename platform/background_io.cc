/*
 * Runs I/O calls on two lanes, one for reading and one for the rest, each a first-in first-out
 * queue served by one detached thread made at first use. start_job links the caller's own IoJob
 * into a lane, the worker makes its call, and finish_job waits for the result. One mutex guards
 * both queues, while the done flag can be read without it.
 */
#include "platform/background_io.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

namespace {

struct Lane {
  pthread_cond_t job_waiting = PTHREAD_COND_INITIALIZER;
  IoJob* head = nullptr;
  IoJob* tail = nullptr;
  bool started = false;
  bool failed = false;  // no thread could be made: its calls are made in place
};

// Statically initialised and never destroyed: a worker may still wait on
// them while the program ends.
pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t job_finished = PTHREAD_COND_INITIALIZER;
Lane lanes[2];

void* worker(void* arg) {
  Lane& lane = *static_cast<Lane*>(arg);
  for (;;) {
    pthread_mutex_lock(&queue_lock);
    while (lane.head == nullptr) pthread_cond_wait(&lane.job_waiting, &queue_lock);
    IoJob* job = lane.head;
    // The link is read before the call, since the owner may reuse the job once done is set.
    lane.head = job->next;
    if (lane.head == nullptr) lane.tail = nullptr;
    pthread_mutex_unlock(&queue_lock);

    const long result = job->call(job->handle, job->bytes, job->count);

    pthread_mutex_lock(&queue_lock);
    job->result = result;
    // Set after result, so whoever sees done sees the result too; set under the lock, so a waiter
    // between its test and its wait cannot miss the broadcast.
    job->done.store(true, std::memory_order_release);
    pthread_cond_broadcast(&job_finished);
    pthread_mutex_unlock(&queue_lock);
  }
  return nullptr;
}

// Called with the queue locked. The thread starts with every signal held
// off, and the caller's own mask is put back.
bool start_worker(Lane& lane) {
  if (lane.started || lane.failed) return lane.started;
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  // A new thread inherits its maker's mask, so signals are blocked before it is made.
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  lane.started = pthread_create(&thread, &attr, worker, &lane) == 0;
  lane.failed = !lane.started;
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return lane.started;
}

}  // namespace

// The job and its bytes must stay in place until done is set, for the queue only points to them.
void start_job(IoJob& job) {
  job.busy = true;
  job.next = nullptr;
  job.done.store(false, std::memory_order_relaxed);
  Lane& lane = lanes[job.lane == IoLane::reading ? 0 : 1];
  pthread_mutex_lock(&queue_lock);
  if (start_worker(lane)) {
    if (lane.tail != nullptr) {
      lane.tail->next = &job;
    } else {
      lane.head = &job;
    }
    lane.tail = &job;
    pthread_cond_signal(&lane.job_waiting);
    pthread_mutex_unlock(&queue_lock);
    return;
  }
  pthread_mutex_unlock(&queue_lock);
  job.result = job.call(job.handle, job.bytes, job.count);
  job.done.store(true, std::memory_order_release);
}

bool job_ended(const IoJob& job) { return !job.busy || job.done.load(std::memory_order_acquire); }

long finish_job(IoJob& job) {
  if (!job.busy) return job.result;
  if (!job.done.load(std::memory_order_acquire)) {
    pthread_mutex_lock(&queue_lock);
    while (!job.done.load(std::memory_order_acquire)) pthread_cond_wait(&job_finished, &queue_lock);
    pthread_mutex_unlock(&queue_lock);
  }
  // With busy cleared, a repeated call returns the same result without waiting.
  job.busy = false;
  return job.result;
}

}  // namespace platform
