/*
 * Table tests for the path family's text operations and for window queries answered from a
 * WindowFacts snapshot. Path cases go through one loop that dispatches on the operation name and
 * compares JSON, so a string, a boolean or null can be expected alike. Window queries use
 * FakeBackend's facts with a few fields changed. The test then checks which queries need costly
 * facts, and that unknown or wrongly cased command names get no answer.
 */
#include <gtest/gtest.h>

#include "fake_backend.hpp"
#include "shell/families/path_ops.hpp"
#include "shell/families/window_queries.hpp"

namespace {

namespace paths = shell::paths;

TEST(PathFamily, TextOperations) {
  struct Case {
    const char* op;
    std::vector<std::string> in;
    nlohmann::json out;
  };
  // normalize collapses repeated slashes, . and .., drops a trailing slash, and turns an empty
  // result into ".". join skips empty segments. resolve restarts at the last absolute segment,
  // otherwise building on the base /base, so {"a/b", ".."} gives /base/a. basename strips the
  // suffix only when something is left. extname gives the part after the last dot of the last
  // segment, or nothing for a dotfile, a trailing dot, or a dot only in a directory.
  const Case cases[] = {
      {"normalize", {"/a//b/./c/../d/"}, "/a/b/d"},
      {"normalize", {""}, "."},
      {"normalize", {"/"}, "/"},
      {"normalize", {"a/.."}, "."},
      {"normalize", {"../x"}, "../x"},
      {"join", {"/a", "b", "../c"}, "/a/c"},
      {"join", {"a", "", "b/"}, "a/b"},
      {"join", {}, "."},
      {"resolve", {"a", "/b", "c"}, "/b/c"},
      {"resolve", {"a/b", ".."}, "/base/a"},
      {"resolve", {}, "/base"},
      {"basename", {"/a/b/notes.txt"}, "notes.txt"},
      {"basename", {"/a/b/notes.txt", ".txt"}, "notes"},
      {"basename", {"/a/b/.txt", ".txt"}, ".txt"},
      {"basename", {"/a/b/"}, "b"},
      {"basename", {"/"}, ""},
      {"dirname", {"/a/b/c"}, "/a/b"},
      {"dirname", {"/a"}, "/"},
      {"dirname", {"a"}, "."},
      {"dirname", {"/"}, "/"},
      {"extname", {"/a/b.tar.gz"}, "gz"},
      {"extname", {"/a/.hidden"}, nullptr},
      {"extname", {"/a/b."}, nullptr},
      {"extname", {"/a.d/b"}, nullptr},
      {"is_absolute", {"/a"}, true},
      {"is_absolute", {"a/b"}, false},
      {"is_absolute", {""}, false},
  };
  for (const auto& c : cases) {
    std::string op = c.op;
    nlohmann::json got;
    if (op == "normalize") got = paths::normalize(c.in[0]);
    else if (op == "join") got = paths::join(c.in);
    else if (op == "resolve") got = paths::resolve(c.in, "/base");
    else if (op == "basename") got = paths::basename(c.in[0], c.in.size() > 1 ? c.in[1] : "");
    else if (op == "dirname") got = paths::dirname(c.in[0]);
    else if (op == "extname") got = paths::extname(c.in[0]) ? nlohmann::json(*paths::extname(c.in[0])) : nlohmann::json();
    else if (op == "is_absolute") got = paths::is_absolute(c.in[0]);
    EXPECT_EQ(got, c.out) << c.op << " " << nlohmann::json(c.in).dump();
  }
}

TEST(WindowFamily, QueriesAnswerFromTheWindowsFacts) {
  fixture::FakeBackend b;
  b.facts.dark_theme = true;
  b.facts.scale_factor = 2;
  b.facts.maximized = true;
  b.facts.webview_size = {1440, 900};
  struct Case {
    const char* command;
    nlohmann::json answer;
  };
  // The scale factor is expected as 2.0, and the monitor answer uses the keys workArea and
  // scaleFactor.
  const Case cases[] = {
      {"title", "Velmor Zirir"},
      {"theme", "dark"},
      {"scale_factor", 2.0},
      {"inner_size", {{"width", 1440}, {"height", 900}}},
      {"inner_position", {{"x", 10}, {"y", 40}}},
      {"webview_size", {{"width", 1440}, {"height", 900}}},
      {"is_maximized", true},
      {"is_minimized", false},
      {"is_visible", true},
      {"is_closable", true},
      {"current_monitor",
       {{"name", "Screen"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1600}, {"height", 1000}}},
        {"workArea", {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1600}, {"height", 970}}}}},
        {"scaleFactor", 1.0}}},
  };
  for (const auto& c : cases) {
    auto got = shell::answer_window_query(c.command, b.facts);
    ASSERT_TRUE(got) << c.command;
    EXPECT_EQ(*got, c.answer) << c.command;
  }
  // Only the queries that need them ask the display server for positions, pointer or monitor.
  auto costly = [](const char* c) {
    auto f = shell::costly_facts_for(c);
    return std::vector<bool>{f.placement, f.cursor, f.monitor};
  };
  EXPECT_EQ(costly("title"), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(costly("inner_size"), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(costly("outer_position"), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(costly("cursor_position"), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(costly("current_monitor"), (std::vector<bool>{false, false, true}));
  // Lookup is exact and case sensitive, so Title is not title, and commands that are not queries
  // give nothing.
  for (const char* not_a_query : {"close", "activity_name", "", "Title"})
    EXPECT_FALSE(shell::answer_window_query(not_a_query, b.facts)) << not_a_query;
}

}  // namespace
