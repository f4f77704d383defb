/*
 * Checks that build_context reads the application's configuration and package values from the
 * fixture bundle. It also checks that run_on_context_thread builds the context on a separate
 * thread named context-builder, with at least an 8 MiB stack, and hands the result back.
 * install_thread_guard must turn a stack overflow into a message naming the overflowing thread,
 * while other faults still die by SIGSEGV with no output. Death tests use gtest's threadsafe style
 * because these tests start threads. AppBuilder must refuse to build off the process's first
 * thread.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <regex>
#include <thread>

#include "fixture.hpp"
#include "shell/app.hpp"
#include "shell/runtime/context_thread.hpp"
#include "shell/runtime/thread_guard.hpp"
#include "src/build_context.hpp"

namespace {

TEST(Context, ValuesOfTheApplication) {
  auto ctx = build_context(fixture_bundle);
  EXPECT_EQ(ctx.config.product_name, "Velmor Zirir");
  EXPECT_EQ(ctx.config.version, "1.0.0");
  EXPECT_TRUE(std::regex_match(ctx.config.identifier, std::regex("[a-z]{2}\\.quorvane\\.[a-z]+")))
      << ctx.config.identifier;
  EXPECT_TRUE(ctx.config.windows.empty());
  EXPECT_FALSE(ctx.config.csp);
  EXPECT_FALSE(ctx.config.freeze_prototype);
  EXPECT_EQ(ctx.package_info.name, "Velmor Zirir");
  EXPECT_EQ(ctx.package_info.version, (shell::Version{1, 0, 0, {}, {}}));
  EXPECT_EQ(ctx.package_info.version.to_string(), "1.0.0");
  EXPECT_EQ(ctx.package_info.authors, "QUORVANE");
  EXPECT_EQ(ctx.package_info.description, "Velmor App \u2013 QUORVANE");
  EXPECT_EQ(ctx.package_info.package_name, "velmor-app");
  EXPECT_TRUE(ctx.assets.get("/index.html"));
}

// Facts about the worker are read inside the lambda, the only place where pthread_self is the
// builder thread. 8 MiB is 8 * 1024 * 1024 = 8388608 bytes, and the check is only a lower bound.
TEST(Context, BuiltOnItsOwnThreadWithAnEightMiBStack) {
  std::thread::id caller = std::this_thread::get_id(), worker;
  char name[32] = {};
  std::size_t stack = 0;
  auto ctx = run_on_context_thread([&] {
    worker = std::this_thread::get_id();
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return build_context(fixture_bundle);
  });
  EXPECT_NE(worker, caller);
  EXPECT_STREQ(name, "context-builder");
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(ctx.package_info.name, "Velmor Zirir") << "the result comes back through the join";
}

// Making the limit volatile stops the compiler from proving the bound and folding the recursion
// away. At 1 KiB per frame, 2^30 frames would need a tebibyte of stack.
volatile int g_depth_limit = 1 << 30;  // never reached: the stack runs out first

// noinline and the volatile pad force a real frame of at least 1024 bytes per call. Adding pad[0]
// after the call keeps it from becoming a tail call.
[[gnu::noinline]] int recurse(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (depth >= g_depth_limit) return 0;
  return recurse(depth + 1) + pad[0];
}

// The guard is installed inside the death statement, so it takes effect only in the child process
// the death test runs.
TEST(ThreadGuardDeathTest, OverflowOnTheMainThreadIsReportedByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        install_thread_guard("main");
        recurse(0);
      },
      "thread 'main' has overflowed its stack");
}

// Only main is named to install_thread_guard here, yet the expected message names context-builder,
// the thread that actually overflows.
TEST(ThreadGuardDeathTest, OverflowOnTheContextThreadIsReportedByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        install_thread_guard("main");
        run_on_context_thread([]() -> shell::AppContext {
          recurse(0);
          return build_context(fixture_bundle);
        });
      },
      "thread 'context-builder' has overflowed its stack");
}

// The expected output pattern is empty, so a plain null write must not print anything that calls
// it an overflow.
TEST(ThreadGuardDeathTest, OtherFaultsAreNotCalledOverflows) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_thread_guard("main");
        *static_cast<volatile int*>(nullptr) = 1;
      },
      testing::KilledBySignal(SIGSEGV), "^$");
}

}  // namespace

namespace {

// The build runs on a fresh std::thread, which is not the thread that started the process. The
// error text is copied out before join and compared after it.
TEST(AppBuilder, RefusesToCreateTheEventLoopOffTheMainThread) {
  std::string error;
  std::thread([&] {
    auto app = shell::AppBuilder().build(build_context(fixture_bundle));
    if (!app) error = app.error();
  }).join();
  EXPECT_EQ(error, "the event loop can only be created on the thread that started the process");
}

}  // namespace
