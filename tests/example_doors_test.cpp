// The example doors end to end, as a BBS runs them: bbsnode starts each on
// a telnet caller's socket, the caller's screen is libvterm, and what the
// door kept is read from its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/caller_terminal.h"
#include "tests/node_process.h"
#include "tests/telnet_caller.h"
#include "tests/virtual_pc.h"

namespace {

constexpr char kCaller[] =
    "UserName = Rowan Tidewell\n"
    "MinutesLeft = 60\n"
    "AnsiGraphics = 1\n"
    "BaudRate = 38400\n"
    "BoardName = Lamplight BBS\n";

// The caller's keys as a terminal sends them.
constexpr char kLeft[] = "\x1b[D";
constexpr char kRight[] = "\x1b[C";
constexpr char kHome[] = "\x1b[H";
constexpr char kEnd[] = "\x1b[K";
constexpr char kCtrlG[] = "\x07";
constexpr char kCtrlV[] = "\x16";
constexpr char kCtrlY[] = "\x19";

// A caller may dial in again before the node has seen the last door end,
// so a test of callers one after another gives the node room for two.
std::vector<std::string> NodeArgs(const ScratchDir& dir, const std::string& door,
                                  const std::string& calls, const std::string& nodes = "1") {
  return {"--dir",   dir.path(), "--from",  "caller.txt", "--listen", "127.0.0.1:0",
          "--nodes", nodes,      "--calls", calls,        "--",       door};
}

// A caller whose screen is libvterm.
class Caller {
 public:
  explicit Caller(std::uint16_t port) : m_line(port) {}

  bool Send(const std::string& keys) { return m_line.Send(keys); }
  // Reads until the screen shows `text` on some row, or the line closes
  // or the time is up.
  bool Shows(const std::string& text, int millis = 5000) {
    const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
    for (;;) {
      Take();
      if (Screen().find(text) != std::string::npos) return true;
      if (m_line.Closed() || peers::NowMicros() >= end) return false;
      m_line.ReadSome(20);
    }
  }
  // Reads until the node has said goodbye and closed the line.
  bool Ends() {
    const bool ended = m_line.ReadToEnd();
    Take();
    return ended && m_line.Data().find("Goodbye!") != std::string::npos;
  }
  std::string Row(int row) const {
    std::string s;
    for (int col = 0; col < CallerTerminal::kCols; ++col) s += Utf8(m_screen.At(col, row).ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::string Screen() const {
    std::string s;
    for (int row = 0; row < CallerTerminal::kRows; ++row) s += Row(row) + "\n";
    return s;
  }
  const std::string& Data() const { return m_line.Data(); }

 private:
  void Take() {
    while (m_line.ReadSome(0)) {
    }
    if (m_fed < m_line.Data().size()) m_screen.Feed(std::string_view(m_line.Data()).substr(m_fed));
    m_fed = m_line.Data().size();
  }

  TelnetCaller m_line;
  CallerTerminal m_screen;
  std::size_t m_fed = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

#if MIRAVELT_HAVE_VTERM

TEST(ExampleDoors, HelloGreetsTheCallerByNameAndEndsOnAKey) {
  ScratchDir dir;
  dir.Write("caller.txt", kCaller);
  NodeProcess node(NodeArgs(dir, HELLO_DOOR_PROGRAM, "1"));
  ASSERT_NE(node.port, 0) << node.Text();
  Caller caller(node.port);
  ASSERT_TRUE(caller.Shows("Press any key")) << caller.Screen() << node.Text();
  EXPECT_EQ(caller.Row(0), "Hello, Rowan Tidewell! Welcome to Lamplight BBS.") << caller.Screen();
  ASSERT_TRUE(caller.Send("x"));
  EXPECT_TRUE(caller.Ends()) << caller.Data();
  EXPECT_EQ(node.Wait(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 0\n"), std::string::npos) << node.Text();
}

// The last ten lines shown as they were written, codes and all; the line
// typed (with a slip mended by Backspace) is kept at the end, and the next
// caller sees it.
TEST(ExampleDoors, OneLinersShowsTheLastTenAndKeepsTheCallersLine) {
  ScratchDir dir;
  dir.Write("caller.txt", kCaller);
  std::string wall;
  for (int i = 1; i <= 12; ++i) wall += "Ada: line " + std::to_string(i) + "\r\n";
  wall += "Bo: |04red? @CLS@ @USERNAME@\r\n";
  dir.Write("WALL.TXT", wall);
  NodeProcess node(NodeArgs(dir, ONELINERS_DOOR_PROGRAM, "2", "2"));
  ASSERT_NE(node.port, 0) << node.Text();
  {
    Caller caller(node.port);
    ASSERT_TRUE(caller.Shows("Your line")) << caller.Screen() << node.Text();
    EXPECT_EQ(caller.Row(0), "The wall - the last ten lines:");
    for (int i = 0; i < 9; ++i)
      EXPECT_EQ(caller.Row(2 + i), "Ada: line " + std::to_string(i + 4)) << caller.Screen();
    EXPECT_EQ(caller.Row(11), "Bo: |04red? @CLS@ @USERNAME@") << caller.Screen();
    ASSERT_TRUE(caller.Send("Hello wall|x"));
    ASSERT_TRUE(caller.Shows("Hello wall|x"));
    ASSERT_TRUE(caller.Send("\b\b, @X1Fhi\r"));
    ASSERT_TRUE(caller.Shows("Your line is on the wall.")) << caller.Screen();
    EXPECT_NE(caller.Screen().find("(Enter alone adds none): Hello wall, @X1Fhi\n"),
              std::string::npos)
        << caller.Screen();
    EXPECT_TRUE(caller.Ends());
  }
  Caller next(node.port);
  ASSERT_TRUE(next.Shows("Your line")) << next.Screen();
  EXPECT_EQ(next.Row(11), "Rowan Tidewell: Hello wall, @X1Fhi") << next.Screen();
  ASSERT_TRUE(next.Send("\r"));
  EXPECT_TRUE(next.Ends());
  EXPECT_EQ(node.Wait(), 0);
  const std::vector<std::string> kept = Lines(dir.Read("WALL.TXT"));
  ASSERT_EQ(kept.size(), 14u);
  EXPECT_EQ(kept.back(), "Rowan Tidewell: Hello wall, @X1Fhi");
}

TEST(ExampleDoors, QuestionnaireTakesHotKeysAndEditedAnswers) {
  ScratchDir dir;
  dir.Write("caller.txt", kCaller);
  NodeProcess node(NodeArgs(dir, QUESTIONNAIRE_DOOR_PROGRAM, "1"));
  ASSERT_NE(node.port, 0) << node.Text();
  Caller caller(node.port);
  ASSERT_TRUE(caller.Shows("Your choice:")) << caller.Screen() << node.Text();
  EXPECT_EQ(caller.Row(0), "Questionnaire for Rowan Tidewell");
  // A key that is no choice does nothing; a choice needs no Enter.
  ASSERT_TRUE(caller.Send("x"));
  ASSERT_TRUE(caller.Send("a"));
  ASSERT_TRUE(caller.Shows("favourite colour?")) << caller.Screen();
  // "bule" mended: Home, Right, delete the u, Right, put it back, End.
  ASSERT_TRUE(
      caller.Send(std::string("bule") + kHome + kRight + kCtrlG + kRight + "u" + kEnd + "!\r"));
  ASSERT_TRUE(caller.Shows("call first?")) << caller.Screen();
  EXPECT_NE(caller.Screen().find("What is your favourite colour? blue!\n"), std::string::npos)
      << caller.Screen();
  // Typed over after Ctrl-V; Backspace at the end.
  std::string keys = "Fog Harbour";
  for (int i = 0; i < 7; ++i) keys += kLeft;
  ASSERT_TRUE(caller.Send(keys + kCtrlV + "Lamp" + kEnd + "\b\b\r"));
  ASSERT_TRUE(caller.Shows("add here?")) << caller.Screen();
  EXPECT_NE(caller.Screen().find("Which board did you call first? Fog Lampo\n"), std::string::npos)
      << caller.Screen();
  // Codes typed by the caller are shown as typed.
  ASSERT_TRUE(caller.Send(std::string("|04@CLS@ doors") + kCtrlY + "more |04doors @USERNAME@\r"));
  ASSERT_TRUE(caller.Shows("Thank you!")) << caller.Screen();
  ASSERT_TRUE(caller.Send("x"));
  ASSERT_TRUE(caller.Shows("Your choice:"));
  ASSERT_TRUE(caller.Send("S"));
  ASSERT_TRUE(caller.Shows("Press any key for the menu.")) << caller.Screen();
  EXPECT_EQ(caller.Row(1), "blue!") << caller.Screen();
  EXPECT_EQ(caller.Row(3), "Fog Lampo") << caller.Screen();
  EXPECT_EQ(caller.Row(5), "more |04doors @USERNAME@") << caller.Screen();
  ASSERT_TRUE(caller.Send(" "));
  ASSERT_TRUE(caller.Shows("Your choice:"));
  ASSERT_TRUE(caller.Send("q"));
  EXPECT_TRUE(caller.Ends()) << caller.Data();
  EXPECT_EQ(node.Wait(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 0\n"), std::string::npos) << node.Text();
}

#endif  // MIRAVELT_HAVE_VTERM

// Two nodes writing at once, a hundred callers each, one after another:
// every line is kept whole, once.
TEST(ExampleDoors, OneLinersKeepsEveryLineOfTwoNodesWritingAtOnce) {
  ScratchDir dir;
  dir.Write("caller.txt", kCaller);
  dir.Write("WALL.TXT", "");
  constexpr int kEach = 100;
  NodeProcess node(NodeArgs(dir, ONELINERS_DOOR_PROGRAM, std::to_string(2 * kEach), "4"));
  ASSERT_NE(node.port, 0) << node.Text();
  std::vector<std::string> failures[2];
  auto calls = [&](int who) {
    for (int i = 0; i < kEach; ++i) {
      TelnetCaller caller(node.port);
      const std::string line =
          "caller " + std::string(1, static_cast<char>('A' + who)) + " line " + std::to_string(i);
      if (!caller.ReadUntil("adds none): ") || !caller.Send(line + "\r") ||
          !caller.ReadUntil("Your line is on the wall.") || !caller.ReadToEnd())
        failures[who].push_back(line + ": " + caller.Data());
    }
  };
  std::thread a(calls, 0);
  std::thread b(calls, 1);
  a.join();
  b.join();
  for (const auto& f : failures) EXPECT_TRUE(f.empty()) << f.size() << " failed, first: " << f[0];
  EXPECT_EQ(node.Wait(), 0) << node.Text();

  const std::vector<std::string> kept = Lines(dir.Read("WALL.TXT"));
  EXPECT_EQ(kept.size(), 2u * kEach);
  std::set<std::string> expected;
  for (int who = 0; who < 2; ++who)
    for (int i = 0; i < kEach; ++i)
      expected.insert("Rowan Tidewell: caller " + std::string(1, static_cast<char>('A' + who)) +
                      " line " + std::to_string(i));
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()), expected);
}

}  // namespace
