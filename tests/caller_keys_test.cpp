// The caller cannot press a sysop hot key: every byte value and the key
// sequences of ANSI, VT100, xterm and PC terminal programs, sent by the
// caller over the UART while the door waits, reach the door as the
// caller's keys, with Shift held on the local keyboard all the while. No
// hot key acts: the records, the minutes, the status bar, the speaker and
// the line stay as they were, and the local keyboard buffer stays empty.
// Over the real programs with a stdio line, the same keys never come from
// the local keyboard.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/interact/door_input.h"
#include "kit/interact/status_bar.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/bios_data.h"
#include "tests/door_process.h"
#include "tests/line_peers.h"
#include "tests/remote_board.h"

namespace {

namespace cf = caller_field;

std::string Bytes(int from, int to, int except = -1) {
  std::string s;
  for (int b = from; b <= to; ++b)
    if (b != except) s += static_cast<char>(b);
  return s;
}
std::vector<std::uint8_t> Keys(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

constexpr std::uint8_t kEsc = 27;

struct CallerKeysCase {
  const char* name;
  std::string sent;
  std::vector<std::uint8_t> keys;  // what DoorGetKey returns, in order
};
void PrintTo(const CallerKeysCase& c, std::ostream* os) { *os << c.name; }

// The kit's translation of a caller's bytes: a character is its own key;
// a NUL is no key; ESC "[" and A, B, C, D, H or K is a cursor key; ESC and
// any other byte is that byte; a lone ESC is ESC.
// clang-format off
const CallerKeysCase kCases[] = {
    {"controlBytes", Bytes(1, 31, kEsc), Keys(Bytes(1, 31, kEsc))},
    {"printable", Bytes(32, 126), Keys(Bytes(32, 126))},
    {"delete", "\x7f", {127}},
    // Among them every kit code of the sysop's keys: Alt+Q 144, Alt+H 163,
    // Alt+J 164, Alt+L 166, Alt+C 174, F1-F10 187-196, the Shift keys 199-211.
    {"highBytes", Bytes(128, 255), Keys(Bytes(128, 255))},
    {"loneEscape", "\x1b", {kEsc}},
    {"nulIsNoKey", std::string("\0a", 2), {'a'}},
    // A PC terminal program's extended key: NUL and the scan code.
    {"altHAsNulAndScan", std::string("\0\x23", 2), {0x23}},
    {"f1AsNulAndScan", std::string("\0\x3b", 2), {0x3b}},
    {"ansiCursorKeys", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[K", {200, 208, 205, 203, 199, 207}},
    {"ansiCursorKeysLowerCase", "\x1b[a\x1b[k", {200, 207}},
    {"vt100FunctionKeys", "\x1bOP\x1bOQ\x1bOR\x1bOS", Keys("OPOQOROS")},
    {"vt220FunctionKey", "\x1b[15~", Keys("15~")},
    {"xtermShiftUp", "\x1b[1;2A", Keys("1;2A")},
    {"xtermShiftPageUp", "\x1b[5;2~", Keys("5;2~")},
    {"xtermInsertDelete", "\x1b[2~\x1b[3~", Keys("2~3~")},
    {"backTab", "\x1b[Z", {'Z'}},
    {"altLettersAsMeta", "\x1bh\x1bj\x1bq\x1bl", Keys("hjql")},
    {"altLettersAsEightBit", "\xe8\xea\xf1\xec", {0xe8, 0xea, 0xf1, 0xec}},
};
// clang-format on

// What a hot key would change.
struct Watched {
  std::int32_t level, vip, kill;
  std::int16_t minutes;
  std::uint8_t page;
  bool barShown;
  std::string barRows;
  friend bool operator==(const Watched&, const Watched&) = default;
};
Watched Now(VirtualPc& pc) {
  return {RecordNumber(CallerRecord, cf::SecurityLevel),
          RecordNumber(CallerRecord, cf::Vip),
          RecordNumber(CallerRecord, cf::KillUser),
          MinutesAllowed,
          DoorSettings.StatusPage,
          DoorSettings.StatusBarShown,
          pc.Row(1) + pc.Row(2)};
}

class CallerKeys : public ::testing::TestWithParam<CallerKeysCase> {};

TEST_P(CallerKeys, ReachTheDoorAsTheCallersAndNeverActAsHotKeys) {
  const CallerKeysCase& c = GetParam();
  RemoteBoard board;
  VirtualPc pc(board.Options());
  std::vector<std::uint8_t> got;
  bool allRemote = true;
  bool localKeyboardEmpty = false;
  Watched before{}, after{};
  const int status = board.Run(pc, [&] {
    StatusShowPage(1);
    // Shift held: a caller's 200 taken as the sysop's would be Shift+Up.
    PokeB(bda::kSegment, bda::kShiftFlags, kLeftShift);
    before = Now(pc);
    board.line->Send(c.sent);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      got.push_back(DoorGetKey());
      allRemote &= DoorSettings.LastKeyRemote;
    }
    after = Now(pc);
    localKeyboardEmpty = PeekW(bda::kSegment, bda::kKbdHead) == PeekW(bda::kSegment, bda::kKbdTail);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, c.keys);
  EXPECT_TRUE(allRemote);
  EXPECT_TRUE(after == before) << "a hot key acted";
  EXPECT_EQ(board.line->Received(), "") << "something was sent to the caller";
  EXPECT_TRUE(pc.machine().Beeper().Log().empty()) << "the speaker sounded";
  EXPECT_TRUE(localKeyboardEmpty);
}

INSTANTIATE_TEST_SUITE_P(RemoteCall, CallerKeys, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a stdio line, with the real programs ---------------------------------

// The keys a door showed as "<code R>" or "<code L>", in order.
std::vector<std::pair<int, char>> Echoes(const std::string& shown) {
  std::vector<std::pair<int, char>> out;
  for (std::size_t at = 0; (at = shown.find('<', at)) != std::string::npos; ++at) {
    if (at + 7 > shown.size() || shown[at + 4] != ' ' || shown[at + 6] != '>') continue;
    out.emplace_back(std::stoi(shown.substr(at + 1, 3)), shown[at + 5]);
  }
  return out;
}

// What a sysop's terminal would send for the hot keys, and their kit
// codes as bytes; every other byte value is in the table above.
// clang-format off
const CallerKeysCase kTerminalKeys[] = {
    {"hotKeyCodes", "\x90\xa3\xa4\xa6\xae\xbb\xc4\xc8\xcd", {144, 163, 164, 166, 174, 187, 196, 200, 205}},
    {"loneEscape", "\x1b", {kEsc}},
    {"ansiCursorKeys", "\x1b[A\x1b[C", {200, 205}},
    {"xtermFunctionKeys", "\x1bOP\x1b[15~", Keys("OP15~")},
    {"xtermShiftUp", "\x1b[1;2A", Keys("1;2A")},
    {"altLettersAsMeta", "\x1bh\x1bj\x1bq", Keys("hjq")},
    {"altHAsNulAndScan", std::string("\0\x23", 2), {0x23}},
};
// clang-format on

// The caller on the door's standard input and output (a socket, telnet on)
// and the sysop's terminal as its controlling one: the sysop's keys as a
// terminal sends them reach the door as the caller's keys when the caller
// sends them, none through the local keyboard, and the sysop's own key
// comes from the terminal.
TEST(CallerKeysOnStdio, NeverReachTheLocalKeyboard) {
  DemoBoard board;
  ASSERT_TRUE(board.ok);
  StdioDoor call(board, KEY_ECHO_DOOR_PROGRAM);
  const peers::Fd &terminal = call.terminal, &caller = call.caller;
  DoorProcess& door = *call.door;
  ASSERT_TRUE(door.Started());

  std::string wire;
  // The echoes after `from` characters of the caller's screen text, once
  // `count` came or the time is up; the sysop's terminal is drained
  // meanwhile, as a terminal not read would hold the door.
  const auto echoes = [&](std::size_t from, std::size_t count) {
    const std::uint64_t end = peers::NowMicros() + 3'000'000;
    for (;;) {
      const std::string shown = TelnetData(wire);
      auto got = Echoes(shown.substr(std::min(from, shown.size())));
      if (got.size() >= count || peers::NowMicros() >= end) return got;
      wire += peers::ReadFor(caller.get(), 1 << 20, 2);
      peers::ReadFor(terminal.get(), 1 << 20, 1);
    }
  };
  for (const CallerKeysCase& c : kTerminalKeys) {
    SCOPED_TRACE(c.name);
    const std::size_t from = TelnetData(wire).size();
    ASSERT_TRUE(peers::WriteAll(caller.get(), peers::Doubled(c.sent)));
    std::vector<std::pair<int, char>> want;
    for (std::uint8_t k : c.keys) want.emplace_back(k, 'R');
    EXPECT_EQ(echoes(from, want.size()), want);
  }
  // The sysop's key, and nothing the caller sent before it.
  const std::size_t from = TelnetData(wire).size();
  ASSERT_TRUE(peers::WriteAll(terminal.get(), "q"));
  EXPECT_EQ(echoes(from, 1), (std::vector<std::pair<int, char>>{{'q', 'L'}}));
  int status = -1;
  for (int i = 0; i < 500 && (status = door.Wait(10)) < 0; ++i)
    peers::ReadFor(terminal.get(), 1 << 20, 1);
  EXPECT_EQ(status, 0) << door.Stderr();
}

}  // namespace
