/*
 * Checks which page addresses may raise notifications and how NotificationGrants keeps granted
 * origins in a file. is_own_page is run over a table of addresses. The grant tests each start from
 * a temporary folder that SetUp clears and TearDown removes. Some write or damage the grants file
 * by hand first, then build NotificationGrants from it and compare origins() and the result of
 * grant(). Constructing an instance reads the file, grant() adds an origin and stores it, and a
 * later instance reads back what an earlier one wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/plugins/notifications.hpp"
#include "tests/host/unit/fixture.hpp"

namespace {

// A page counts as the shell's own only when its scheme is app and its host is localhost, with no
// port. Letter case in scheme and host, user info, path, query and fragment make no difference,
// and pages with no origin of their own are refused.
TEST(Notifications, OnlyTheShellsOwnPagesMayNotify) {
  struct Case {
    const char* uri;
    bool own;
  };
  const Case cases[] = {
      {"app://localhost/velmor-zirir/index.html", true},
      {"app://localhost/index.html?demo#x", true},
      {"app://localhost", true},
      {"APP://localhost/x", true},
      {"app://user@localhost/x", true},
      // Another host, port or scheme is another origin.
      {"app://localhost:1/x", false},
      {"app://localhost.evil/x", false},
      {"app://other/x", false},
      // Not a special scheme: the host keeps its case, and compares without regard to it.
      {"app://LOCALHOST/x", true},
      {"app://LocalHost/velmor-zirir/index.html", true},
      {"http://localhost/x", false},
      {"https://localhost/x", false},
      {"http://localhost:8080/", false},
      {"https://example.com/", false},
      {"asset://localhost/a.png", false},
      // Pages without an origin of their own.
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"blob:app://localhost/7d3f", false},
      {"file:///tmp/x.html", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_own_page(c.uri), c.own) << c.uri;
}

class NotificationGrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the run's random seed and the test's name, so different tests and runs
    // never share a grants file; remove_all clears whatever an earlier crashed run left behind.
    dir_ = std::filesystem::temp_directory_path() /
           ("vz-grants-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The grants file sits one folder below dir_, and SetUp leaves dir_ absent, so storing a grant
  // has to create that folder.
  std::string file() const { return (dir_ / "sub" / "notification-permissions").string(); }
  std::filesystem::path dir_;
};

// Two pages of the same origin give one entry. The inner scope destroys the first instance before
// its file is read back, and the file then holds the origin once, followed by a newline.
TEST_F(NotificationGrantsTest, AGrantIsRememberedOnceAndReadBackInTheNextRun) {
  {
    shell::NotificationGrants g(file());
    EXPECT_TRUE(g.origins().empty());
    EXPECT_TRUE(g.grant("app://localhost/velmor-zirir/index.html"));
    EXPECT_TRUE(g.grant("app://localhost/index.html"));
    EXPECT_EQ(g.origins(), std::vector<std::string>{"app://localhost"});
  }
  EXPECT_EQ(fixture::read(file()), "app://localhost\n");
  shell::NotificationGrants next(file());
  EXPECT_EQ(next.origins(), std::vector<std::string>{"app://localhost"});
}

TEST_F(NotificationGrantsTest, OtherOriginsAreNeitherGrantedNorTakenFromTheFile) {
  std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
  std::ofstream(file()) << "https://example.com\nhttp://localhost:8080\n\ngarbage\napp://localhost\n"
                        << "app://localhost\n";
  shell::NotificationGrants g(file());
  EXPECT_EQ(g.origins(), std::vector<std::string>{"app://localhost"});
  EXPECT_FALSE(g.grant("https://example.com/"));
  EXPECT_FALSE(g.grant("about:blank"));
  EXPECT_EQ(g.origins(), std::vector<std::string>{"app://localhost"});
}

TEST_F(NotificationGrantsTest, DamagedLinesAreSkipped) {
  std::filesystem::create_directories(std::filesystem::path(file()).parent_path());
  std::ofstream(file(), std::ios::binary)
      << "foo:/.//x\ndata:/.//x\napp:/.//localhost\n" << std::string("app://local\0host\n", 17)
      << "\xFF\xFE\r\n" << std::string(1 << 20, '/') << "\napp://%zz\n";
  shell::NotificationGrants damaged(file());
  EXPECT_TRUE(damaged.origins().empty());
  // Appending one good line after all the damage shows that bad lines are skipped one by one and
  // do not stop later lines from loading.
  std::ofstream(file(), std::ios::app) << "app://localhost\n";
  shell::NotificationGrants repaired(file());
  EXPECT_EQ(repaired.origins(), std::vector<std::string>{"app://localhost"});
}

TEST_F(NotificationGrantsTest, AGrantThatCannotBeStoredStillHoldsForTheRun) {
  // The file's folder is a file: nothing can be written below it.
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "sub") << "in the way";
  shell::NotificationGrants g(file());
  // grant() reports false because storing failed, yet origins() still lists the origin for the
  // rest of this instance's life.
  EXPECT_FALSE(g.grant("app://localhost/index.html"));
  EXPECT_EQ(g.origins(), std::vector<std::string>{"app://localhost"});
}

}  // namespace
