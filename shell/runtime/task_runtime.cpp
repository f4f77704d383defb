#include "shell/runtime/task_runtime.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "shell/runtime/fail_fast.hpp"

namespace shell {

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: tasks may still run while the process ends.
  static TaskRuntime* runtime = new TaskRuntime(
      std::max(1u, std::thread::hardware_concurrency()), 512, std::chrono::seconds(10));
  return *runtime;
}

namespace {
// A thread the OS refuses leaves a call that can never be answered: end at once.
std::thread start_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    fail_fast(std::string("OS can't spawn worker thread: ") + e.what());
  }
}
}  // namespace

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t max_blocking,
                         std::chrono::milliseconds keep_alive)
    : max_blocking_(max_blocking), keep_alive_(keep_alive) {
  for (std::size_t i = 0; i < workers; ++i) workers_.push_back(start_thread([this] { work(tasks_); }));
}

TaskRuntime::~TaskRuntime() {
  {
    std::lock_guard lock(tasks_.mutex);
    tasks_.stopping = true;
  }
  tasks_.ready.notify_all();
  for (auto& t : workers_) t.join();
  std::unique_lock lock(pool_mutex_);
  pool_stopping_ = true;
  pool_ready_.notify_all();
  pool_gone_.wait(lock, [this] { return pool_threads_ == 0; });
}

void TaskRuntime::spawn(Job task) {
  {
    std::lock_guard lock(tasks_.mutex);
    tasks_.jobs.push_back(std::move(task));
  }
  tasks_.ready.notify_one();
}

void TaskRuntime::work(Queue& q) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(q.mutex);
      q.ready.wait(lock, [&] { return q.stopping || !q.jobs.empty(); });
      if (q.jobs.empty()) return;
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
    }
    job();
  }
}

void TaskRuntime::spawn_blocking(Job job) {
  std::unique_lock lock(pool_mutex_);
  pool_jobs_.push_back(std::move(job));
  // Only as many new threads as there are queued jobs that no idle thread will take.
  if (pool_jobs_.size() > pool_idle_ && pool_threads_ < max_blocking_) {
    ++pool_threads_;
    lock.unlock();
    start_thread([this] { block_loop(); }).detach();
    return;
  }
  lock.unlock();
  pool_ready_.notify_one();
}

void TaskRuntime::block_loop() {
  std::unique_lock lock(pool_mutex_);
  for (;;) {
    if (pool_jobs_.empty()) {
      ++pool_idle_;
      bool woke = pool_ready_.wait_for(lock, keep_alive_,
                                       [this] { return pool_stopping_ || !pool_jobs_.empty(); });
      --pool_idle_;
      if (!woke || pool_jobs_.empty()) break;  // kept alive long enough, or stopping
    }
    Job job = std::move(pool_jobs_.front());
    pool_jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job held goes before the thread waits again
    lock.lock();
  }
  if (--pool_threads_ == 0) pool_gone_.notify_all();
}

std::size_t TaskRuntime::blocking_threads() const {
  std::lock_guard lock(pool_mutex_);
  return pool_threads_;
}

std::size_t TaskRuntime::idle_blocking_threads() const {
  std::lock_guard lock(pool_mutex_);
  return pool_idle_;
}

}  // namespace shell
