// A remote call with the real programs, end to end: bbsnode runs on the
// sysop's pseudo-terminal and starts the real door on the demo board for a
// telnet caller on loopback, whose terminal is the caller harness. Every
// label and value of the board's MIRAVELT.CFG, and the closing prompt,
// stand at their places in their colours on the caller's screen and, two
// rows lower below the status bar, on the sysop's; a key ends the call
// with the caller still on line and the records read back. The same over
// the FOSSIL; and the caller lost in the picture or at the prompt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/startup/host_files.h"
#include "tests/line_peers.h"
#include "tests/telnet_caller.h"
#include "tests/virtual_pc.h"

#include "tests/remote_call_rig.h"

namespace {

#ifdef MIRAVELT_HAVE_VTERM

namespace fs = std::filesystem;
using namespace call_rig;

std::vector<std::string> NodeArgs(const DemoCopy& board, const std::vector<std::string>& fields) {
  std::vector<std::string> args = {"--dir",
                                   board.dir.path(),
                                   "--from",
                                   "board.txt",
                                   "--listen",
                                   "127.0.0.1:0",
                                   "--calls",
                                   "1",
                                   std::string("UserName=") + kCallerName};
  args.insert(args.end(), fields.begin(), fields.end());
  args.insert(args.end(), {"--", MIRAVELT_PROGRAM});
  return args;
}

struct Driver {
  const char* name;
  std::vector<std::string> fields;  // the drop file's, for the driver
};
void PrintTo(const Driver& d, std::ostream* os) { *os << d.name; }
const Driver kDrivers[] = {{"Uart", {}}, {"Fossil", {"CommDriver=3"}}};

// ---- the call ---------------------------------------------------------------

class RemoteCall : public ::testing::TestWithParam<Driver> {};

TEST_P(RemoteCall, BothScreensShowTheInfoScreenAndAKeyHandsTheCallerBack) {
  DemoCopy board;
  SysopNode node(board.dir.path(), NodeArgs(board, GetParam().fields));
  ASSERT_NE(node.port, 0) << node.Text();
  Caller caller(node.port);
  ASSERT_TRUE(caller.line.Connected());

  const Layout layout = DemoLayout();
  for (const Placed& p : layout.placed)
    ASSERT_EQ(p.text.find_first_of("@|"), std::string::npos) << "a code the test cannot expand";
  const auto callerOff = [&] { return Misplaced(caller.screen, layout.placed, 0); };
  const auto sysopOff = [&] { return Misplaced(node.screen, layout.placed, kStatusBarRows); };
  PumpUntil(node, caller, [&] { return callerOff().empty() && sysopOff().empty(); });
  EXPECT_EQ(callerOff(), "") << "on the caller's screen";
  EXPECT_EQ(sysopOff(), "") << "on the sysop's screen";
  // The prompt's line end leaves the caller's cursor at the next row's start.
  EXPECT_EQ(caller.screen.CursorRow(), layout.promptRow);
  EXPECT_EQ(caller.screen.CursorCol(), 0);
  // The caller never gets the sysop's bar.
  EXPECT_EQ(caller.line.Data().find("info door version"), std::string::npos);

  // The sysop gives 5 minutes more (F2: the bar's page with the minutes on
  // its second row, columns 7-9; Shift+Right), so the record the door
  // writes back differs from the one the node wrote.
  const auto minutesOnBar = [&] {
    const std::string row = node.screen.RowText(1);
    return row.substr(1, 5) == "Min [" ? std::atoi(row.substr(6, 3).c_str()) : -1;
  };
  ASSERT_TRUE(node.Type("\x1bOQ"));
  EXPECT_TRUE(PumpUntil(node, caller, [&] { return minutesOnBar() >= 59; }))
      << node.screen.RowText(1);
  const int before = minutesOnBar();
  ASSERT_TRUE(node.Type("\x1b[1;2C"));
  // (A minute of the call may pass meanwhile.)
  EXPECT_TRUE(PumpUntil(node, caller, [&] {
    const int now = minutesOnBar();
    return now == before + 5 || now == before + 4;
  })) << node.screen.RowText(1);

  ASSERT_TRUE(caller.line.Send("x"));
  // The door leaves the line up: the node's goodbye reaches the caller.
  EXPECT_TRUE(PumpUntil(node, caller, [&] {
    return caller.line.Data().find(kGoodbye) != std::string::npos && node.Ended() >= 0;
  })) << caller.line.Data();
  EXPECT_EQ(node.Ended(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 0\r\n"), std::string::npos) << node.Text();
  const bool minutesBack =
      node.Text().find("node 1: PCEDOOR.DA1: MinutesLeft: 60 -> 65\r\n") != std::string::npos ||
      node.Text().find("node 1: PCEDOOR.DA1: MinutesLeft: 60 -> 64\r\n") != std::string::npos;
  EXPECT_TRUE(minutesBack) << node.Text();
  EXPECT_TRUE(caller.line.ReadToEnd());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RemoteCall, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the caller lost --------------------------------------------------------

enum class Moment { Picture, Wait };
enum class Leaving { HalfClose, Close };
struct LostCase {
  const char* name;
  Driver driver;
  Moment moment;
  // Half-closed, the caller still reads what comes: nothing of the door's
  // local message may be among it.
  Leaving leaving;
};
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

// A picture far longer than the moment the caller stays for: the door is
// still writing it when the caller goes.
constexpr int kPictureLines = 6000;
std::string LongPicture() {
  std::string s = "\x1b[2J";
  char line[96];
  for (int i = 1; i <= kPictureLines; ++i) {
    std::snprintf(line, sizeof line, "\x1b[0;3%dmPICTURE LINE %04d %s\r\n", i % 8, i,
                  std::string(56, 'A' + i % 26).c_str());
    s += line;
  }
  return s;
}

template <typename Block>
Block AsBlock(const std::string& bytes) {
  Block b{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), b.size()), b.begin());
  return b;
}
template <typename Block>
std::string AsBytes(const Block& b) {
  return std::string(b.begin(), b.end());
}

class CallerLost : public ::testing::TestWithParam<LostCase> {};

TEST_P(CallerLost, EndsWith99OnTheLocalConsoleAndHandsBothRecordsBack) {
  const LostCase& c = GetParam();
  DemoCopy board;
  std::vector<std::string> fields = c.driver.fields;
  if (c.moment == Moment::Picture) {
    board.dir.Write("MIRAVELT.ANS", LongPicture());
    fields.push_back("PageLength=0");  // no More prompt: one long write
  }
  SysopNode node(board.dir.path(), NodeArgs(board, fields));
  ASSERT_NE(node.port, 0) << node.Text();
  bool sysopSawPrompt = false;
  node.onScreen = [&] { sysopSawPrompt |= node.screen.Shows(kPromptText); };
  Caller caller(node.port);
  ASSERT_TRUE(caller.line.Connected());

  const auto has = [&](const char* text) {
    return caller.line.Data().find(text) != std::string::npos;
  };
  if (c.moment == Moment::Picture) {
    ASSERT_TRUE(PumpUntil(node, caller, [&] { return has("PICTURE LINE 0001"); }))
        << caller.line.Data();
  } else {
    ASSERT_TRUE(PumpUntil(node, caller, [&] { return has(kPromptText) && sysopSawPrompt; }));
  }

  // The door has read both records by the time it draws. Changed on disk
  // now, they come back as the door holds them only if it writes them.
  const std::string callerRecord = board.Record("PCEDOOR.DA1");
  const std::string config = board.Record("EXPRESS.CF1");
  auto tamperedCaller = AsBlock<CallerRecordBlock>(callerRecord);
  SetRecordNumber(tamperedCaller, caller_field::MinutesLeft, 7);
  board.dir.Write("PCEDOOR.DA1", AsBytes(tamperedCaller));
  auto tamperedConfig = AsBlock<BbsConfigBlock>(config);
  SetRecordString(tamperedConfig, config_field::BoardName, "Not written back");
  board.dir.Write("EXPRESS.CF1", AsBytes(tamperedConfig));

  if (c.leaving == Leaving::HalfClose) {
    shutdown(caller.line.Fd(), SHUT_WR);
  } else {
    shutdown(caller.line.Fd(), SHUT_RDWR);
    caller.gone = true;
  }
  EXPECT_TRUE(PumpUntil(node, caller, [&] {
    return node.Ended() >= 0 && (caller.gone || caller.line.Closed());
  })) << node.Text();
  EXPECT_EQ(node.Ended(), 0);
  EXPECT_NE(node.Text().find("node 1: exit code 99\r\n"), std::string::npos) << node.Text();
  // On the local console, once the door has given the terminal back.
  EXPECT_TRUE(node.screen.Shows(kNoCarrier)) << node.Text();
  EXPECT_FALSE(has("No carrier")) << "the caller got the local message";
  if (c.moment == Moment::Picture) {
    EXPECT_FALSE(sysopSawPrompt) << "the door got past the picture";
    EXPECT_FALSE(has(kPromptText));
  }

  EXPECT_EQ(board.Record("EXPRESS.CF1"), config) << "the configuration was not written back";
  const auto back = AsBlock<CallerRecordBlock>(board.Record("PCEDOOR.DA1"));
  const std::int32_t minutes = RecordNumber(back, caller_field::MinutesLeft);
  EXPECT_TRUE(minutes == 60 || minutes == 59) << minutes;
  auto expected = AsBlock<CallerRecordBlock>(callerRecord);
  SetRecordNumber(expected, caller_field::MinutesLeft, minutes);
  EXPECT_TRUE(back == expected) << "the caller's record came back changed";
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, CallerLost,
    ::testing::Values(LostCase{"UartPicture", kDrivers[0], Moment::Picture, Leaving::HalfClose},
                      LostCase{"UartWait", kDrivers[0], Moment::Wait, Leaving::HalfClose},
                      LostCase{"UartWaitClosed", kDrivers[0], Moment::Wait, Leaving::Close},
                      LostCase{"UartPictureClosed", kDrivers[0], Moment::Picture, Leaving::Close},
                      LostCase{"FossilPicture", kDrivers[1], Moment::Picture, Leaving::HalfClose},
                      LostCase{"FossilWait", kDrivers[1], Moment::Wait, Leaving::HalfClose},
                      LostCase{"FossilWaitClosed", kDrivers[1], Moment::Wait, Leaving::Close},
                      LostCase{"FossilPictureClosed", kDrivers[1], Moment::Picture,
                               Leaving::Close}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a caller on a UTF-8 terminal ---------------------------------------------

// bbsnode --charset=utf8 binds the door's port with ",utf8" (the UART's and
// the FOSSIL's alike, below both): a caller on a
// plain UTF-8 xterm (libvterm with none of the caller harness's
// adjustments) sees, cell by cell, glyph and colour, what the sysop sees
// below the status bar, and the caller's UTF-8 key is one key.
class RemoteCallUtf8 : public ::testing::TestWithParam<Driver> {};

TEST_P(RemoteCallUtf8, APlainXtermCallerSeesTheSysopsScreen) {
  DemoCopy board;
  std::vector<std::string> args = NodeArgs(board, GetParam().fields);
  args.insert(args.begin(), "--charset=utf8");
  SysopNode node(board.dir.path(), args);
  ASSERT_NE(node.port, 0) << node.Text();
  TelnetCaller line(node.port);
  ASSERT_TRUE(line.Connected());
  SysopScreen caller(kScreenRows, kScreenCols);
  std::size_t fed = 0;
  const auto differences = [&](std::string* said) {
    int differ = 0;
    for (int row = 0; row < kScreenRows - kStatusBarRows; ++row) {
      for (int col = 0; col < kScreenCols; ++col) {
        const TerminalCell c = caller.At(col, row), s = node.screen.At(col, row + kStatusBarRows);
        const bool same = c.ch == s.ch && (c.attr == s.attr ||
                                           (c.ch == U' ' && (c.attr & 0x70) == (s.attr & 0x70)));
        if (same) continue;
        if (++differ <= 5 && said != nullptr)
          *said += "at " + std::to_string(col + 1) + "," + std::to_string(row + 1) + ": caller '" +
                   Utf8(c.ch) + "' " + std::to_string(c.attr) + ", sysop '" + Utf8(s.ch) + "' " +
                   std::to_string(s.attr) + "\n";
      }
    }
    return differ;
  };
  const auto pump = [&](const std::function<bool()>& done) {
    const std::uint64_t end = peers::NowMicros() + 8'000'000;
    while (!done() && peers::NowMicros() < end) {
      while (line.ReadSome(0)) {
      }
      if (fed < line.Data().size()) caller.Feed(std::string_view(line.Data()).substr(fed));
      fed = line.Data().size();
      node.Pump(10);
    }
    return done();
  };
  EXPECT_TRUE(pump([&] {
    return caller.Shows(kPromptText) && node.screen.Shows(kPromptText) && differences(nullptr) == 0;
  }));
  std::string said;
  EXPECT_EQ(differences(&said), 0) << said;
  // The frame went as UTF-8, never as CP437 bytes.
  EXPECT_NE(line.Data().find("\xe2\x95"), std::string::npos);
  // An e with an acute accent is one key, and ends the door.
  ASSERT_TRUE(line.Send("\xc3\xa9"));
  EXPECT_TRUE(pump([&] { return node.Ended() >= 0; }));
  EXPECT_EQ(node.Ended(), 0) << node.Text();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, RemoteCallUtf8, ::testing::ValuesIn(kDrivers),
                         [](const auto& info) { return std::string(info.param.name); });

#else

TEST(RemoteCall, NeedsLibvterm) { GTEST_SKIP() << "no libvterm: the caller's terminal is missing"; }

#endif

}  // namespace
