// One running instance per data folder: the folder itself is locked, so that never two windows
// write what the pages stored; a later start hands over to the running one and ends.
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
    first,        // this process holds the data folder; later starts reach it
    unreachable,  // it holds the data folder, but no place took its address: later starts end
    handed_over,  // another process holds it and has been asked to come to the front
    unguarded,    // the data folder cannot be held (nor written): nothing to guard
  };

  SingleInstance() = default;
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance() { release(); }

  // Locks `data_folder` (created when missing) for this process, or asks the process holding it
  // to come to the front. The holder listens for later starts at
  // `run_folder`/instance-<folder key>, or where that cannot be, at the abstract address
  // `name`/instance-<folder key> (the key: the data folder's device and inode, the same for every
  // path to it). As the first, on_activate runs on the main loop for each later start. An error
  // when another process holds the folder and listens nowhere, or has not answered within
  // `patience`. `unreachable` and `unguarded` leave the reason in note().
  Result<Claim> claim(const std::string& data_folder, const std::string& run_folder,
                      const std::string& name, std::function<void()> on_activate,
                      std::chrono::milliseconds patience);
  const std::string& note() const { return note_; }
  // Where the first listens ("@" and the name for an abstract address); empty when nowhere.
  const std::string& address() const { return address_; }
  // Removes the address and gives the lock up, so the next start is the first at once.
  void release();

  struct Place;  // a socket address the holder may listen at

 private:
  bool listen_at(const Place& place, std::string& failure);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  std::string address_;
  std::string note_;
  std::shared_ptr<std::function<void()>> on_activate_;
};

// Shows the window again if hidden, raises it and gives it the focus, as far as the window
// manager allows.
void bring_to_front(GtkWindow* window);

}  // namespace shell
