#include <gtest/gtest.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "shell/gtk/single_instance.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Claim = shell::SingleInstance::Claim;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vz-instance-" + std::to_string(getpid()));
    fs::remove_all(root_);
    dir_ = (root_ / "run" / "de.example.app").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the main loop (where the first instance answers) until the call on another thread ends.
  template <class F>
  static auto while_looping(F f) {
    auto later = std::async(std::launch::async, f);
    while (later.wait_for(0ms) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    return later.get();
  }
  static shell::Result<Claim> later_start(const std::string& dir, std::chrono::milliseconds patience = 5s) {
    shell::SingleInstance later;
    return later.claim(dir, [] { ADD_FAILURE() << "a later start is never asked"; }, patience);
  }
  // Sends bytes on the instance address as any process of this user could; the answer.
  std::string call(const std::string& bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = dir_ + "/instance";
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string answer;
    auto end = std::chrono::steady_clock::now() + 5s;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    for (;;) {
      g_main_context_iteration(nullptr, FALSE);
      char buf[16];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN) || std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(1ms);
    }
    close(fd);
    return answer;
  }

  fs::path root_;
  std::string dir_;
};

TEST_F(SingleInstance, LaterStartsHandOverAndTheFirstIsAskedOnceEach) {
  int asked = 0;
  shell::SingleInstance first;
  auto claim = first.claim(dir_, [&] { ++asked; }, 1s);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_EQ(claim.value(), Claim::first);
  EXPECT_EQ(fs::status(dir_).permissions() & fs::perms::all, fs::perms::owner_all);
  for (int i = 1; i <= 3; ++i) {
    auto later = while_looping([&] {
      shell::SingleInstance other;
      return other.claim(dir_, [] {}, 5s);
    });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later.value(), Claim::handed_over);
    EXPECT_EQ(asked, i);
  }
}

TEST_F(SingleInstance, CallersThatDoNotAskProperlyAreHungUpOn) {
  int asked = 0;
  shell::SingleInstance first;
  ASSERT_EQ(first.claim(dir_, [&] { ++asked; }, 1s).value(), Claim::first);
  const std::string cases[] = {"", "activ", "activate", "ACTIVATE\n", "activate\nactivate\n",
                               "x activate\n", std::string(4096, 'a'), std::string("activate\0\n", 10)};
  for (const auto& bytes : cases) {
    EXPECT_EQ(call(bytes), "") << bytes;
    EXPECT_EQ(asked, 0) << bytes;
  }
  EXPECT_EQ(call("activate\n"), "ok\n");
  EXPECT_EQ(asked, 1);
}

TEST_F(SingleInstance, ReleasedOrKilledTheNextStartIsTheFirst) {
  {
    shell::SingleInstance first;
    ASSERT_EQ(first.claim(dir_, [] {}, 1s).value(), Claim::first);
    first.release();
    EXPECT_FALSE(fs::exists(dir_ + "/instance")) << "the address goes with the instance";
    EXPECT_EQ(later_start(dir_).value(), Claim::first);
  }
  // A killed instance leaves its address behind; its lock went with it.
  fs::remove(dir_ + "/instance");
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  (dir_ + "/instance").copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_TRUE(fs::is_socket(dir_ + "/instance"));
  int asked = 0;
  shell::SingleInstance next;
  ASSERT_EQ(next.claim(dir_, [&] { ++asked; }, 1s).value(), Claim::first);
  EXPECT_EQ(call("activate\n"), "ok\n");
  EXPECT_EQ(asked, 1);
}

TEST_F(SingleInstance, AHolderThatNeverAnswersIsAnErrorAfterThePatience) {
  fs::create_directories(dir_);
  int held = open((dir_ + "/instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const auto t0 = std::chrono::steady_clock::now();
  auto r = later_start(dir_, 300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "another instance holds " + dir_ + "/instance.lock and does not answer");
  close(held);
  EXPECT_EQ(later_start(dir_).value(), Claim::first) << "once the holder is gone";
}

TEST_F(SingleInstance, WithoutAUsableFolderTheRunIsUnguarded) {
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "in the way";
  struct Case {
    std::string dir;
    std::string note_starts;
  };
  const Case cases[] = {
      {(root_ / "file" / "app").string(), (root_ / "file" / "app").string() + ": "},
      // longer than a socket address can be
      {(root_ / std::string(120, 'd')).string(), (root_ / std::string(120, 'd')).string() + "/instance: "},
  };
  for (const auto& c : cases) {
    shell::SingleInstance s;
    auto r = s.claim(c.dir, [] {}, 1s);
    ASSERT_TRUE(r) << c.dir;
    EXPECT_EQ(r.value(), Claim::unguarded) << c.dir;
    EXPECT_EQ(s.note().rfind(c.note_starts, 0), 0u) << s.note();
    EXPECT_GT(s.note().size(), c.note_starts.size()) << "with its reason";
  }
  // An unguarded run holds no lock: the next start is not kept waiting for it.
  EXPECT_EQ(later_start((root_ / std::string(120, 'd')).string()).value(), Claim::unguarded);
}

}  // namespace
