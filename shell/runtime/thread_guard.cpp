/*
 * Reports stack overflows per thread: one process-wide SIGSEGV/SIGBUS handler runs on the faulting
 * thread's alternate stack and compares the fault address with that thread's recorded stack
 * bottom. install_thread_guard must run on the thread itself, because the name, stack bounds and
 * alternate stack are thread-local. remove_thread_guard frees the alternate stack before the
 * thread ends.
 */
#include "shell/runtime/thread_guard.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

thread_local const char* t_name = nullptr;
thread_local std::uintptr_t t_stack_low = 0;  // lowest usable address of this thread's stack
thread_local void* t_altstack = nullptr;
thread_local std::size_t t_altstack_size = 0;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

void write_all(const char* s) {
  std::size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = ::write(STDERR_FILENO, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void on_fault(int sig, siginfo_t* info, void*) {
  auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // A fault just below the stack's usable range is the guard area: an overflow.
  std::uintptr_t reach = 256 * page_size();
  // Matches a fault from the lowest usable page down to 256 pages below it; with 4096-byte pages
  // that reaches 1 MiB below t_stack_low.
  if (t_stack_low != 0 && addr < t_stack_low + page_size() && addr + reach >= t_stack_low) {
    write_all("\nthread '");
    write_all(t_name ? t_name : "<unnamed>");
    write_all("' has overflowed its stack\nfatal runtime error: stack overflow\n");
    std::abort();
  }
  // Any other fault: let the default action happen when the instruction runs again.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Returning runs the faulting instruction again, which now gets the default action and ends the
  // process.
  sigaction(sig, &dfl, nullptr);
}

void install_handler() {
  struct sigaction sa{};
  sa.sa_sigaction = &on_fault;
  // SA_ONSTACK is needed because an overflowed stack has no room left for the handler.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace

void install_thread_guard(const char* thread_name) {
  static std::once_flag once;
  std::call_once(once, install_handler);
  t_name = thread_name;

  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &addr, &size);
    t_stack_low = reinterpret_cast<std::uintptr_t>(addr);
    pthread_attr_destroy(&attr);
  }

  // A second call on the same thread only updates the name and stack bounds.
  if (t_altstack) return;
  std::size_t size = std::max<std::size_t>(kGuardReserve, static_cast<std::size_t>(SIGSTKSZ));
  // Rounded up to whole pages: with 4096-byte pages and a smaller SIGSTKSZ, 20480 bytes stays at
  // exactly 5 pages.
  size = (size + page_size() - 1) / page_size() * page_size();
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(mem, size);
    return;
  }
  t_altstack = mem;
  t_altstack_size = size;
}

void remove_thread_guard() {
  if (!t_altstack) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  // Disabled before unmapping, so no signal is delivered onto freed memory.
  sigaltstack(&ss, nullptr);
  munmap(t_altstack, t_altstack_size);
  t_altstack = nullptr;
}
