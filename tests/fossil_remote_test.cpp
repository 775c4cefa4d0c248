// A remote call whose drop file asks for the FOSSIL (CommDriver 3), from
// DoorInit and DoorOpenPort to the exit, beside the same call over the
// UART on the same board: the caller gets the same bytes, the door ends
// with the same code, and the BBS gets the same records back, lost
// carrier included.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "comm/port_table.h"
#include "comm/timers.h"
#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/pc/machine.h"
#include "platform/runtime.h"
#include "tests/fossil_rig.h"
#include "tests/remote_board.h"

namespace {

namespace cf = caller_field;
namespace bf = config_field;

constexpr std::uint64_t kDropAt = 200'000;
// Only so that a door that misses the drop does not wait for ever.
constexpr std::uint64_t kLineFreedAt = 5'000'000;

struct CallCase {
  const char* name;
  int status;
  std::int32_t minutesLeft;
  // What the caller must have seen (so that equal wires are not both empty).
  const char* seen;
  std::function<void(VirtualPc&, CallerLine&)> body;
  // Minutes of the call gone before the body runs.
  int minutesIn = 0;
  // Carrier drops a moment into the body, while the door waits: the
  // door must notice it at once.
  bool dropsCarrier = false;
};
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

struct Call {
  int status = -1;
  std::string wire;
  std::string out;
  std::string dropFile;  // CommDriver left out
  std::int32_t minutesLeft = 0;
  std::string config;
  bool hungUp = false;
  bool dtr = false;
  bool portsClosed = false;
  bool throughFossil = false;  // the FOSSIL's port 0 initialised at the end
  double lateSeconds = 0;
};

Call RunCall(const CallCase& c, bool fossil) {
  RemoteBoard board;
  board.fossil = fossil;
  board.dir.Write("PICTURE.ANS", FossilTestPicture());
  VirtualPc pc(board.Options());
  std::uint64_t droppedAt = 0;
  Call call;
  call.status = board.Run(pc, [&] {
    CallerLine& line = *board.line;
    pc.clock().AdvanceSeconds(c.minutesIn * 60);
    if (c.dropsCarrier) {
      droppedAt = line.Now() + kDropAt;
      line.At(droppedAt, [](CallerLine& l) { l.SetCarrier(false); });
      line.At(line.Now() + kLineFreedAt, [](CallerLine& l) { l.SetCts(true); });
    }
    c.body(pc, line);
  });
  call.wire = board.line->Received();
  call.out = pc.out();
  // The one field the two calls differ in by design.
  CallerRecordBlock handedBack = board.CallerOnDisk();
  SetRecordNumber(handedBack, cf::CommDriver, 0);
  call.dropFile.assign(handedBack.begin(), handedBack.end());
  call.minutesLeft = RecordNumber(handedBack, cf::MinutesLeft);
  call.config = board.dir.Read("EXPRESS.CF0");
  call.hungUp = board.line->HungUp();
  call.dtr = board.line->Dtr();
  call.portsClosed = NoPortOpen();
  const ResidentFossil* resident = ResidentFossil::Of(pc.machine());
  call.throughFossil = resident != nullptr && resident->Initialized(0);
  if (c.dropsCarrier) call.lateSeconds = static_cast<double>(board.line->Now() - droppedAt) / 1e6;
  return call;
}

class FossilRemoteCall : public ::testing::TestWithParam<CallCase> {};

TEST_P(FossilRemoteCall, EndsAsOverTheUart) {
  const CallCase& c = GetParam();
  const Call uart = RunCall(c, false);
  const Call fossil = RunCall(c, true);
  EXPECT_EQ(uart.status, c.status);
  EXPECT_EQ(fossil.status, c.status);
  EXPECT_NE(uart.wire.find(c.seen), std::string::npos) << uart.wire;
  EXPECT_EQ(fossil.wire, uart.wire);
  EXPECT_EQ(fossil.out, uart.out);
  EXPECT_EQ(uart.minutesLeft, c.minutesLeft);
  EXPECT_TRUE(fossil.dropFile == uart.dropFile) << "minutes left " << fossil.minutesLeft;
  EXPECT_TRUE(fossil.config == uart.config);
  EXPECT_EQ(fossil.hungUp, uart.hungUp);
  EXPECT_EQ(fossil.dtr, uart.dtr);
  EXPECT_TRUE(uart.portsClosed);
  EXPECT_TRUE(fossil.portsClosed);
  EXPECT_FALSE(uart.throughFossil);
  EXPECT_TRUE(fossil.throughFossil);
  EXPECT_LT(fossil.lateSeconds, 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteCall, FossilRemoteCall,
    ::testing::Values(CallCase{"pictureAndKeys", 0, 30, "keys 200 113\r\n",
                               [](VirtualPc&, CallerLine& line) {
                                 DoorClearScreen();
                                 DoorShowFile("PICTURE.ANS", false);
                                 DoorGotoXY(10, 5);
                                 DoorWriteLn("|14Press |11a key|07 ...");
                                 line.Send(
                                     "\x1b[A"
                                     "q");
                                 const std::uint8_t up = DoorGetKey();
                                 const std::uint8_t q = DoorGetKey();
                                 DoorWriteLn(String255("keys ") + std::to_string(up) + " " +
                                             std::to_string(q));
                               }},
                      CallCase{"runTimeError", 0, 30, "Range check at ",
                               [](VirtualPc&, CallerLine&) { RunError(201); }},
                      CallCase{"lostCarrierBetweenWrites", 99, 25, "before the line went\r\n",
                               [](VirtualPc&, CallerLine& line) {
                                 DoorWriteLn("before the line went");
                                 line.SetCarrier(false);
                                 ReleaseTimeSlice();
                                 DoorWrite("gone?");
                               },
                               5},
                      CallCase{"lostCarrierWhileSending", 99, 27, "",
                               [](VirtualPc&, CallerLine& line) {
                                 SetRecordString(BbsConfig, bf::BoardName, "Changed in the call");
                                 line.SetCts(false);
                                 const String255 chunk(std::string(250, '=').c_str());
                                 for (int i = 0; i < 40; ++i) DoorWrite(chunk);
                               },
                               3, true},
                      CallCase{"lostCarrierWhileReadingAKey", 99, 28, "Your choice: y\r\n",
                               [](VirtualPc&, CallerLine& line) {
                                 DoorWrite("Your choice: ");
                                 line.Send("y");
                                 DoorWriteLn(
                                     String255(std::string(1, static_cast<char>(DoorGetKey()))));
                                 DoorGetKey();
                               },
                               2, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
