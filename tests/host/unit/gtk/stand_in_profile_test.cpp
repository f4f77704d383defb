#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "shell/gtk/stand_in_profile.hpp"
#include "tests/host/unit/fixture.hpp"

namespace {

namespace fs = std::filesystem;

class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the process id so concurrent test processes each get their own.
    // remove_all first clears anything left by an earlier run that had the same id.
    root_ = fs::temp_directory_path() / ("vz-stand-in-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // Parents are created here, so a test can name a file at any depth. Binary mode keeps the
    // bytes exact for the later comparisons.
    std::ofstream(p, std::ios::binary) << text;
  }
  // Every file under a folder with its bytes, by its path inside the folder.
  static std::map<std::string, std::string> files(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // The copy into a std::map lets two folders be compared with one EXPECT_EQ, key by key, with a
    // readable diff on failure.
    for (auto& [key, bytes] : fixture::files_under(dir)) out[key] = bytes;
    return out;
  }

  fs::path root_;
};

TEST_F(StandIn, CopiesThePagesStorageAndNothingElseLeavingTheFolderAlone) {
  const fs::path data = root_ / "data";
  const fs::path ls = data / "localstorage";
  write(ls / "app_localhost_0.localstorage", "database");
  write(ls / "app_localhost_0.localstorage-wal", "journal");
  write(ls / "app_localhost_0.localstorage-shm", "index");     // rebuilt by the engine
  write(ls / "nested" / "deeper.localstorage", "in a folder");  // not the engine's layout
  // A link named like a storage file but pointing outside the folder. The expected map below
  // leaves it out, and the end of the test checks the link itself was not replaced.
  fs::create_symlink("/etc/passwd", ls / "linked.localstorage");
  write(data / "notification-permissions", "app://localhost\n");
  write(data / "storage" / "salt", "salt");
  const auto before = files(data);

  auto made = shell::make_stand_in(data.string(), {(root_ / "run" / "stand-in.").string()});
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, (root_ / "run" / ("stand-in." + std::to_string(getpid()))).string());
  // Only the database and its -wal journal are copied. The -shm file, the nested folder, the link,
  // notification-permissions and storage/salt are all left out. Keys are paths inside the folder,
  // starting with "/".
  EXPECT_EQ(files(*made), (std::map<std::string, std::string>{
                              {"/localstorage/app_localhost_0.localstorage", "database"},
                              {"/localstorage/app_localhost_0.localstorage-wal", "journal"}}));
  // Masking with perms::all drops the special bits, so only the owner's read, write and execute
  // may remain.
  EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(files(data), before) << "the data folder is untouched";
  EXPECT_TRUE(fs::is_symlink(ls / "linked.localstorage"));

  // Written into during the run, removed at its end; the data folder still as it was.
  write(fs::path(*made) / "localstorage" / "app_localhost_0.localstorage", "changed");
  shell::remove_stand_in(*made);
  EXPECT_FALSE(fs::exists(*made));
  EXPECT_EQ(files(data), before);
}

TEST_F(StandIn, NothingStoredYetGivesAnEmptyStandIn) {
  for (const fs::path& data : {root_ / "missing", root_ / "empty"}) {
    if (data.filename() == "empty") fs::create_directories(data);
    auto made = shell::make_stand_in(data.string(), {(root_ / "run" / "s.").string()});
    ASSERT_TRUE(made) << data;
    EXPECT_TRUE(fs::is_directory(fs::path(*made) / "localstorage")) << data;
    EXPECT_TRUE(files(*made).empty()) << data;
    EXPECT_FALSE(fs::exists(data / "localstorage")) << data;
  }
}

TEST_F(StandIn, TheNextPlaceIsTriedAndNoPlaceGivesNothing) {
  const fs::path data = root_ / "data";
  write(data / "localstorage" / "a.localstorage", "x");
  write(root_ / "blocked", "a file where the folder's parent should be");
  const std::string blocked = (root_ / "blocked" / "stand-in.").string();
  const std::string open = (root_ / "open" / "stand-in.").string();

  auto second = shell::make_stand_in(data.string(), {blocked, open});
  ASSERT_TRUE(second);
  EXPECT_EQ(fs::path(*second).parent_path(), root_ / "open");
  // When the only prefix is blocked, or the list is empty, the result is empty.
  EXPECT_FALSE(shell::make_stand_in(data.string(), {blocked}));
  EXPECT_FALSE(shell::make_stand_in(data.string(), {}));
}

TEST_F(StandIn, StandInsOfEndedRunsAreRemovedAndOthersKept) {
  const fs::path run = root_ / "run";
  const std::string prefix = (run / "stand-in.").string();
  // A process id that no process has: above the kernel's highest.
  const std::string gone = "stand-in.4194305";
  const std::string parent = "stand-in." + std::to_string(getppid());
  for (const std::string& name : {gone, parent, std::string("stand-in.x1"), std::string("stand-in."),
                                 std::string("other.4194305")})
    write(run / name / "localstorage" / "a", "x");
  // A plain file with an ended process's id is removed too, not only folders.
  write(run / "stand-in.4194306", "a file, not a folder");

  // The second prefix's folder does not exist; the sweep must pass over it and still clear the
  // first.
  shell::remove_ended_stand_ins({prefix, (root_ / "nowhere" / "s.").string()});
  EXPECT_FALSE(fs::exists(run / gone));
  EXPECT_FALSE(fs::exists(run / "stand-in.4194306"));
  for (const char* kept : {"stand-in.x1", "stand-in.", "other.4194305"})
    EXPECT_TRUE(fs::exists(run / kept)) << kept;
  EXPECT_TRUE(fs::exists(run / parent)) << "a running process's stand-in stays";
}

TEST_F(StandIn, AnOversizedFileIsLeftOut) {
  const fs::path ls = root_ / "data" / "localstorage";
  write(ls / "small.localstorage", "x");
  fs::create_directories(ls);
  std::ofstream(ls / "huge.localstorage").close();
  // The size is 64 << 20 plus one, that is 67,108,865 bytes, one byte over 64 MiB. Resizing an
  // empty file leaves it sparse, so the test uses almost no disk.
  fs::resize_file(ls / "huge.localstorage", (std::uintmax_t{64} << 20) + 1);  // sparse
  auto made = shell::make_stand_in((root_ / "data").string(), {(root_ / "run" / "s.").string()});
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::exists(fs::path(*made) / "localstorage" / "small.localstorage"));
  EXPECT_FALSE(fs::exists(fs::path(*made) / "localstorage" / "huge.localstorage"));
}

}  // namespace
