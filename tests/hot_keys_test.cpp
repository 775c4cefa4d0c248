// The sysop's hot keys: which local keys the kit takes and what each one
// changes, where the bar is redrawn, the sounds, the screen-lines toggle,
// the type-file prompt and chat; and that the caller cannot press them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/interact/hot_keys.h"

#include "console/ansi_emulator.h"
#include "kit/interact/door_input.h"
#include "kit/interact/status_bar.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/console.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

namespace cf = caller_field;
namespace bf = config_field;
using Keys = std::vector<host::Keystroke>;

constexpr std::uint8_t kNoShift = 0;
constexpr std::uint8_t kShift = 0x02;  // left Shift
constexpr std::uint8_t kRightShiftKey = 0x01;

constexpr std::uint16_t kF1 = 0x3B00, kF2 = 0x3C00, kF5 = 0x3F00, kF9 = 0x4300, kF10 = 0x4400;
constexpr std::uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr std::uint16_t kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900, kPgDn = 0x5100;
constexpr std::uint16_t kIns = 0x5200, kDel = 0x5300;
constexpr std::uint16_t kAltC = 0x2E00, kAltQ = 0x1000, kAltH = 0x2300, kAltG = 0x2200,
                        kAltT = 0x1400, kAltS = 0x1F00, kAltJ = 0x2400, kAltL = 0x2600,
                        kAltZ = 0x2C00;
constexpr std::uint16_t kEscKey = 0x011B, kEnter = 0x1C0D, kBackspace = 0x0E08;

const std::string ESC = "\x1b";
// The kit's default chat colours (14 for the sysop, 11 for the caller).
const std::string kSysopColour = ESC + "[0;1;33m";
const std::string kCallerColour = ESC + "[0;1;36m";
constexpr std::uint8_t kSysopAttr = 0x0E, kCallerAttr = 0x0B;

// The console's attribute for a colour pair, as in the status bar test.
std::uint8_t Attr(std::uint8_t fg, std::uint8_t bg) {
  const std::uint8_t f = (fg & 0xF0) ? static_cast<std::uint8_t>((fg & 0x0F) | 0x80) : fg;
  return static_cast<std::uint8_t>(f | ((bg & 0x07) << 4));
}
const std::uint8_t kLabelAttr = Attr(0, 15), kValueAttr = Attr(4, 15);

Keys Text(const std::string& s) {
  Keys k;
  for (const char c : s) k.push_back({static_cast<std::uint16_t>(static_cast<std::uint8_t>(c)), 0});
  return k;
}

// A remote call with the records a door would have read.
void Remote(WireRecorder& wire, int level = 100, int minutes = 60) {
  wire.Install();
  DoorSettings.CarrierCheck = false;
  SetRecordString(BbsConfig, bf::SysopChatColor, String255(kSysopColour));
  SetRecordString(BbsConfig, bf::CallerChatColor, String255(kCallerColour));
  SetRecordString(BbsConfig, bf::BoardName, "Night Owl");
  SetRecordNumber(CallerRecord, cf::SecurityLevel, level);
  MarkCallStart();
  MinutesAllowed = static_cast<std::int16_t>(minutes);
}

// The caller types one "z" the first time the kit looks at the line: a
// local key the kit takes is followed by the caller's "z" in DoorGetKey.
void CallerTypesZ(WireRecorder& wire) {
  wire.onPoll = [&wire, given = false]() mutable {
    if (!given && wire.incoming.empty()) wire.incoming = "z", given = true;
  };
}

std::vector<std::uint16_t> Tones(VirtualPc& pc) {
  std::vector<std::uint16_t> hz;
  for (const SpeakerEvent& e : pc.machine().Beeper().Log()) hz.push_back(e.hz);
  return hz;
}

// What the hot keys may change.
struct State {
  int level = 100, minutes = 60;
  bool vip = false, kill = false;
  int page = 0;
  bool shown = false, extraLines = false;
  int rows = 25;
  friend bool operator==(const State&, const State&) = default;
};
void PrintTo(const State& s, std::ostream* os) {
  *os << "{level " << s.level << ", minutes " << s.minutes << ", vip " << s.vip << ", kill "
      << s.kill << ", page " << s.page << ", shown " << s.shown << ", extraLines " << s.extraLines
      << ", rows " << s.rows << "}";
}
State Now() {
  return {static_cast<int>(RecordNumber(CallerRecord, cf::SecurityLevel)),
          MinutesAllowed,
          RecordNumber(CallerRecord, cf::Vip) != 0,
          RecordNumber(CallerRecord, cf::KillUser) != 0,
          DoorSettings.StatusPage,
          DoorSettings.StatusBarShown,
          DoorSettings.ExtraLinesMode,
          ScreenHeight()};
}

// ---- the key table --------------------------------------------------------

enum class Outcome { Used, ToDoor, Ends };
enum class Sound { Silent, Click, Any };

std::function<void(const std::string&)> Exactly(std::string want) {
  return [want](const std::string& sent) { EXPECT_EQ(sent, want); };
}
void Garbage(const std::string& sent) {
  EXPECT_GE(sent.size(), 8u);
  EXPECT_LE(sent.size(), 22u);
  for (const char c : sent) {
    EXPECT_GE(static_cast<std::uint8_t>(c), 33);
    EXPECT_LE(static_cast<std::uint8_t>(c), 254);
  }
}

struct KeyCase {
  const char* name;
  std::uint16_t bios;
  std::uint8_t shift;
  Outcome outcome;
  std::uint8_t code = 0;  // what the door gets when the key is passed on
  int status = 0;
  std::function<void(State&)> effect = nullptr;
  Sound sound = Sound::Silent;
  std::function<void(const std::string&)> wire = nullptr;  // none: nothing sent
  Keys then = {};                                          // local keys the action itself reads
  std::function<void()> setup = nullptr;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// A key the kit does not take: the door reads it as its kit key code.
KeyCase Passed(const char* name, std::uint16_t bios, std::uint8_t shift, std::uint8_t code) {
  return {.name = name, .bios = bios, .shift = shift, .outcome = Outcome::ToDoor, .code = code};
}

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, UsedOrPassedOnAndWhatItChanges) {
  const KeyCase& c = GetParam();
  ScratchDir dir;
  dir.Write("LOCKOUT.ASC", "Locked out\r\n");
  VirtualPc pc;
  WireRecorder wire;
  int got = -1;
  const int status = pc.Run([&] {
    Remote(wire);
    if (c.setup) c.setup();
    CallerTypesZ(wire);
    Keys keys{{c.bios, c.shift}};
    keys.insert(keys.end(), c.then.begin(), c.then.end());
    pc.machine().Keys().TypeKeys(keys);
    got = DoorGetKey();
  });
  switch (c.outcome) {
    case Outcome::Used: EXPECT_EQ(got, 'z') << "the key reached the door"; break;
    case Outcome::ToDoor: EXPECT_EQ(got, c.code); break;
    case Outcome::Ends: EXPECT_EQ(got, -1) << "the door went on"; break;
  }
  EXPECT_EQ(status, c.status);
  State want;
  if (c.effect) c.effect(want);
  EXPECT_EQ(Now(), want);
  if (c.sound == Sound::Click) {
    EXPECT_EQ(Tones(pc), (std::vector<std::uint16_t>{200, 0}));
  } else if (c.sound == Sound::Silent) {
    EXPECT_EQ(Tones(pc), std::vector<std::uint16_t>{});
  }
  if (c.wire) {
    c.wire(wire.sent);
  } else {
    EXPECT_EQ(wire.sent, "");
  }
}

const std::string kThrownOut = ESC + "[2J" + "\x07\r\n" +
                               "The Sysop is throwing you out of the door!\r\n" +
                               "Standby as control returns to ";

INSTANTIATE_TEST_SUITE_P(
    HotKeys, KeyTable,
    // clang-format off
    ::testing::Values(
        // Status-bar pages, with or without Shift.
        KeyCase{.name = "f1", .bios = kF1, .shift = kNoShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.page = 1, s.shown = true; }},
        KeyCase{.name = "shiftF1", .bios = kF1, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.page = 1, s.shown = true; }},
        KeyCase{.name = "f5", .bios = kF5, .shift = kNoShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.page = 5, s.shown = true; }},
        KeyCase{.name = "shiftF9", .bios = kF9, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.page = 9, s.shown = true; }},
        KeyCase{.name = "f10BarOff", .bios = kF10, .shift = kNoShift, .outcome = Outcome::Used},
        // Keys that need Shift.
        KeyCase{.name = "shiftInsert", .bios = kIns, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.vip = true; }, .sound = Sound::Click},
        Passed("insert", kIns, kNoShift, 210),
        KeyCase{.name = "shiftDelete", .bios = kDel, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.kill = true; }, .sound = Sound::Any},
        Passed("delete", kDel, kNoShift, 211),
        KeyCase{.name = "shiftHome", .bios = kHome, .shift = kShift, .outcome = Outcome::Used,
                .sound = Sound::Any, .wire = Exactly("\x07")},
        Passed("home", kHome, kNoShift, 199),
        KeyCase{.name = "shiftEnd", .bios = kEnd, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.extraLines = true, s.rows = 50; }},
        Passed("end", kEnd, kNoShift, 207),
        KeyCase{.name = "shiftPgUp", .bios = kPgUp, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.level = 105; }, .sound = Sound::Click},
        KeyCase{.name = "rightShiftPgUp", .bios = kPgUp, .shift = kRightShiftKey,
                .outcome = Outcome::Used, .effect = [](State& s) { s.level = 105; },
                .sound = Sound::Click},
        Passed("pgUp", kPgUp, kNoShift, 201),
        KeyCase{.name = "shiftPgDn", .bios = kPgDn, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.level = 95; }, .sound = Sound::Click},
        Passed("pgDn", kPgDn, kNoShift, 209),
        KeyCase{.name = "shiftUp", .bios = kUp, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.minutes = 61; }, .sound = Sound::Click},
        Passed("up", kUp, kNoShift, 200),
        KeyCase{.name = "shiftDown", .bios = kDown, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.minutes = 59; }, .sound = Sound::Click},
        Passed("down", kDown, kNoShift, 208),
        KeyCase{.name = "shiftRight", .bios = kRight, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.minutes = 65; }, .sound = Sound::Click},
        Passed("right", kRight, kNoShift, 205),
        KeyCase{.name = "shiftLeft", .bios = kLeft, .shift = kShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.minutes = 55; }, .sound = Sound::Click},
        Passed("left", kLeft, kNoShift, 203),
        // Alt keys, with or without Shift.
        KeyCase{.name = "altC", .bios = kAltC, .shift = kNoShift, .outcome = Outcome::Used,
                .wire = Exactly(kSysopColour + ESC), .then = {{kEscKey, 0}}},
        KeyCase{.name = "shiftAltC", .bios = kAltC, .shift = kShift, .outcome = Outcome::Used,
                .wire = Exactly(kSysopColour + ESC), .then = {{kEscKey, 0}}},
        KeyCase{.name = "altG", .bios = kAltG, .shift = kNoShift, .outcome = Outcome::Used,
                .wire = Garbage},
        KeyCase{.name = "altT", .bios = kAltT, .shift = kNoShift, .outcome = Outcome::Used,
                .effect = [](State& s) { s.shown = true; }, .then = {{kEscKey, 0}}},
        KeyCase{.name = "altS", .bios = kAltS, .shift = kNoShift, .outcome = Outcome::Used,
                .wire = Exactly(ESC + "[2J")},
        KeyCase{.name = "shiftAltS", .bios = kAltS, .shift = kShift, .outcome = Outcome::Used,
                .wire = Exactly(ESC + "[2J")},
        KeyCase{.name = "altJ", .bios = kAltJ, .shift = kNoShift, .outcome = Outcome::Used,
                .wire = Exactly("SysOp has left the building...Thnx for waiting.")},
        // Keys typed while the shell ran are gone when the door comes back.
        KeyCase{.name = "altJDropsKeysTypedMeanwhile", .bios = kAltJ, .shift = kNoShift,
                .outcome = Outcome::Used,
                .wire = Exactly("SysOp has left the building...Thnx for waiting."),
                .then = Text("xy")},
        Passed("altZ", kAltZ, kNoShift, 172),
        Passed("shiftAltZ", kAltZ, kShift, 172),
        // The keys that end the door.
        KeyCase{.name = "altQ", .bios = kAltQ, .shift = kNoShift, .outcome = Outcome::Ends,
                .status = 1, .sound = Sound::Any,
                .wire = Exactly(kThrownOut + "Night Owl\r\n5 4 3 2 1 Poff!")},
        KeyCase{.name = "altQNoBoardName", .bios = kAltQ, .shift = kNoShift,
                .outcome = Outcome::Ends, .status = 1, .sound = Sound::Any,
                .wire = Exactly(kThrownOut + "\r\n5 4 3 2 1 Poff!"),
                .setup = [] { SetRecordString(BbsConfig, bf::BoardName, ""); }},
        KeyCase{.name = "altH", .bios = kAltH, .shift = kNoShift, .outcome = Outcome::Ends,
                .status = 0},
        KeyCase{.name = "altL", .bios = kAltL, .shift = kNoShift, .outcome = Outcome::Ends,
                .status = 0,
                .effect = [](State& s) { s.level = 0; }, .wire = Exactly("Locked out\r\n")}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// ---- the caller cannot press them ----------------------------------------

class CallerBytes : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(CallerBytes, HotKeyCodesFromTheCallerReachTheDoor) {
  const std::uint8_t byte = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  int got = -1;
  bool remote = false;
  const int status = pc.Run([&] {
    Remote(wire);
    wire.incoming = std::string(1, static_cast<char>(byte));
    got = DoorGetKey();
    remote = DoorSettings.LastKeyRemote;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, byte);
  EXPECT_TRUE(remote);
  EXPECT_EQ(Now(), State{});
  EXPECT_EQ(wire.sent, "");
}

// Alt+Q, Alt+H, Alt+L, F1, Alt+C, Alt+S.
INSTANTIATE_TEST_SUITE_P(HotKeys, CallerBytes, ::testing::Values(144, 163, 166, 187, 174, 159),
                         [](const auto& info) { return "code" + std::to_string(info.param); });

// ---- the limits of level and minutes -----------------------------------

struct BoundCase {
  const char* name;
  std::uint16_t bios;
  int level, minutes;
  int wantLevel, wantMinutes;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class Bounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bounds, LevelAndMinutesStayInRange) {
  const BoundCase& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  int left = -1;
  const int status = pc.Run([&] {
    Remote(wire, c.level, c.minutes);
    // Left at 0 the watchdog would end the call on the next pass.
    DoorSettings.TimeLimitCheck = false;
    CallerTypesZ(wire);
    pc.machine().Keys().TypeKeys({{c.bios, kShift}});
    DoorGetKey();
    left = DoorMinutesLeft();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RecordNumber(CallerRecord, cf::SecurityLevel), c.wantLevel);
  EXPECT_EQ(MinutesAllowed, c.wantMinutes);
  EXPECT_EQ(left, c.wantMinutes);
}

INSTANTIATE_TEST_SUITE_P(
    HotKeys, Bounds,
    ::testing::Values(BoundCase{"levelUpToTheTop", kPgUp, 253, 60, 255, 60},
                      BoundCase{"levelUpAtTheTop", kPgUp, 255, 60, 255, 60},
                      BoundCase{"levelUpFromAboveTheTop", kPgUp, 300, 60, 255, 60},
                      BoundCase{"levelDownBelowZero", kPgDn, 3, 60, 0, 60},
                      BoundCase{"levelDownToZero", kPgDn, 5, 60, 0, 60},
                      BoundCase{"levelDownFromAboveTheTop", kPgDn, 300, 60, 0, 60},
                      BoundCase{"levelDownFromTheTop", kPgDn, 255, 60, 250, 60},
                      BoundCase{"minutesUpFiveToTheTop", kRight, 100, 998, 100, 999},
                      BoundCase{"minutesUpOneAtTheTop", kUp, 100, 999, 100, 999},
                      BoundCase{"minutesDownFiveBelowZero", kLeft, 100, 3, 100, 0},
                      BoundCase{"minutesDownOneAtZero", kDown, 100, 0, 100, 0},
                      // Each limit is on its own side: a value past the other
                      // one just moves by the step.
                      BoundCase{"minutesDownOneAboveTheTop", kDown, 100, 1200, 100, 1199},
                      BoundCase{"minutesDownFiveAboveTheTop", kLeft, 100, 1200, 100, 1195},
                      BoundCase{"minutesUpOneBelowZero", kUp, 100, -10, 100, -9},
                      BoundCase{"minutesUpFiveBelowZero", kRight, 100, -10, 100, -5},
                      // Nor does a step move a value the other way.
                      BoundCase{"minutesUpOneAboveTheTop", kUp, 100, 1200, 100, 1200},
                      BoundCase{"minutesDownFiveFromBelowZero", kLeft, 100, -10, 100, -10}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- what the keys redraw on the bar ---------------------------------------

constexpr std::uint8_t kSmearChar = '#', kSmearAttr = 0x1E;
void SmearBar() {
  Machine& m = Pc();
  for (int i = 0; i < 160; ++i) {
    const std::uint32_t a =
        Machine::Linear(m.Display().Segment(), static_cast<std::uint16_t>(i * 2));
    m.WriteB(a, kSmearChar);
    m.WriteB(a + 1, kSmearAttr);
  }
}

struct Drawn {
  int col, row;
  std::uint8_t ch, attr;
};
struct RedrawCase {
  const char* name;
  std::uint8_t page;
  bool barRemoved;
  bool vip, kill;
  std::uint16_t bios;
  std::vector<Drawn> cells;  // every cell of rows 1-2 the key draws
  int minutesGone = 0;       // of the call, before the key
};
void PrintTo(const RedrawCase& c, std::ostream* os) { *os << c.name; }

class Redraw : public ::testing::TestWithParam<RedrawCase> {};

TEST_P(Redraw, OnlyTheFieldThatChanged) {
  const RedrawCase& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  pc.Run([&] {
    Remote(wire, 100, 17);
    SetRecordNumber(CallerRecord, cf::Vip, c.vip);
    SetRecordNumber(CallerRecord, cf::KillUser, c.kill);
    StatusShowPage(c.page);
    if (c.barRemoved) StatusShowPage(10);
    SmearBar();
    pc.clock().AdvanceSeconds(60ull * static_cast<unsigned>(c.minutesGone));
    CallerTypesZ(wire);
    pc.machine().Keys().TypeKeys({{c.bios, kShift}});
    DoorGetKey();
  });
  for (int row = 1; row <= 2; ++row)
    for (int col = 1; col <= 80; ++col) {
      std::uint8_t ch = kSmearChar, attr = kSmearAttr;
      for (const Drawn& d : c.cells)
        if (d.col == col && d.row == row) ch = d.ch, attr = d.attr;
      EXPECT_EQ(pc.Char(col, row), ch) << "column " << col << " row " << row;
      EXPECT_EQ(pc.Attr(col, row), attr) << "column " << col << " row " << row;
    }
  EXPECT_EQ(wire.sent, "");
}

std::vector<Drawn> Field(int col, int row, const std::string& text, std::uint8_t attr) {
  std::vector<Drawn> cells;
  for (std::size_t i = 0; i < text.size(); ++i)
    cells.push_back({col + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attr});
  return cells;
}

INSTANTIATE_TEST_SUITE_P(
    HotKeys, Redraw,
    ::testing::Values(
        RedrawCase{"page2ShiftUp", 2, false, false, false, kUp, Field(7, 2, " 18", kValueAttr)},
        // The minutes left of the call, not those it started with.
        RedrawCase{"page2ShiftUpLater", 2, false, false, false, kUp, Field(7, 2, " 15", kValueAttr),
                   3},
        RedrawCase{"page2ShiftLeft", 2, false, false, false, kLeft, Field(7, 2, " 12", kValueAttr)},
        RedrawCase{"page2ShiftPgUp", 2, false, false, false, kPgUp, Field(7, 1, "105", kValueAttr)},
        RedrawCase{"page2ShiftPgDn", 2, false, false, false, kPgDn, Field(7, 1, " 95", kValueAttr)},
        RedrawCase{"page1ShiftUp", 1, false, false, false, kUp, {}},
        RedrawCase{"page1ShiftPgUp", 1, false, false, false, kPgUp, {}},
        RedrawCase{"page1VipOn", 1, false, false, false, kIns, {{78, 1, 4, Attr(138, 15)}}},
        RedrawCase{"page1VipOff", 1, false, true, false, kIns, {{78, 1, ' ', kLabelAttr}}},
        RedrawCase{"page2Vip", 2, false, false, false, kIns, {}},
        RedrawCase{"page2KillOn", 2, false, false, false, kDel, {{62, 2, 4, Attr(140, 15)}}},
        RedrawCase{"page2KillOff", 2, false, false, true, kDel, {{62, 2, ' ', kLabelAttr}}},
        RedrawCase{"page1Kill", 1, false, false, false, kDel, {}},
        RedrawCase{"barRemovedShiftUp", 2, true, false, false, kUp, {}},
        RedrawCase{"barRemovedShiftPgUp", 2, true, false, false, kPgUp, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- sounds ---------------------------------------------------------------

TEST(HotKeySounds, SysopClickIs200HzThenSilence) {
  VirtualPc pc;
  pc.Run([] { SysopClick(); });
  EXPECT_EQ(Tones(pc), (std::vector<std::uint16_t>{200, 0}));
}

struct SweepCase {
  const char* name;
  bool killBefore;
  int from, step;
};
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class Sweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Sweep, ShiftDeleteSweepsTheSpeaker) {
  const SweepCase& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  pc.Run([&] {
    Remote(wire);
    SetRecordNumber(CallerRecord, cf::KillUser, c.killBefore);
    CallerTypesZ(wire);
    pc.machine().Keys().TypeKeys({{kDel, kShift}});
    DoorGetKey();
  });
  EXPECT_EQ(RecordNumber(CallerRecord, cf::KillUser) != 0, !c.killBefore);
  const std::vector<std::uint16_t> tones = Tones(pc);
  ASSERT_EQ(tones.size(), 2002u);
  for (int i = 0; i <= 2000; ++i)
    ASSERT_EQ(tones[static_cast<std::size_t>(i)], c.from + c.step * i) << "tone " << i;
  EXPECT_EQ(tones.back(), 0);
}

INSTANTIATE_TEST_SUITE_P(HotKeys, Sweep,
                         ::testing::Values(SweepCase{"turningOffSweepsUp", true, 2000, 1},
                                           SweepCase{"turningOnSweepsDown", false, 4000, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Shift+End ------------------------------------------------------------

struct LinesCase {
  const char* name;
  bool mono;
  std::uint8_t barPage;   // 0: no bar
  std::vector<int> rows;  // after each press
};
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class ScreenLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ScreenLines, ShiftEndTogglesOnColourOnly) {
  const LinesCase& c = GetParam();
  VirtualPcOptions options;
  options.mono = c.mono;
  VirtualPc pc(std::move(options));
  WireRecorder wire;
  struct After {
    int rows, top, bottom, mode;
    bool extra;
    std::string row1;
  };
  std::vector<After> after;
  pc.Run([&] {
    Remote(wire);
    DoorSettings.MonoDisplay = c.mono;  // as the kit's start finds a mode-7 screen
    if (c.barPage) StatusShowPage(c.barPage);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      CallerTypesZ(wire);
      pc.machine().Keys().TypeKeys({{kEnd, kShift}});
      EXPECT_EQ(DoorGetKey(), 'z');
      after.push_back({ScreenHeight(), WindMinY(), WindMaxY(), LastMode() & 0xFF,
                       DoorSettings.ExtraLinesMode, pc.RowTrimmed(1)});
    }
  });
  ASSERT_EQ(after.size(), c.rows.size());
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    SCOPED_TRACE("press " + std::to_string(i + 1));
    EXPECT_EQ(after[i].rows, c.rows[i]);
    EXPECT_EQ(after[i].extra, c.rows[i] > 25);
    EXPECT_EQ(after[i].mode, c.mono ? 7 : 3);
    EXPECT_EQ(after[i].top, c.barPage ? 3 : 1);
    EXPECT_EQ(after[i].bottom, c.rows[i]);
    // The mode change clears the screen; only the bar comes back.
    if (c.barPage == 5)
      EXPECT_EQ(after[i].row1.substr(0, 16), " Alt: [C]hat    ");
    else
      EXPECT_EQ(after[i].row1, "");
  }
  EXPECT_EQ(wire.sent, "");
}

INSTANTIATE_TEST_SUITE_P(HotKeys, ScreenLines,
                         ::testing::Values(LinesCase{"colourToggles", false, 0, {50, 25, 50}},
                                           LinesCase{"colourWithBar", false, 5, {50, 25}},
                                           LinesCase{"monoStays25", true, 0, {25, 25}},
                                           LinesCase{"monoWithBar", true, 5, {25}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Alt+T ----------------------------------------------------------------

struct PromptCase {
  const char* name;
  Keys typed;  // after Alt+T
  std::string wire;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

Keys Then(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class TypeFile : public ::testing::TestWithParam<PromptCase> {};

TEST_P(TypeFile, NameFromTheLocalKeyboardOnly) {
  const PromptCase& c = GetParam();
  ScratchDir dir;
  dir.Write("SHOW.TXT", "hello\r\nworld\r\n");
  VirtualPc pc;
  WireRecorder wire;
  int got = -1;
  std::uint8_t x = 0, y = 0, attr = 0;
  pc.Run([&] {
    Remote(wire);
    StatusShowPage(5);
    GotoXY(6, 9);
    SetTextAttr(0x1A);
    // The caller's byte is there all along; the prompt must leave it.
    wire.incoming = "q";
    pc.machine().Keys().TypeKeys(Then({{kAltT, 0}}, c.typed));
    got = DoorGetKey();
    x = WhereX();
    y = WhereY();
    attr = TextAttr();
  });
  EXPECT_EQ(got, 'q');
  EXPECT_EQ(wire.sent, c.wire);
  EXPECT_FALSE(pc.machine().Keys().KeysQueued());
  // The bar shows its page again.
  EXPECT_EQ(DoorSettings.StatusPage, 5);
  EXPECT_EQ(pc.RowTrimmed(1).substr(0, 16), " Alt: [C]hat    ");
  if (c.wire.empty()) {
    // Nothing shown: the cursor and colours are the door's again.
    EXPECT_EQ(x, 6);
    EXPECT_EQ(y, 9);
    EXPECT_EQ(attr, 0x1A);
  }
}

const std::string kShown = "\r\nhello\r\nworld\r\n";

INSTANTIATE_TEST_SUITE_P(
    HotKeys, TypeFile,
    ::testing::Values(PromptCase{"nameAndEnter", Then(Text("SHOW.TXT"), {{kEnter, 0}}), kShown},
                      PromptCase{"backspaceCorrects",
                                 Then(Text("SHOW.TXX"),
                                      Then({{kBackspace, 0}}, Then(Text("T"), {{kEnter, 0}}))),
                                 kShown},
                      PromptCase{"escapeGivesNothing", Then(Text("SHOW.TXT"), {{kEscKey, 0}}), ""},
                      PromptCase{"missingFile", Then(Text("NOPE.TXT"), {{kEnter, 0}}), ""},
                      PromptCase{"emptyName", {{kEnter, 0}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- chat -------------------------------------------------------------------

TEST(ChatSession, BothSidesTypeIntoOneTextUntilTheSysopsEscape) {
  ScratchDir dir;
  dir.Write("CHATSTAR.ASC", "Chat on\r\n");
  dir.Write("CHATEND.ASC", "Chat off\r\n");
  VirtualPc pc;
  WireRecorder wire;
  int got = -1;
  std::uint8_t page = 0;
  // Each step happens when the kit next looks at the line with nothing
  // else waiting: a local key or the caller's bytes.
  std::deque<std::function<void()>> steps;
  const auto local = [&](std::uint16_t code) {
    steps.push_back([&pc, code] { pc.machine().Keys().TypeKeys({{code, 0}}); });
  };
  const auto caller = [&](std::string bytes) {
    steps.push_back([&wire, bytes] { wire.incoming += bytes; });
  };
  local(kAltC);
  local(0x2348);  // H
  local(0x1769);  // i
  caller("yo");
  caller("\b");
  local(kF2);  // a hot key inside chat
  caller(ESC + "[A");
  local(kEnter);
  local(0x2D78);  // x
  local(kBackspace);
  local(kEscKey);
  caller("z");
  const int status = pc.Run([&] {
    Remote(wire);
    GotoXY(1, 9);
    wire.onPoll = [&] {
      if (wire.incoming.empty() && !steps.empty()) {
        auto step = steps.front();
        steps.pop_front();
        step();
      }
    };
    got = DoorGetKey();
    page = DoorSettings.StatusPage;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, 'z');
  EXPECT_TRUE(steps.empty());
  const std::string S = kSysopColour, C = kCallerColour;
  const std::string erase = ESC + "[1D ";
  EXPECT_EQ(wire.sent, "Chat on\r\n" + S + "H" + S + "i" + C + "y" + C + "o" + erase + C + "\b" +
                           C + "\xC8" + "\r\n" + S + "\r" + S + "x" + erase + S + "\b" + S + ESC +
                           "Chat off\r\n");
  // F2 drew page 2 and was not echoed.
  EXPECT_EQ(page, 2);
  EXPECT_EQ(pc.Row(1).substr(0, 6), " LvL [");
  // The local screen: the sysop's colour, the caller's, and the erased "o"
  // overwritten by the caller's Up key.
  EXPECT_EQ(pc.Row(9).substr(0, 7), "Chat on");
  const std::vector<std::tuple<int, std::uint8_t, std::uint8_t>> row10 = {
      {1, 'H', kSysopAttr}, {2, 'i', kSysopAttr}, {3, 'y', kCallerAttr}, {4, 200, kCallerAttr}};
  for (const auto& [col, ch, attr] : row10) {
    EXPECT_EQ(pc.Char(col, 10), ch) << "column " << col;
    EXPECT_EQ(pc.Attr(col, 10), attr) << "column " << col;
  }
  EXPECT_EQ(pc.Char(5, 10), ' ');
}

}  // namespace
