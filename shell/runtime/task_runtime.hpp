#pragma once
// The process's one asynchronous task runtime: a fixed set of worker threads for short tasks,
// and a blocking pool for work that may wait (on the network, say) as long as it likes.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class TaskRuntime {
 public:
  using Job = std::function<void()>;

  // Created on first use, once even when threads race for it; it lives as long as the process.
  static TaskRuntime& shared();

  // A runtime of its own, for tests; its threads end when it is destroyed.
  TaskRuntime(std::size_t workers, std::size_t max_blocking, std::chrono::milliseconds keep_alive);
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs task on a worker thread. It must not block: blocking work goes to spawn_blocking.
  void spawn(Job task);
  // Runs job on a blocking-pool thread: an idle one when there is one, otherwise a new one
  // (up to the pool's limit, beyond which jobs queue). Idle threads end after keep_alive.
  void spawn_blocking(Job job);

  std::size_t workers() const { return workers_.size(); }
  // Threads the blocking pool has now, busy or idle.
  std::size_t blocking_threads() const;
  // Of those, the ones waiting for a job.
  std::size_t idle_blocking_threads() const;

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Job> jobs;
    bool stopping = false;
  };
  void work(Queue& q);
  void block_loop();

  Queue tasks_;
  std::vector<std::thread> workers_;

  mutable std::mutex pool_mutex_;
  std::condition_variable pool_ready_, pool_gone_;
  std::deque<Job> pool_jobs_;
  std::size_t pool_threads_ = 0, pool_idle_ = 0;
  bool pool_stopping_ = false;
  const std::size_t max_blocking_;
  const std::chrono::milliseconds keep_alive_;
};

}  // namespace shell
