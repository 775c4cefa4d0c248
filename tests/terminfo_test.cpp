// The terminal's entry as the sysop's screen reads it: entries compiled by
// ncurses' own tic, looked up where ncurses looks, and broken ones refused.
#include "platform/host/terminfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// clang-format off
constexpr char kSource[] =
    "mira-full|every capability the screen reads,\n"
    "\tam, bce, cols#132, lines#43, colors#256, pairs#256,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, setaf=\\E[3%p1%dm, bel=^G,\n"
    "\tsmcup=\\E[?1049h$<5>, rmcup=\\E[?1049l, civis=\\E[?25l, cnorm=\\E[?12l\\E[?25h,\n"
    "mira-eight|colours counted only where they can be set,\n"
    "\tcolors#8, cup=\\E[%i%p1%d;%p2%dH, setf=\\E[3%p1%dm,\n"
    "mira-unset|a count of colours without a way to set them,\n"
    "\tcolors#8, cup=\\E[%i%p1%d;%p2%dH,\n"
    "mira-nocup|a terminal that cannot place the cursor,\n"
    "\tcols#80, bel=^G,\n"
    "mira-wide|numbers too large for the old format,\n"
    "\tcolors#0x1000000, pairs#0x10000, cup=\\E[%i%p1%d;%p2%dH, setaf=\\E[3%p1%dm,\n";
// clang-format on

struct Case {
  const char* name;
  bool cup, bce;
  int colours, lines, columns;
  const char *smcup, *rmcup, *civis, *cnorm, *bel;
};

// clang-format off
const Case kCases[] = {
    {"mira-full",  true,  true,  256,      43, 132, "\033[?1049h", "\033[?1049l", "\033[?25l", "\033[?12l\033[?25h", "\a"},
    {"mira-eight", true,  false, 8,        0,  0,   "", "", "", "", ""},
    {"mira-unset", true,  false, 0,        0,  0,   "", "", "", "", ""},
    {"mira-nocup", false, false, 0,        0,  80,  "", "", "", "", "\a"},
    {"mira-wide",  true,  false, 0x1000000, 0, 0,   "", "", "", "", ""},
};
// clang-format on

class TermInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tic >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "no tic to compile entries";
    m_dir = fs::temp_directory_path() / ("miravelt-terminfo-" + std::to_string(::getpid()));
    fs::create_directories(m_dir / "db");
    std::ofstream(m_dir / "src") << kSource;
    const std::string tic = "tic -x -o '" + (m_dir / "db").string() + "' '" +
                            (m_dir / "src").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(tic.c_str()), 0);
    for (const char* v : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* old = std::getenv(v);
      m_saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }
  std::string Entry(const std::string& name) const {
    std::ifstream in(m_dir / "db" / name.substr(0, 1) / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path m_dir;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(TermInfo, ReadsWhatTicWrote) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    const std::string entry = Entry(k.name);
    ASSERT_FALSE(entry.empty());
    const auto caps = host::ParseTermInfo(entry);
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->canPlaceCursor, k.cup);
    EXPECT_EQ(caps->backColourErase, k.bce);
    EXPECT_EQ(caps->lines, k.lines);
    EXPECT_EQ(caps->columns, k.columns);
    EXPECT_EQ(caps->enterScreen, k.smcup);  // its padding left out
    EXPECT_EQ(caps->leaveScreen, k.rmcup);
    EXPECT_EQ(caps->hideCursor, k.civis);
    EXPECT_EQ(caps->showCursor, k.cnorm);
    EXPECT_EQ(caps->bell, k.bel);
    // Older tic cuts large numbers to the 16-bit format's largest.
    const bool wide = entry[0] == '\x1e' && entry[1] == '\x02';
    if (std::string(k.name) != "mira-wide" || wide) {
      EXPECT_EQ(caps->colours, k.colours);
    }
  }
}

// Every cut of an entry short of its end, and a wrong magic number, are no
// entry: nothing is read past what is there.
TEST_F(TermInfo, RefusesBrokenEntries) {
  const std::string entry = Entry("mira-full");
  ASSERT_GT(entry.size(), 100u);
  // The extended part after the standard one may be cut without harm.
  std::size_t standard = entry.size();
  for (std::size_t n = 0; n < entry.size(); ++n) {
    if (!host::ParseTermInfo(std::string_view(entry).substr(0, n))) continue;
    standard = n;
    break;
  }
  EXPECT_GT(standard, 12u);
  for (std::size_t n = 0; n < standard; ++n) {
    EXPECT_FALSE(host::ParseTermInfo(std::string_view(entry).substr(0, n))) << n;
  }
  std::string wrong = entry;
  wrong[0] = 0x1b;
  EXPECT_FALSE(host::ParseTermInfo(wrong));
}

// Where ncurses looks, in its order; by first letter or by its code in
// hexadecimal; a name that could climb out of the directories is no name.
TEST_F(TermInfo, FindsEntriesWhereNcursesLooks) {
  EXPECT_FALSE(host::LoadTermInfo("mira-full"));
  ::setenv("TERMINFO", (m_dir / "db").c_str(), 1);
  auto caps = host::LoadTermInfo("mira-full");
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->columns, 132);
  EXPECT_FALSE(host::LoadTermInfo("mira-none"));
  EXPECT_FALSE(host::LoadTermInfo("../m/mira-full"));
  EXPECT_FALSE(host::LoadTermInfo(""));
  ::unsetenv("TERMINFO");

  fs::create_directories(m_dir / "home" / ".terminfo" / "m");
  fs::copy_file(m_dir / "db" / "m" / "mira-eight",
                m_dir / "home" / ".terminfo" / "m" / "mira-eight");
  ::setenv("HOME", (m_dir / "home").c_str(), 1);
  caps = host::LoadTermInfo("mira-eight");
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->colours, 8);

  fs::create_directories(m_dir / "hex" / "6d");
  fs::copy_file(m_dir / "db" / "m" / "mira-nocup", m_dir / "hex" / "6d" / "mira-nocup");
  ::setenv("TERMINFO_DIRS", ("/nonexistent::" + (m_dir / "hex").string()).c_str(), 1);
  caps = host::LoadTermInfo("mira-nocup");
  ASSERT_TRUE(caps);
  EXPECT_FALSE(caps->canPlaceCursor);
}

}  // namespace
