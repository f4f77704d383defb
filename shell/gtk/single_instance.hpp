// One running instance per user: a later start hands over to the running one and ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "shell/result.hpp"

typedef struct _GtkWindow GtkWindow;

namespace shell {

class SingleInstance {
 public:
  enum class Claim {
    first,        // this process is the instance; later starts reach it
    handed_over,  // another instance runs and has been asked to come to the front
    unguarded,    // the folder cannot hold the lock: this process runs without the guard
  };

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance() { release(); }

  // Takes the lock in `folder` (created when missing), or asks the instance holding it to come
  // to the front. As the first, on_activate runs on the main loop for each later start. An error
  // when another instance holds the lock but has not answered within `patience`. `unguarded`
  // leaves the reason in note().
  Result<Claim> claim(const std::string& folder, std::function<void()> on_activate,
                      std::chrono::milliseconds patience);
  const std::string& note() const { return note_; }
  // Removes the address and gives the lock up, so the next start is the first at once.
  void release();

 private:
  bool listen_at(const std::string& socket_path);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  std::string socket_path_;
  std::string note_;
  std::shared_ptr<std::function<void()>> on_activate_;
};

// Shows the window again if hidden, raises it and gives it the focus, as far as the window
// manager allows.
void bring_to_front(GtkWindow* window);

}  // namespace shell
