// The shared task runtime: one per process, workers, and a blocking pool that grows on demand
// and reuses its threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/runtime/task_runtime.hpp"

namespace {

using namespace std::chrono_literals;

// Counts arrivals; wait() holds each arrival until all have come (or gives up after a while).
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  std::set<std::thread::id> threads;
  bool arrive_and_wait(int all) {
    std::unique_lock lock(m);
    ++arrived;
    threads.insert(std::this_thread::get_id());
    cv.notify_all();
    return cv.wait_for(lock, 30s, [&] { return arrived >= all; });
  }
  bool wait_for(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 30s, [&] { return arrived >= n; });
  }
};

TEST(TaskRuntime, TheSharedOneIsCreatedOnceEvenUnderARace) {
  std::vector<std::thread> racers;
  std::vector<shell::TaskRuntime*> seen(16);
  for (int i = 0; i < 16; ++i) racers.emplace_back([&, i] { seen[i] = &shell::TaskRuntime::shared(); });
  for (auto& t : racers) t.join();
  for (auto* r : seen) EXPECT_EQ(r, seen[0]);
  EXPECT_GE(seen[0]->workers(), 1u);
}

TEST(TaskRuntime, TenBlockingJobsRunSideBySideAndTheirThreadsAreReused) {
  shell::TaskRuntime runtime(2, 64, std::chrono::milliseconds(30s));
  std::set<std::thread::id> first_round;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Gate gate;
    std::atomic<int> met{0}, finished{0};
    // Each job waits until all ten are running: they all meet only if the pool runs them at once.
    for (int i = 0; i < 10; ++i)
      runtime.spawn_blocking([&] {
        if (gate.arrive_and_wait(10)) ++met;
        ++finished;
      });
    for (int i = 0; i < 30000 && finished < 10; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(finished.load(), 10);
    EXPECT_EQ(met.load(), 10);
    EXPECT_EQ(gate.threads.size(), 10u);
    EXPECT_EQ(runtime.blocking_threads(), 10u);
    for (int i = 0; i < 30000 && runtime.idle_blocking_threads() < 10; ++i) std::this_thread::sleep_for(1ms);
    // The second round runs on the first round's threads.
    if (round == 0) first_round = gate.threads;
    else EXPECT_EQ(gate.threads, first_round);
  }
}

TEST(TaskRuntime, ABlockedJobHoldsBackNoWorkerTask) {
  shell::TaskRuntime runtime(1, 64, std::chrono::milliseconds(10s));
  Gate blocked;
  std::atomic<bool> release{false};
  runtime.spawn_blocking([&] {
    blocked.arrive_and_wait(1);
    while (!release) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(blocked.wait_for(1));
  Gate task;
  runtime.spawn([&] { task.arrive_and_wait(1); });
  EXPECT_TRUE(task.wait_for(1));
  release = true;
}

TEST(TaskRuntime, IdleBlockingThreadsEnd) {
  shell::TaskRuntime runtime(1, 64, 20ms);
  Gate gate;
  for (int i = 0; i < 3; ++i) runtime.spawn_blocking([&] { gate.arrive_and_wait(3); });
  ASSERT_TRUE(gate.wait_for(3));
  for (int i = 0; i < 5000 && runtime.blocking_threads() > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(runtime.blocking_threads(), 0u);
  // and the pool starts again on demand
  Gate again;
  runtime.spawn_blocking([&] { again.arrive_and_wait(1); });
  EXPECT_TRUE(again.wait_for(1));
}

}  // namespace
