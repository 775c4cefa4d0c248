// The kit's own hang-up on a remote call: what was sent reaches the
// caller first (a second at most), then DTR is dropped for eight ticks
// through the modem layer and raised again, and the door ends with 0.
#include <gtest/gtest.h>

#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/pc/machine.h"
#include "tests/remote_board.h"

namespace {

constexpr double kMicrosPerTick = 86400e6 / 1573040;
constexpr std::uint16_t kAltH = 0x2300;
constexpr std::uint16_t kAltL = 0x2600;
constexpr std::uint8_t kAltShift = 0x08;

struct HangUpCase {
  const char* name;
  std::function<void(VirtualPc&)> hangUp;
};
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUp, DropsDtrForEightTicksAndEndsWithZero) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  const int status = board.Run(pc, [&] { GetParam().hangUp(pc); });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(board.line->HungUp());
  // The BBS's raise, then the drop and the raise of the hang-up; the close
  // at exit leaves DTR up.
  const auto& changes = board.line->DtrChanges();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_FALSE(changes[1].on);
  EXPECT_TRUE(changes[2].on);
  const double low = static_cast<double>(changes[2].micros - changes[1].micros) / kMicrosPerTick;
  EXPECT_GT(low, 8.0);  // eight whole ticks, the tick count moving nine times
  EXPECT_LE(low, 10.0);
  EXPECT_TRUE(board.line->Dtr());
}

INSTANTIATE_TEST_SUITE_P(
    RemoteCall, HangUp,
    ::testing::Values(HangUpCase{"doorHangUp", [](VirtualPc&) { DoorHangUp(); }},
                      HangUpCase{"sysopAltH",
                                 [](VirtualPc& pc) {
                                   pc.machine().Keys().TypeKeys({{kAltH, kAltShift}});
                                   DoorGetKey();
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the last screens reach the caller ----

// A screenful of a display file, long enough that most of it is still on
// its way when the kit hangs up.
std::string DisplayFile(const char* title) {
  std::string s = title;
  s += "\r\n";
  for (int i = 0; i < 8; ++i) s += std::string(70, static_cast<char>('a' + i)) + "\r\n";
  return s;
}

struct EndingCase {
  const char* name;
  const char* file;  // display file shown on the way out, if any
  std::function<void(VirtualPc&)> end;
  std::string last;  // the last text the caller must read
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class LastScreen : public ::testing::TestWithParam<EndingCase> {};

TEST_P(LastScreen, ReachesTheCallerBeforeTheLineDrops) {
  const EndingCase& c = GetParam();
  RemoteBoard board;
  if (c.file != nullptr) board.dir.Write(std::string(c.file) + ".ASC", DisplayFile(c.file));
  VirtualPc pc(board.Options());
  const int status = board.Run(pc, [&] {
    board.line->Pace(4000, 64);  // a caller at about 40 kbit/s
    c.end(pc);
  });
  const std::string& got = board.line->Received();
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(board.line->HungUp());
  EXPECT_EQ(board.line->ReceivedAtHangUp(), got.size());
  if (c.file != nullptr) {
    EXPECT_NE(got.find(DisplayFile(c.file)), std::string::npos);
  }
  ASSERT_GE(got.size(), c.last.size());
  EXPECT_EQ(got.substr(got.size() - c.last.size()), c.last);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteCall, LastScreen,
    ::testing::Values(EndingCase{"timeExpired", nullptr,
                                 [](VirtualPc&) {
                                   MinutesAllowed = 1;
                                   DoorGetKey();
                                 },
                                 "Your time limit has expired, please call back tomorrow."},
                      EndingCase{"inactivity", "TIMEOUT", [](VirtualPc&) { DoorGetKey(); },
                                 " on Monday December 21, 1998."},
                      EndingCase{"lockout", "LOCKOUT",
                                 [](VirtualPc& pc) {
                                   pc.machine().Keys().TypeKeys({{kAltL, kAltShift}});
                                   DoorGetKey();
                                 },
                                 DisplayFile("LOCKOUT")}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller who takes nothing more holds the node for about a second.
TEST(RemoteCall, HangUpWaitsForOutputASecondAtMost) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  std::uint64_t hangUpAt = 0;
  const int status = board.Run(pc, [&] {
    board.line->SetCts(false);
    for (int i = 0; i < 8; ++i) DoorWrite(String255(std::string(250, '.').c_str()));
    hangUpAt = board.line->Now();
    DoorHangUp();
  });
  EXPECT_EQ(status, 0);
  const auto& changes = board.line->DtrChanges();
  ASSERT_GE(changes.size(), 2u);
  EXPECT_FALSE(changes[1].on);
  const double waited = static_cast<double>(changes[1].micros - hangUpAt) / 1e6;
  EXPECT_GE(waited, 0.95);
  EXPECT_LE(waited, 1.1);
  EXPECT_EQ(board.line->Received(), "");
}

}  // namespace
