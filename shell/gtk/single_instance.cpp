#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace shell {
namespace {

// A later start says this much and waits for the answer; anything else is hung up on.
constexpr std::string_view kActivate = "activate\n";
constexpr std::string_view kDone = "ok\n";
// A caller that says nothing is hung up on after this.
constexpr guint kCallerPatienceMs = 2000;
// The holder listens right after it has taken the lock: one that listens nowhere this long after
// a later start began never will.
constexpr auto kNobodyListens = std::chrono::seconds(2);

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

struct SingleInstance::Place {
  std::string shown;  // the path, or "@" and the abstract name
  sockaddr_un addr{};
  socklen_t len = 0;
  bool abstract = false;
};

namespace {

using Place = SingleInstance::Place;

// A path too long for a socket address gives no place.
std::optional<Place> path_place(const std::string& path) {
  Place p;
  if (path.empty() || path.size() >= sizeof p.addr.sun_path) return std::nullopt;
  p.shown = path;
  p.addr.sun_family = AF_UNIX;
  std::memcpy(p.addr.sun_path, path.data(), path.size());
  p.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return p;
}

// An address in the abstract namespace: it needs no folder and goes with the process, but any
// local user may take the name first, so both ends check who is on the other side.
std::optional<Place> abstract_place(const std::string& name) {
  Place p;
  if (name.empty() || name.size() + 1 > sizeof p.addr.sun_path) return std::nullopt;
  p.shown = "@" + name;
  p.abstract = true;
  p.addr.sun_family = AF_UNIX;
  std::memcpy(p.addr.sun_path + 1, name.data(), name.size());
  p.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return p;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
}

enum class Asked {
  nobody,    // nothing of this user's listens there
  answered,  // the holder has come to the front
  silent,    // one of this user's processes took the call but did not say it had
};

// Asks the holder listening at `place` to come to the front, waiting at most `wait`.
Asked ask_running(const Place& place, std::chrono::milliseconds wait) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Asked::nobody;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&place.addr), place.len) != 0 ||
      !same_user(fd)) {
    close(fd);
    return Asked::nobody;
  }
  const auto ms = std::max<long long>(1, wait.count());
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  bool ok = send(fd, kActivate.data(), kActivate.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(kActivate.size());
  std::string reply;
  while (ok && reply.size() < kDone.size()) {
    char buf[16];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return ok && reply == kDone ? Asked::answered : Asked::silent;
}

// Whether something listens at the place: a socket file of a live process is not taken over.
bool in_use(const Place& place) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool used = connect(fd, reinterpret_cast<const sockaddr*>(&place.addr), place.len) == 0 ||
              errno == EAGAIN || errno == EINPROGRESS;
  close(fd);
  return used;
}

// Takes the lock of the open data folder; a file system that locks no folders gets a lock file
// in it. 0, or the errno of the refusal (EWOULDBLOCK: another process holds it).
int lock_folder(int& fd, const std::string& folder) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    const int refused = errno;
    if (refused == EWOULDBLOCK) return EWOULDBLOCK;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return refused;
    int file = open((folder + "/instance.lock").c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) return errno;
    close(fd);
    fd = file;
  }
}

// One later start on the line.
struct Caller {
  int fd;
  std::shared_ptr<std::function<void()>> on_activate;  // emptied when the instance gives up
  std::string said;
  guint io = 0, timer = 0;

  void finish() {
    if (io) g_source_remove(io);
    if (timer) g_source_remove(timer);
    close(fd);
    delete this;
  }

  static gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* c = static_cast<Caller*>(data);
    char buf[64];
    ssize_t n = read(c->fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n > 0) {
      c->said.append(buf, static_cast<std::size_t>(n));
      if (c->said.size() < kActivate.size() && kActivate.starts_with(c->said)) return G_SOURCE_CONTINUE;
    }
    if (c->said == kActivate && *c->on_activate) {
      (*c->on_activate)();
      (void)!send(c->fd, kDone.data(), kDone.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    c->io = 0;  // this source ends with the return below
    c->finish();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_silence(gpointer data) {
    auto* c = static_cast<Caller*>(data);
    c->timer = 0;
    c->finish();
    return G_SOURCE_REMOVE;
  }
};

gboolean on_incoming(gint listen_fd, GIOCondition, gpointer data) {
  auto& on_activate = *static_cast<std::shared_ptr<std::function<void()>>*>(data);
  for (;;) {
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    // Only this user's own processes may ask.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
      close(fd);
      continue;
    }
    auto* c = new Caller{fd, on_activate, {}};
    c->io = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                          &Caller::on_readable, c);
    c->timer = g_timeout_add(kCallerPatienceMs, &Caller::on_silence, c);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<SingleInstance::Claim> SingleInstance::claim(const std::string& data_folder,
                                                   const std::string& run_folder,
                                                   const std::string& name,
                                                   std::function<void()> on_activate,
                                                   std::chrono::milliseconds patience) {
  // The folder itself is locked: that needs no room on a full disk and no file of its own.
  if (g_mkdir_with_parents(data_folder.c_str(), 0700) != 0) {
    note_ = reason(data_folder, errno);
    return Claim::unguarded;
  }
  int fd = open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || fstat(fd, &st) != 0) {
    note_ = reason(data_folder, errno);
    if (fd >= 0) close(fd);
    return Claim::unguarded;
  }
  char key[48];
  std::snprintf(key, sizeof key, "instance-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::vector<Place> places;
  if (auto p = path_place(run_folder + "/" + key)) places.push_back(*p);
  if (auto p = abstract_place(name + "/" + key)) places.push_back(*p);

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + patience;
  bool taken = false;  // a process of this user took a call, though it did not answer yet
  for (;;) {
    const int refused = lock_folder(fd, data_folder);
    if (refused == 0) {
      lock_fd_ = fd;
      on_activate_ = std::make_shared<std::function<void()>>(std::move(on_activate));
      // The runtime folder first; where it cannot take the address, the abstract namespace.
      std::string why;
      auto add = [&](const std::string& w) { why += (why.empty() ? "" : "; ") + w; };
      if (places.empty() || places.front().abstract)
        add(run_folder + "/" + key + ": too long for a socket address");
      for (const auto& place : places) {
        std::string failure;
        if (!place.abstract && g_mkdir_with_parents(run_folder.c_str(), 0700) != 0)
          failure = reason(run_folder, errno);
        else if (listen_at(place, failure))
          return Claim::first;
        add(failure);
      }
      note_ = why;
      return Claim::unreachable;
    }
    if (refused != EWOULDBLOCK) {
      note_ = reason(data_folder, refused);
      close(fd);
      return Claim::unguarded;
    }
    // Another process holds the folder; it may still be starting and not listen yet.
    for (const auto& place : places) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      switch (ask_running(place, left)) {
        case Asked::answered:
          close(fd);
          return Claim::handed_over;
        case Asked::silent:
          taken = true;
          break;
        case Asked::nobody:
          break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!taken && now - start >= kNobodyListens) {
      close(fd);
      return Error{"another window uses the data folder " + data_folder +
                   " and cannot be brought to the front"};
    }
    if (now >= deadline) {
      close(fd);
      return Error{"another window uses the data folder " + data_folder + " and does not answer"};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool SingleInstance::listen_at(const Place& place, std::string& failure) {
  if (!place.abstract) {
    // Left behind by a holder that ended without tidying up; one that still listens is kept.
    if (in_use(place)) {
      failure = place.shown + ": in use by another process";
      return false;
    }
    struct stat st{};
    if (lstat(place.shown.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(place.shown.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&place.addr), place.len) != 0 ||
      (!place.abstract && chmod(place.shown.c_str(), 0600) != 0) || listen(fd, 8) != 0) {
    failure = reason(place.shown, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  listen_fd_ = fd;
  address_ = place.shown;
  watch_ = g_unix_fd_add(fd, G_IO_IN, &on_incoming, &on_activate_);
  return true;
}

void SingleInstance::release() {
  if (on_activate_) *on_activate_ = nullptr;
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  if (listen_fd_ >= 0) {
    if (!address_.starts_with("@")) unlink(address_.c_str());
    close(listen_fd_);
    listen_fd_ = -1;
  }
  address_.clear();
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
}

void bring_to_front(GtkWindow* window) {
  guint32 when = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Window managers raise on the present time, not on the time of this window's last input.
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  if (w && GDK_IS_X11_WINDOW(w)) when = gdk_x11_get_server_time(w);
#endif
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, when);
}

}  // namespace shell
