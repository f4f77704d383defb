/*
 * Exercises data_folder_problem, which creates a missing folder and returns a reason when a path
 * cannot be used. It also checks the wording of data_folder_warning. too_full and folder_room
 * judge the free bytes and file entries that a folder's file system reports. A temporary root,
 * named after gtest's random seed, holds a plain file that blocks both a folder and a parent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/data_folder.hpp"

namespace {

namespace fs = std::filesystem;

// A usable folder must end up as a directory with no .write-test file left behind. An unusable one
// must come with a non-empty reason.
TEST(DataFolder, CreatedWhenMissingAndRefusedWithItsReasonWhenUnusable) {
  fs::path root = fs::temp_directory_path() /
                  ("vz-data-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "file") << "in the way";
  struct Case {
    fs::path folder;
    bool usable;
  };
  const Case cases[] = {
      {root / "fresh" / "de.example.app", true},
      {root, true},
      {root / "file", false},           // a file where the folder should be
      {root / "file" / "app", false},   // a file where a parent should be
  };
  for (const auto& c : cases) {
    auto problem = shell::data_folder_problem(c.folder.string());
    EXPECT_EQ(!problem, c.usable) << c.folder << ": " << problem.value_or("");
    if (problem) {
      EXPECT_FALSE(problem->empty()) << c.folder;
    }
    if (c.usable) {
      EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
      EXPECT_FALSE(fs::exists(c.folder / ".write-test")) << "the test file is removed";
    }
  }
  EXPECT_EQ(shell::data_folder_warning("/x/y", "Not a directory"),
            "the data folder /x/y cannot be used (Not a directory): what it holds is left as it "
            "is, and settings changed now are lost when the application ends");
  fs::remove_all(root);
}

TEST(DataFolder, TooFullUnderAMebibyteOrWithoutAFileEntryLeft) {
  // 1 << 20 is 1048576 bytes.
  constexpr std::uintmax_t MiB = std::uintmax_t{1} << 20;
  struct Case {
    const char* what;
    shell::FolderRoom room;
    bool full;
  };
  // Full means fewer than MiB bytes free or no file entry free. MiB - 1 = 1048575 is full, but
  // exactly MiB is not. A zero total in either pair means the file system tells nothing, and that
  // is never judged full.
  const Case cases[] = {
      {"plenty", {100 * MiB, 50 * MiB, 1000, 500}, false},
      {"exactly a mebibyte", {100 * MiB, MiB, 1000, 500}, false},
      {"a byte less", {100 * MiB, MiB - 1, 1000, 500}, true},
      {"no byte", {100 * MiB, 0, 1000, 500}, true},
      {"no file entry", {100 * MiB, 50 * MiB, 1000, 0}, true},
      {"one file entry", {100 * MiB, 50 * MiB, 1000, 1}, false},
      // File systems that tell nothing of their size or their entries.
      {"no size told", {0, 0, 1000, 500}, false},
      {"no entries told", {100 * MiB, 50 * MiB, 0, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::too_full(c.room), c.full) << c.what;
  // A missing folder yields an empty optional rather than a room of zeros.
  EXPECT_FALSE(shell::folder_room("/nonexistent/vz-folder")) << "nothing told of a missing folder";
  auto here = shell::folder_room(fs::temp_directory_path().string());
  ASSERT_TRUE(here);
  EXPECT_GE(here->capacity, here->available);
}

}  // namespace
