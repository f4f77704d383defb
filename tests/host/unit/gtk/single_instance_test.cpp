/*
 * Tests shell::SingleInstance, which lets one process hold a data folder while later starts hand
 * over to it through a Unix socket. claim locks the folder and listens at an address named from
 * the folder's device and inode. That address is in the runtime folder or, when that cannot take
 * it, in the abstract namespace under the given name. A later start sends "activate\n", gets
 * "ok\n", and the first instance's callback runs once per request. The first instance answers on
 * the GLib main loop, so later starts run on another thread while the test turns the default main
 * context.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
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
  // Paths sit under a root named by process id, so parallel runs do not clash, and SetUp clears
  // what an earlier run left.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vz-instance-" + std::to_string(getpid()));
    fs::remove_all(root_);
    data_ = (root_ / "data" / "de.example.app").string();
    run_ = (root_ / "run" / "de.example.app").string();
    name_ = "de.example.app.test-" + std::to_string(getpid());
  }
  void TearDown() override {
    for (int fd : held_) close(fd);
    fs::remove_all(root_);
  }

  // The name the data folder's holder listens under, in the runtime folder or the abstract
  // namespace.
  std::string key() const {
    // The key is built from the folder's device and inode in hex. It can only be computed once the
    // folder exists, and any path to the same folder, such as a symlink, gives the same key.
    struct stat st{};
    EXPECT_EQ(stat(data_.c_str(), &st), 0);
    // "instance-" is 9 characters, plus up to 16 hex digits, a dash, 16 more and a terminator,
    // which makes 43, within 48.
    char k[48];
    std::snprintf(k, sizeof k, "instance-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return k;
  }

  // Runs the main loop (where the first instance answers) until the call on another thread ends.
  template <class F>
  static auto while_looping(F f) {
    // launch::async runs f on its own thread. The loop polls with a zero wait and turns the main
    // context once per round, sleeping 1 ms so it does not spin.
    auto later = std::async(std::launch::async, f);
    while (later.wait_for(0ms) != std::future_status::ready) {
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    return later.get();
  }
  shell::Result<Claim> later_start(std::chrono::milliseconds patience = 5s, std::string data = {}) {
    shell::SingleInstance later;
    // The callback fails the test if it runs, because a start that hands over must never be asked
    // to activate itself.
    return later.claim(data.empty() ? data_ : data, run_, name_,
                       [] { ADD_FAILURE() << "a later start is never asked"; }, patience);
  }
  static sockaddr_un address_of(const std::string& where, socklen_t& len) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A leading @ marks an abstract address. The @ is overwritten by a zero byte, and the length
    // covers only the name's bytes, because the length alone bounds an abstract name. A path
    // address passes the whole structure, ending at the zero-filled tail.
    if (where.starts_with("@")) {
      where.copy(addr.sun_path, sizeof addr.sun_path - 1);
      addr.sun_path[0] = '\0';
      len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + where.size());
    } else {
      where.copy(addr.sun_path, sizeof addr.sun_path - 1);
      len = sizeof addr;
    }
    return addr;
  }
  // A socket of this user's at `where` that takes calls and never answers; closed at the end.
  int squat(const std::string& where) {
    socklen_t len;
    sockaddr_un addr = address_of(where, len);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0) << where;
    // A backlog lets connects succeed though nothing ever accepts, which models a holder that
    // takes calls and stays silent. held_ keeps the descriptor so TearDown closes it.
    EXPECT_EQ(listen(fd, 8), 0);
    held_.push_back(fd);
    return fd;
  }
  // Sends bytes to the instance at `where` as any process of this user could; the answer.
  std::string call(const std::string& where, const std::string& bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    socklen_t len;
    sockaddr_un addr = address_of(where, len);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), len), 0) << where;
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Shutting the write side ends the request, so the instance sees end of input right after the
    // bytes.
    shutdown(fd, SHUT_WR);
    std::string answer;
    auto end = std::chrono::steady_clock::now() + 5s;
    // Non-blocking receives let this thread keep turning the main loop, where the instance
    // answers. Reading stops on end of stream, on an error other than EAGAIN, or after 5 seconds.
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
  std::string data_, run_, name_;
  std::vector<int> held_;
};

// Three later starts, two by the same path and one through a symlink, each hand over and raise
// asked by one. A claim on another folder is first with its own address, and a direct call to the
// first instance makes the fourth ask.
TEST_F(SingleInstance, LaterStartsHandOverAndTheFirstIsAskedOnceEach) {
  int asked = 0;
  shell::SingleInstance first;
  auto claim = first.claim(data_, run_, name_, [&] { ++asked; }, 1s);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_EQ(claim.value(), Claim::first);
  EXPECT_EQ(first.address(), run_ + "/" + key());
  // Masking with perms::all drops special bits, so only the nine permission bits are compared with
  // owner-only access.
  EXPECT_EQ(fs::status(run_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);
  // The same folder by another path is the same folder.
  fs::create_directory_symlink(data_, root_ / "link");
  const std::string paths[] = {data_, data_, (root_ / "link").string()};
  for (int i = 1; i <= 3; ++i) {
    auto later = while_looping([&] {
      shell::SingleInstance other;
      return other.claim(paths[i - 1], run_, name_, [] {}, 5s);
    });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later.value(), Claim::handed_over) << paths[i - 1];
    EXPECT_EQ(asked, i);
  }
  // Another data folder is another instance, with an address of its own.
  shell::SingleInstance other;
  EXPECT_EQ(other.claim((root_ / "other").string(), run_, name_, [] {}, 1s).value(), Claim::first);
  EXPECT_NE(other.address(), first.address());
  EXPECT_EQ(call(first.address(), "activate\n"), "ok\n");
  EXPECT_EQ(asked, 4);
}

TEST_F(SingleInstance, WhereTheRuntimeFolderCannotTakeTheAddressTheAbstractNamespaceDoes) {
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "in the way";
  struct Case {
    const char* what;
    std::string run;
    std::function<void(const std::string& key)> prepare;
  };
  // In each case the runtime folder cannot hold the socket: it is a file, lies under a file, is
  // longer than a socket address allows, or has a folder already at the address. The address falls
  // back to @name/key, and later starts still hand over.
  const Case cases[] = {
      {"a file", (root_ / "file").string(), nullptr},
      {"a file's child", (root_ / "file" / "app").string(), nullptr},
      {"too long for a socket address", (root_ / std::string(100, 'd')).string(), nullptr},
      {"a folder where the address goes", (root_ / "run2").string(),
       [&](const std::string& k) { fs::create_directories(root_ / "run2" / k); }},
  };
  for (const auto& c : cases) {
    run_ = c.run;
    // prepare needs the key, and the key needs the data folder to exist, so the folder is made
    // first.
    fs::create_directories(data_);
    if (c.prepare) c.prepare(key());
    int asked = 0;
    shell::SingleInstance first;
    auto claim = first.claim(data_, run_, name_, [&] { ++asked; }, 1s);
    ASSERT_TRUE(claim) << c.what;
    EXPECT_EQ(claim.value(), Claim::first) << c.what << ": " << first.note();
    EXPECT_EQ(first.address(), "@" + name_ + "/" + key()) << c.what;
    auto later = while_looping([&] { return later_start(); });
    ASSERT_TRUE(later) << c.what << ": " << later.error();
    EXPECT_EQ(later.value(), Claim::handed_over) << c.what;
    EXPECT_EQ(asked, 1) << c.what;
  }
}

TEST_F(SingleInstance, CallersThatDoNotAskProperlyAreHungUpOn) {
  int asked = 0;
  shell::SingleInstance first;
  ASSERT_EQ(first.claim(data_, run_, name_, [&] { ++asked; }, 1s).value(), Claim::first);
  const std::string cases[] = {"", "activ", "activate", "ACTIVATE\n", "activate\nactivate\n",
                               "x activate\n", std::string(4096, 'a'), std::string("activate\0\n", 10)};
  for (const auto& bytes : cases) {
    EXPECT_EQ(call(first.address(), bytes), "") << bytes;
    EXPECT_EQ(asked, 0) << bytes;
  }
  EXPECT_EQ(call(first.address(), "activate\n"), "ok\n");
  EXPECT_EQ(asked, 1);
}

// After release the socket file is gone and the next claim is first. A killed holder is modelled
// by binding a socket at the old address and closing it, which leaves the file without a listener
// or a lock. The next claim must reuse that address and answer on it.
TEST_F(SingleInstance, ReleasedOrKilledTheNextStartIsTheFirst) {
  std::string address;
  {
    shell::SingleInstance first;
    ASSERT_EQ(first.claim(data_, run_, name_, [] {}, 1s).value(), Claim::first);
    address = first.address();
    first.release();
    EXPECT_FALSE(fs::exists(address)) << "the address goes with the instance";
    EXPECT_EQ(later_start().value(), Claim::first);
  }
  // A killed instance leaves its address behind; its lock went with it.
  close(squat(address));
  // The squatter's descriptor is already closed, so clearing held_ stops TearDown from closing it
  // a second time.
  held_.clear();
  ASSERT_TRUE(fs::is_socket(address));
  int asked = 0;
  shell::SingleInstance next;
  ASSERT_EQ(next.claim(data_, run_, name_, [&] { ++asked; }, 1s).value(), Claim::first);
  EXPECT_EQ(next.address(), address);
  EXPECT_EQ(call(address, "activate\n"), "ok\n");
  EXPECT_EQ(asked, 1);
}

// A separate open of the folder locked with LOCK_EX makes it look held. With nobody listening, the
// start gives up after 2 to 10 seconds despite 60 s of patience. With a silent squatter it waits
// the full 3 s.
TEST_F(SingleInstance, AHolderThatCannotBeReachedOrDoesNotAnswerIsAnError) {
  fs::create_directories(data_);
  fs::create_directories(run_);
  // Held by another process (another open of the folder is another lock).
  int held = open(data_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  held_.push_back(held);
  // Listening nowhere: said after a short while, not after the whole patience.
  auto t0 = std::chrono::steady_clock::now();
  auto r = later_start(60s);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 10s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "another window uses the data folder " + data_ + " and cannot be brought to the front");
  // Taking the call and saying nothing: an error once the patience is over.
  squat(run_ + "/" + key());
  t0 = std::chrono::steady_clock::now();
  r = later_start(3s);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 3s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "another window uses the data folder " + data_ + " and does not answer");
  close(held);
  // held was pushed before the squatter's descriptor, so erasing the first entry removes exactly
  // it.
  held_.erase(held_.begin());
  shell::SingleInstance next;
  EXPECT_EQ(next.claim(data_, run_, name_, [] {}, 1s).value(), Claim::first) << "once the holder is gone";
  // The squatter still occupies the runtime address, so the new first instance listens in the
  // abstract namespace.
  EXPECT_EQ(next.address(), "@" + name_ + "/" + key()) << "the listening socket in the way is kept";
}

// The runtime path is a file and the abstract address is taken, so the first instance can listen
// nowhere. It still holds the lock and reports unreachable with both reasons in its note. A later
// start then fails rather than becoming a second first.
TEST_F(SingleInstance, AHolderThatCanListenNowhereStillGuardsTheFolder) {
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "in the way";
  run_ = (root_ / "file").string();
  fs::create_directories(data_);
  const int in_the_way = squat("@" + name_ + "/" + key());
  shell::SingleInstance first;
  auto claim = first.claim(data_, run_, name_, [] {}, 1s);
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim.value(), Claim::unreachable);
  EXPECT_EQ(first.address(), "");
  EXPECT_EQ(first.note(), run_ + ": Not a directory; @" + name_ + "/" + key() + ": Address already in use");
  close(in_the_way);
  held_.clear();
  auto later = later_start(60s);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "another window uses the data folder " + data_ + " and cannot be brought to the front");
}

TEST_F(SingleInstance, WithoutAUsableDataFolderTheRunIsUnguarded) {
  fs::create_directories(root_);
  std::ofstream(root_ / "file") << "in the way";
  // Neither path can be a folder, so no lock is taken. Each claim succeeds as unguarded, with a
  // note of the path, a colon and a reason.
  for (const auto& data : {root_ / "file", root_ / "file" / "app"}) {
    shell::SingleInstance s;
    auto r = s.claim(data.string(), run_, name_, [] {}, 1s);
    ASSERT_TRUE(r) << data;
    EXPECT_EQ(r.value(), Claim::unguarded) << data;
    // rfind starting at position 0 finds a match only at the start, so this checks that the note
    // begins with the path.
    EXPECT_EQ(s.note().rfind(data.string() + ": ", 0), 0u) << s.note();
    EXPECT_GT(s.note().size(), data.string().size() + 2) << "with its reason";
    // An unguarded run holds no lock: the next start is not kept waiting for it.
    EXPECT_EQ(later_start(1s, data.string()).value(), Claim::unguarded);
  }
}

}  // namespace
