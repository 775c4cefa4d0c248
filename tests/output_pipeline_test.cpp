// What reaches the caller and the local screen through DoorWrite and the
// wrappers built on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

const std::string ESC = "\x1b";

struct Case {
  const char* name;
  bool ansi;
  std::function<void()> write;
  std::string wire;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Wire : public ::testing::TestWithParam<Case> {};

TEST_P(Wire, BytesSentToTheCaller) {
  const Case& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  const int status = pc.Run([&] {
    wire.Install();
    DoorSettings.Ansi = c.ansi;
    c.write();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wire.sent, c.wire);
}

String255 Repeat(char c, std::size_t n) { return String255(std::string(n, c)); }

INSTANTIATE_TEST_SUITE_P(
    Output, Wire,
    ::testing::Values(Case{"emptyTextSendsNothing", true, [] { DoorWrite(""); }, ""},
                      Case{"emptyLineIsCrLf", true, [] { DoorWriteLn(""); }, "\r\n"},
                      Case{"newLine", true, [] { DoorNewLine(); }, "\r\n"},
                      Case{"gotoRowFirst", true, [] { DoorGotoXY(11, 9); }, ESC + "[9;11H"},
                      Case{"gotoNoPadding", false, [] { DoorGotoXY(12, 5); }, ESC + "[5;12H"},
                      Case{"brightForeground", true, [] { DoorTextColor(14); }, ESC + "[0;1;33m"},
                      Case{"blinkBlack", true, [] { DoorTextColor(128); }, ESC + "[5;30m"},
                      Case{"background", true, [] { DoorTextBackground(1); }, ESC + "[44m"},
                      Case{"coloursNeedAnsi", false,
                           [] {
                             DoorTextColor(14);
                             DoorTextBackground(1);
                           },
                           ""},
                      Case{"cursorAndClearWithoutAnsi", false,
                           [] {
                             DoorClearScreen();
                             DoorSaveCursor();
                             DoorRestoreCursor();
                           },
                           ESC + "[2J" + ESC + "[s" + ESC + "[u"},
                      Case{"quietDropsBell", true,
                           [] {
                             DoorSettings.Quiet = true;
                             DoorWrite(
                                 "a\x07"
                                 "b");
                           },
                           "ab"},
                      Case{"bellKeptWhenNotQuiet", true,
                           [] {
                             DoorWrite(
                                 "a\x07"
                                 "b");
                           },
                           "a\x07"
                           "b"},
                      Case{"fullTextGetsNoLineEnd", true, [] { DoorWriteLn(Repeat('x', 255)); },
                           std::string(255, 'x')},
                      Case{"oneShortKeepsOnlyCr", true, [] { DoorWriteLn(Repeat('x', 254)); },
                           std::string(254, 'x') + "\r"}));

TEST(ForegroundSequence, RuleForEveryValidColour) {
  const struct {
    std::uint8_t colour;
    const char* sequence;
  } table[] = {{0, "[0;30"},   {1, "[0;34"},     {4, "[0;31"},    {7, "[0;37"},
               {8, "[0;1;30"}, {14, "[0;1;33"},  {15, "[0;1;37"}, {128, "[5;30"},
               {129, "[5;34"}, {142, "[5;1;33"}, {143, "[5;1;37"}};
  for (const auto& t : table)
    EXPECT_EQ(ForegroundSequence(t.colour).Str(), ESC + t.sequence) << int(t.colour);
  EXPECT_EQ(BackgroundSequence(6).Str(), ESC + "[43");
}

TEST(Carrier, LostCarrierEndsTheDoorWith99OnTheLocalConsoleOnly) {
  VirtualPc pc;
  WireRecorder wire;
  bool after = false;
  const int status = pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = true;
    wire.carrier = false;
    DoorWrite("");  // even an empty text checks
    after = true;
  });
  EXPECT_EQ(status, 99);
  EXPECT_FALSE(after);
  EXPECT_EQ(pc.out(), "No carrier..., Exiting with error level 99.\r\n");
  EXPECT_EQ(wire.sent, "");
}

TEST(Carrier, LocalModeNeverTouchesThePort) {
  VirtualPc pc;
  WireRecorder wire;
  const int status = pc.Run([&] {
    wire.Install();
    DoorSettings.LocalMode = true;
    DoorSettings.CarrierCheck = false;
    wire.carrier = false;
    DoorWriteLn("hello");
    DoorGotoXY(3, 3);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wire.sent, "");
  EXPECT_EQ(wire.carrierQueries, 0);
  EXPECT_EQ(pc.RowTrimmed(1), "hello");
}

// The local screen mirrors the caller: the same text shows the same cells
// whether or not a caller is on the line.
TEST(Mirror, LocalScreenIsTheSameInLocalAndRemoteCalls) {
  const auto draw = [] {
    DoorSettings.Ansi = true;
    DoorClearScreen();
    DoorGotoXY(5, 3);
    DoorTextColor(14);
    DoorTextBackground(1);
    DoorWriteLn("Mirror");
    DoorTextColor(5);
    DoorWrite("line two");
  };
  const auto cells = [](const VirtualPc& pc) {
    std::string s;
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) s += {char(pc.Char(c, r)), char(pc.Attr(c, r))};
    return s;
  };
  VirtualPc local;
  local.Run([&] {
    DoorSettings.CarrierCheck = false;  // as DoorInit leaves a local call
    draw();
  });

  VirtualPc remote;
  WireRecorder wire;
  remote.Run([&] {
    wire.Install();
    draw();
  });
  const std::string a = cells(local), b = cells(remote);
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
  EXPECT_TRUE(diff.first == a.end()) << "first differing cell: " << (diff.first - a.begin()) / 2;
  EXPECT_EQ(remote.Char(5, 3), 'M');
  EXPECT_EQ(remote.Attr(5, 3), 0x1E);
  EXPECT_FALSE(wire.sent.empty());
}

}  // namespace
