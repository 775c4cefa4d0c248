// The end of a remote call: the caller handed back to the BBS still on
// line, with what was sent given time to leave and DTR left up, however
// the door ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "comm/port_table.h"
#include "comm/timers.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/runtime.h"
#include "tests/remote_board.h"

namespace {

namespace cf = caller_field;

constexpr double kMicrosPerTick = 86400e6 / 1573040;

TEST(RemoteExit, TheCallerStaysOnLineWithDtrUp) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  const int status = board.Run(pc, [] { DoorWriteLn("Bye for now."); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(board.line->Received(), "Bye for now.\r\n");
  EXPECT_FALSE(board.line->HungUp());
  EXPECT_TRUE(board.line->Dtr());
  EXPECT_TRUE(board.line->Rts());
  EXPECT_TRUE(NoPortOpen());
  EXPECT_FALSE(DoorSettings.CarrierCheck);
  EXPECT_EQ(PortHandle, nullptr);
}

// The caller's side holds the door's last lines back (CTS down) for a
// moment: they still reach the caller before the port is let go.
TEST(RemoteExit, PendingOutputGetsItsTimeWhileTheCallerIsThere) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  const std::string last(200, '#');
  const int status = board.Run(pc, [&] {
    board.line->SetCts(false);
    DoorWrite(String255(last.c_str()));
    board.line->At(board.line->Now() + 300'000, [](CallerLine& l) { l.SetCts(true); });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(board.line->Received(), last);
  EXPECT_TRUE(board.line->Dtr());
}

// A caller who never takes them does not keep the node: ten ticks, then
// the port closes all the same.
TEST(RemoteExit, AStuckLineHoldsTheEndForTenTicksOnly) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  std::uint64_t ended = 0;
  const int status = board.Run(pc, [&] {
    board.line->SetCts(false);
    DoorWrite("never read");
    ended = board.line->Now();
  });
  const double ticks = static_cast<double>(board.line->Now() - ended) / kMicrosPerTick;
  EXPECT_EQ(status, 0);
  EXPECT_GE(ticks, 10.0);
  EXPECT_LE(ticks, 12.0);
  EXPECT_EQ(board.line->Received(), "");
  EXPECT_TRUE(NoPortOpen());
  EXPECT_TRUE(board.line->Dtr());
}

// An I/O error while the drop file goes back ends the handler with that
// error; the serial layer's own exit still closes the port, DTR up.
// The disk fills up under the drop file: the host's file-size limit cuts
// the handler's write short, as a full disk would.
TEST(RemoteExit, AWriteErrorInTheHandlerStillClosesThePort) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  const int status = board.Run(pc, [&] {
    rlimit small = before;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
  });
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(status, 101);
  EXPECT_TRUE(NoPortOpen());
  EXPECT_TRUE(board.line->Dtr());
  EXPECT_FALSE(board.line->HungUp());
}

// A run-time error in a remote call: the report on the caller's screen,
// exit code 0, the caller back at the BBS.
TEST(RemoteExit, TrappedRunTimeErrorIsReportedToTheCallerWhoStaysOnLine) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  const int status = board.Run(pc, [] { RunError(201); });
  EXPECT_EQ(status, 0);
  EXPECT_NE(board.line->Received().find("  * VOLSAR has trapped a runtime error.\r\n"),
            std::string::npos);
  EXPECT_NE(board.line->Received().find("  FATAL ERROR: Range check at "), std::string::npos);
  EXPECT_FALSE(board.line->HungUp());
  EXPECT_TRUE(board.line->Dtr());
  EXPECT_TRUE(NoPortOpen());
}

TEST(RemoteExit, LostCarrierEndsWith99AndHandsBothRecordsBack) {
  RemoteBoard board;
  VirtualPc pc(board.Options());
  const int status = board.Run(pc, [&] {
    pc.clock().AdvanceSeconds(5 * 60);
    board.line->SetCarrier(false);
    ReleaseTimeSlice();  // the drop reaches the chip while time passes
    DoorWrite("gone?");
  });
  EXPECT_EQ(status, 99);
  EXPECT_EQ(pc.out(), "No carrier..., Exiting with error level 99.\r\n");
  EXPECT_EQ(board.line->Received(), "");
  EXPECT_EQ(RecordNumber(board.CallerOnDisk(), cf::MinutesLeft), 25);
  EXPECT_TRUE(NoPortOpen());
}

}  // namespace
