// The kit's own hang-up on a remote call: DTR dropped for eight ticks
// through the modem layer and raised again, then the door ends with 0.
#include <gtest/gtest.h>

#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "platform/machine.h"
#include "tests/remote_board.h"

namespace {

constexpr double kMicrosPerTick = 86400e6 / 1573040;
constexpr std::uint16_t kAltH = 0x2300;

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
                                   pc.machine().TypeKeys({{kAltH, 0x08}});
                                   DoorGetKey();
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
