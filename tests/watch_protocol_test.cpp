// What a door and its watchers say on the watch socket: summary lines, the
// screen as whole frames and changed rows, messages cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/watch_protocol.h"

namespace {

using namespace host::watch;

struct Screen {
  int rows = 25, cols = 80;
  std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(25 * 80 * 2, 0);
  int cursorCol = 0, cursorRow = 0;
  bool visible = true, mono = false;

  void Put(int row, int col, char c, std::uint8_t attr = 0x07) {
    cells[(row * cols + col) * 2] = static_cast<std::uint8_t>(c);
    cells[(row * cols + col) * 2 + 1] = attr;
  }
  void Resize(int r) {
    rows = r;
    cells.assign(static_cast<std::size_t>(rows * cols * 2), 0);
  }
  host::VideoFrame Frame() const {
    host::VideoFrame f;
    f.cells = cells.data();
    f.rows = rows;
    f.cols = cols;
    f.cursorCol = cursorCol;
    f.cursorRow = cursorRow;
    f.cursorVisible = visible;
    f.mono = mono;
    return f;
  }
};

// Every message of a byte stream, fed one byte at a time.
std::vector<std::pair<Message, std::string>> ReadAll(const std::string& stream) {
  MessageReader reader;
  std::vector<std::pair<Message, std::string>> got;
  for (char c : stream) {
    reader.Feed(std::string_view(&c, 1));
    Message type{};
    std::string payload;
    while (reader.Next(type, payload)) got.emplace_back(type, payload);
  }
  return got;
}

bool SameScreen(const WatchedScreen& w, const Screen& s) {
  const host::VideoFrame f = w.Frame();
  return f.rows == s.rows && f.cols == s.cols && f.cursorCol == s.cursorCol &&
         f.cursorRow == s.cursorRow && f.cursorVisible == s.visible && f.mono == s.mono &&
         std::equal(s.cells.begin(), s.cells.end(), f.cells);
}

TEST(WatchProtocol, SummaryLineRoundTripsAndRejectsOthers) {
  Summary s{7, "Rowan\tTide\nwell", 42, "2027-01-04 08:40"};
  const std::string line = SummaryLine(s);
  EXPECT_EQ(line, "miravelt-node\t7\tRowan Tide well\t42\t2027-01-04 08:40\n");
  const auto back = ParseSummaryLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->node, 7);
  EXPECT_EQ(back->caller, "Rowan Tide well");
  EXPECT_EQ(back->minutesLeft, 42);
  s.minutesLeft = -1;
  EXPECT_EQ(ParseSummaryLine(SummaryLine(s))->minutesLeft, -1);
  for (const char* bad : {"refused: only the door's own user or root may watch node 1\n",
                          "miravelt-node\tx\ta\t1\tt\n", "miravelt-node\t1\ta\t1\n", ""})
    EXPECT_FALSE(ParseSummaryLine(bad)) << bad;
}

// A watcher fed what the encoder sent ends with the door's screen at each
// step: the first frame whole, then rows, a cursor move, a taller screen.
TEST(WatchProtocol, WatcherFollowsTheScreenStepByStep) {
  Screen door;
  ScreenEncoder encoder;
  WatchedScreen watcher;
  struct Step {
    const char* name;
    void (*change)(Screen&);
    std::size_t mostBytes;  // what the message may cost: rows that changed only
  };
  const Step steps[] = {
      {"first frame", [](Screen&) {}, 5 + 5 + 25 * 161},
      {"one cell", [](Screen& s) { s.Put(3, 10, 'A', 0x1E); }, 5 + 5 + 161},
      {"cursor only",
       [](Screen& s) {
         s.cursorCol = 40;
         s.cursorRow = 20;
       },
       5 + 5},
      {"cursor hidden", [](Screen& s) { s.visible = false; }, 5 + 5},
      {"two rows",
       [](Screen& s) {
         s.Put(0, 0, 'x');
         s.Put(24, 79, 'y');
       },
       5 + 5 + 2 * 161},
      {"fifty lines",
       [](Screen& s) {
         s.Resize(50);
         s.Put(49, 0, 'z');
       },
       5 + 5 + 50 * 161},
      {"mono", [](Screen& s) { s.mono = true; }, 5 + 5},
  };
  for (const Step& step : steps) {
    step.change(door);
    std::string out;
    encoder.Encode(door.Frame(), out);
    ASSERT_FALSE(out.empty()) << step.name;
    EXPECT_LE(out.size(), step.mostBytes) << step.name;
    for (const auto& [type, payload] : ReadAll(out)) {
      ASSERT_EQ(type, Message::kScreen) << step.name;
      ASSERT_TRUE(watcher.Apply(payload)) << step.name;
    }
    EXPECT_TRUE(SameScreen(watcher, door)) << step.name;
  }
  std::string nothing;
  encoder.Encode(door.Frame(), nothing);
  EXPECT_TRUE(nothing.empty());
  encoder.Restart();
  encoder.Encode(door.Frame(), nothing);
  EXPECT_GT(nothing.size(), 50u * 160);  // whole again, for a new watcher
}

TEST(WatchProtocol, MalformedScreensChangeNothing) {
  Screen door;
  door.Put(5, 5, 'Q');
  ScreenEncoder encoder;
  std::string whole;
  encoder.Encode(door.Frame(), whole);
  const std::string payload = ReadAll(whole).at(0).second;

  WatchedScreen fresh;
  std::string delta = payload;
  delta[4] = 0;  // not whole: no screen to change yet
  EXPECT_FALSE(fresh.Apply(delta));
  EXPECT_FALSE(fresh.Known());

  WatchedScreen w;
  ASSERT_TRUE(w.Apply(payload));
  std::string rowPastEnd = payload.substr(0, 5) + static_cast<char>(25) + std::string(160, 'x');
  rowPastEnd[4] = 0;
  std::string cutShort = payload.substr(0, payload.size() - 1);
  std::string otherSize = rowPastEnd;
  otherSize[0] = 50;
  for (const std::string& bad :
       {rowPastEnd, cutShort, otherSize, std::string("S"), std::string(5, '\0')})
    EXPECT_FALSE(w.Apply(bad));
  EXPECT_TRUE(SameScreen(w, door));
}

TEST(WatchProtocol, BellEndAndAnOversizedLength) {
  std::string stream;
  AppendMessage(Message::kBell, {}, stream);
  AppendEnded(99, stream);
  const auto got = ReadAll(stream);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, Message::kBell);
  EXPECT_EQ(got[1].first, Message::kEnded);
  EXPECT_EQ(got[1].second, std::string("\x63\0\0\0", 4));

  MessageReader reader;
  reader.Feed(std::string("S\xff\xff\xff\x7f", 5));
  Message type{};
  std::string payload;
  EXPECT_FALSE(reader.Next(type, payload));
  EXPECT_TRUE(reader.Broken());
}

}  // namespace
