/*
 * Runs the context builder on a new pthread with a set stack size and name and with the
 * stack-overflow guard installed. It joins that thread before returning the built context.
 */
#include "shell/runtime/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <optional>
#include <string>

#include "shell/runtime/fail_fast.hpp"
#include "shell/runtime/thread_guard.hpp"

namespace {

struct Job {
  std::function<shell::AppContext()> body;
  std::optional<shell::AppContext> result;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), kContextThreadName);
  install_thread_guard(kContextThreadName);
  job->result.emplace(job->body());
  remove_thread_guard();
  return nullptr;
}

}  // namespace

shell::AppContext run_on_context_thread(std::function<shell::AppContext()> body) {
  // job lives on this stack; the pthread_join below keeps it alive until the thread has written
  // result.
  Job job{std::move(body), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  if (err == 0) err = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  // A failure to set the stack size or to create the thread ends the process.
  if (err != 0)
    shell::fail_fast(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}
