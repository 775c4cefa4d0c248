// A caller who hangs up while the door waits for room to send: the line
// is held (CTS down, as a dead modem leaves it) and would never take
// another byte, so the wait itself must notice that carrier is gone.
#include <gtest/gtest.h>

#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "tests/remote_board.h"

namespace {

namespace cf = caller_field;
namespace bf = config_field;

constexpr std::uint64_t kDropAt = 200'000;
// Only so that a door that misses the drop does not wait for ever.
constexpr std::uint64_t kLineFreedAt = 5'000'000;

struct WaitCase {
  const char* name;
  std::function<void(CallerLine&)> wait;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class LostCarrier : public ::testing::TestWithParam<WaitCase> {};

TEST_P(LostCarrier, WhileWaitingForRoomEndsWith99AndHandsBothRecordsBack) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  std::uint64_t droppedAt = 0;
  const int status = board.Run(pc, [&] {
    pc.clock().AdvanceSeconds(3 * 60);
    SetRecordString(BbsConfig, bf::BoardName, "Changed in the call");
    CallerLine& line = *board.line;
    line.SetCts(false);
    droppedAt = line.Now() + kDropAt;
    line.At(droppedAt, [](CallerLine& l) { l.SetCarrier(false); });
    line.At(line.Now() + kLineFreedAt, [](CallerLine& l) { l.SetCts(true); });
    GetParam().wait(line);
  });
  const double late = static_cast<double>(board.line->Now() - droppedAt) / 1e6;
  EXPECT_EQ(status, 99);
  EXPECT_EQ(pc.out(), "No carrier..., Exiting with error level 99.\r\n");
  EXPECT_LT(late, 0.2);
  EXPECT_EQ(RecordNumber(board.CallerOnDisk(), cf::MinutesLeft), 27);
  EXPECT_NE(board.dir.Read("EXPRESS.CF0").find("Changed in the call"), std::string::npos);
  EXPECT_TRUE(NoPortOpen());
}

INSTANTIATE_TEST_SUITE_P(RemoteCall, LostCarrier,
                         ::testing::Values(WaitCase{"whileSending",
                                                    [](CallerLine&) {
                                                      const String255 chunk(
                                                          std::string(250, '=').c_str());
                                                      for (int i = 0; i < 40; ++i) DoorWrite(chunk);
                                                    }},
                                           WaitCase{"whileReadingAKey",
                                                    [](CallerLine& line) {
                                                      while (
                                                          PortTable.PortTransmitReady(PortHandle))
                                                        DoorSendChar('=');
                                                      line.Send("k");
                                                      DoorGetKey();
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
