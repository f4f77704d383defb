#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/data_folder.hpp"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
