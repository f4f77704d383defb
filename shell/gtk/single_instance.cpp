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
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

namespace shell {
namespace {

// A later start says this much and waits for the answer; anything else is hung up on.
constexpr std::string_view kActivate = "activate\n";
constexpr std::string_view kDone = "ok\n";
// A caller that says nothing is hung up on after this.
constexpr guint kCallerPatienceMs = 2000;

std::string reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

bool to_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Asks the instance listening at `path` to come to the front; true once it has said so.
bool ask_running(const std::string& path, std::chrono::milliseconds wait) {
  sockaddr_un addr;
  if (!to_address(path, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto ms = std::max<long long>(1, wait.count());
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            send(fd, kActivate.data(), kActivate.size(), MSG_NOSIGNAL) ==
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
  return ok && reply == kDone;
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

Result<SingleInstance::Claim> SingleInstance::claim(const std::string& folder,
                                                   std::function<void()> on_activate,
                                                   std::chrono::milliseconds patience) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    note_ = reason(folder, errno);
    return Claim::unguarded;
  }
  const std::string lock_path = folder + "/instance.lock";
  const std::string socket_path = folder + "/instance";
  int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    note_ = reason(lock_path, errno);
    return Claim::unguarded;
  }
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock_fd_ = fd;
      on_activate_ = std::make_shared<std::function<void()>>(std::move(on_activate));
      if (listen_at(socket_path)) return Claim::first;
      close(lock_fd_);  // a lock nobody can reach would only keep later starts waiting
      lock_fd_ = -1;
      return Claim::unguarded;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      note_ = reason(lock_path, errno);
      close(fd);
      return Claim::unguarded;
    }
    // Another instance holds the lock; it may still be starting and not listen yet.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      close(fd);
      return Error{"another instance holds " + lock_path + " and does not answer"};
    }
    if (ask_running(socket_path, left)) {
      close(fd);
      return Claim::handed_over;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool SingleInstance::listen_at(const std::string& path) {
  sockaddr_un addr;
  if (!to_address(path, addr)) {
    note_ = path + ": too long for a socket address";
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    note_ = reason(path, errno);
    return false;
  }
  // Left behind by an instance that ended without tidying up; the lock says it is gone.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
    note_ = reason(path, errno);
    close(fd);
    return false;
  }
  listen_fd_ = fd;
  socket_path_ = path;
  watch_ = g_unix_fd_add(fd, G_IO_IN, &on_incoming, &on_activate_);
  return true;
}

void SingleInstance::release() {
  if (on_activate_) *on_activate_ = nullptr;
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  if (listen_fd_ >= 0) {
    unlink(socket_path_.c_str());
    close(listen_fd_);
    listen_fd_ = -1;
  }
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
