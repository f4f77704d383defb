/*
 * Registers a thread guard named "main", then runs the app.
 */
#include "src/app_main.hpp"
#include "shell/runtime/thread_guard.hpp"

int main() {
  install_thread_guard("main");
  app_main();
}
