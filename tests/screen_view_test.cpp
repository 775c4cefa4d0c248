// The part of a tall PC screen a shorter terminal shows: the status bar's
// two rows kept, the rest following the cursor, a note of what is in view.
#include "platform/host/screen_view.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Step {
  int screenRows, terminalRows, cursorRow;  // zero-based cursor row
  std::string note;                         // empty: the whole screen, as it is
};
struct ViewCase {
  const char* name;
  std::vector<Step> steps;
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class Follow : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Follow, KeepsTheBarAndTheCursorInView) {
  host::ScreenView view;
  int n = 0;
  for (const Step& s : GetParam().steps) {
    view.Follow(s.screenRows, s.terminalRows, s.cursorRow);
    SCOPED_TRACE("step " + std::to_string(++n));
    EXPECT_EQ(view.Note(), s.note);
    EXPECT_EQ(view.Whole(), s.note.empty());
    // The bar's rows stand where they are, the cursor's row is in view
    // above the note, and each shown row maps back to itself.
    EXPECT_EQ(view.ScreenRowAt(0), 0);
    EXPECT_EQ(view.ScreenRowAt(1), 1);
    const int at = view.TerminalRowOf(s.cursorRow);
    EXPECT_GE(at, 0);
    EXPECT_LT(at, view.Whole() ? s.terminalRows : s.terminalRows - 1);
    EXPECT_EQ(view.ScreenRowAt(at), s.cursorRow);
    if (!view.Whole()) {
      EXPECT_EQ(view.ScreenRowAt(s.terminalRows - 1), -1) << "the note's row";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    ScreenView, Follow,
    ::testing::Values(
        ViewCase{"fits", {{25, 25, 24, ""}, {50, 50, 49, ""}, {25, 60, 10, ""}}},
        ViewCase{"tooSmallToFollow", {{50, 3, 1, ""}}},
        // 22 rows follow on a 25-row terminal.
        ViewCase{"fiftyOnTwentyFive",
                 {{50, 25, 2, "rows 3-24 of 50"},
                  {50, 25, 23, "rows 3-24 of 50"},
                  {50, 25, 24, "rows 4-25 of 50"},
                  {50, 25, 32, "rows 12-33 of 50"},
                  // Back up within the view: nothing moves; above it: it moves up.
                  {50, 25, 20, "rows 12-33 of 50"},
                  {50, 25, 5, "rows 6-27 of 50"},
                  // The bar's own rows move nothing.
                  {50, 25, 0, "rows 6-27 of 50"},
                  {50, 25, 49, "rows 29-50 of 50"}}},
        ViewCase{"fortyThreeOnTwentyFour", {{43, 24, 42, "rows 23-43 of 43"}}},
        // Back to 25 lines the whole screen shows again; 50 lines again
        // start from the top.
        ViewCase{
            "modeChanges",
            {{50, 25, 40, "rows 20-41 of 50"}, {25, 25, 10, ""}, {50, 25, 2, "rows 3-24 of 50"}}},
        // A terminal resized to other rows starts from the top too.
        ViewCase{"terminalResized",
                 {{50, 25, 40, "rows 20-41 of 50"}, {50, 30, 10, "rows 3-29 of 50"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
