// A caller who stops reading while the door sends, over the UART and the
// FOSSIL: the door waits for room, and the wait ends as the call would
// end for an inactive caller once no byte has left for the inactivity
// limit, or at once on the sysop's Alt+H; a caller who reads, however
// slowly or late, gets every byte and the call goes on.
#include <gtest/gtest.h>

#include "comm/port_services.h"
#include "comm/timers.h"
#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "tests/remote_board.h"

namespace {

namespace cf = caller_field;

constexpr std::uint16_t kAltH = 0x2300;
constexpr std::uint8_t kAltShift = 0x08;
constexpr std::uint64_t kSecond = 1'000'000;
// Only so that a door that never ends the wait does not wait for ever.
constexpr std::uint64_t kCallerGoneAt = 600 * kSecond;
// Four times what the port's ring holds.
constexpr int kChunks = 80;
constexpr std::size_t kChunk = 250;

struct StallCase {
  const char* name;
  bool fossil;
  std::function<void(CallerLine&, VirtualPc&)> caller;
  bool hangsUp;
  std::uint64_t endsAfter, endsBefore;  // when DTR drops, or the body ends
  std::int32_t minutesLeft;             // written back, the records home (-1: as the end says)
};
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

void StopsReading(CallerLine& line, VirtualPc&) { line.SetCts(false); }
void PressesAltHAt70s(CallerLine& line, VirtualPc& pc) {
  line.SetCts(false);
  line.At(70 * kSecond, [&pc](CallerLine&) { pc.machine().Keys().TypeKeys({{kAltH, kAltShift}}); });
}
// A caller at 50 bytes a second: the whole output takes longer than the
// inactivity limit.
void ReadsSlowly(CallerLine& line, VirtualPc&) { line.Pace(50, 4096); }
void ReadsAfter170s(CallerLine& line, VirtualPc&) {
  line.SetCts(false);
  line.At(170 * kSecond, [](CallerLine& l) { l.SetCts(true); });
}

class StalledOutput : public ::testing::TestWithParam<StallCase> {};

TEST_P(StalledOutput, EndsAsForAnInactiveCallerOrOnAltHButNeverForAReader) {
  const StallCase& c = GetParam();
  RemoteBoard board;
  board.fossil = c.fossil;
  VirtualPc pc(board.Options());
  const std::string chunk(kChunk, '=');
  std::uint64_t bodyEnded = 0;
  const int status = board.Run(pc, [&] {
    CallerLine& line = *board.line;
    c.caller(line, pc);
    line.At(kCallerGoneAt, [](CallerLine& l) { l.SetCarrier(false); });
    for (int i = 0; i < kChunks; ++i) DoorWrite(String255(chunk.c_str()));
    while (PortCarrier(PortHandle) && DoorOutputPending()) ReleaseTimeSlice();
    bodyEnded = line.Now();
  });
  const CallerLine& line = *board.line;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc.out(), "");
  EXPECT_EQ(line.HungUp(), c.hangsUp);
  std::uint64_t end = bodyEnded;
  for (const CallerLine::DtrChange& d : line.DtrChanges())
    if (!d.on) {
      end = d.micros;
      break;
    }
  EXPECT_GE(end, c.endsAfter);
  EXPECT_LT(end, c.endsBefore);
  // Written back when the door ended, a moment after `end`.
  const std::int32_t minutesLeft =
      c.minutesLeft >= 0 ? c.minutesLeft : 30 - static_cast<std::int32_t>(end / (60 * kSecond));
  EXPECT_EQ(RecordNumber(board.CallerOnDisk(), cf::MinutesLeft), minutesLeft);
  if (!c.hangsUp) {
    std::string all;
    for (int i = 0; i < kChunks; ++i) all += chunk;
    EXPECT_EQ(line.Received().substr(line.Received().size() - all.size()), all);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RemoteCall, StalledOutput,
    ::testing::Values(
        StallCase{"uartStopsReading", false, StopsReading, true, 180 * kSecond, 183 * kSecond, 27},
        StallCase{"fossilStopsReading", true, StopsReading, true, 180 * kSecond, 183 * kSecond, 27},
        StallCase{"uartAltH", false, PressesAltHAt70s, true, 70 * kSecond, 72 * kSecond, 29},
        StallCase{"fossilAltH", true, PressesAltHAt70s, true, 70 * kSecond, 72 * kSecond, 29},
        StallCase{"uartSlowReader", false, ReadsSlowly, false, 240 * kSecond, 400 * kSecond, -1},
        StallCase{"fossilSlowReader", true, ReadsSlowly, false, 240 * kSecond, 400 * kSecond, -1},
        StallCase{"uartLateReader", false, ReadsAfter170s, false, 170 * kSecond, 172 * kSecond, 28},
        StallCase{"fossilLateReader", true, ReadsAfter170s, false, 170 * kSecond, 172 * kSecond,
                  28}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
