// SIGHUP and SIGTERM, the BBS or the sysop's terminal going away, end the
// door as a lost caller does: in a remote call through the kit's own
// lost-carrier path, in a local one by a halt; the records go back.
// SIGINT and SIGQUIT end it the same way.
#include <gtest/gtest.h>
#include <signal.h>

#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "platform/host/signals.h"
#include "tests/remote_board.h"

namespace {

namespace cf = caller_field;
namespace bf = config_field;

constexpr char kNoCarrier[] = "No carrier..., Exiting with error level 99.\r\n";

struct SignalCase {
  const char* name;
  int signal;
  bool local;                  // -L: no port opened
  std::function<void()> rest;  // what the door does after the signal
  bool fossil = false;         // the call runs through the FOSSIL
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndSignal : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override { host::InstallEndSignals(); }
  void TearDown() override { host::RemoveEndSignals(); }
};

TEST_P(EndSignal, EndsTheDoorWith99AndHandsBothRecordsBack) {
  const SignalCase& c = GetParam();
  RemoteBoard board;
  if (c.local) board.params = {"-L"};
  board.fossil = c.fossil;
  VirtualPc pc(board.Options());
  bool ranOn = false;
  const int status = board.Run(pc, [&] {
    pc.clock().AdvanceSeconds(3 * 60);
    SetRecordString(BbsConfig, bf::BoardName, "Changed in the call");
    ::raise(c.signal);
    c.rest();
    ranOn = true;
  });
  EXPECT_EQ(status, 99);
  EXPECT_FALSE(ranOn);
  EXPECT_EQ(RecordNumber(board.CallerOnDisk(), cf::MinutesLeft), 27);
  EXPECT_NE(board.dir.Read("EXPRESS.CF0").find("Changed in the call"), std::string::npos);
  EXPECT_TRUE(NoPortOpen());
  // The message is the sysop's; the caller, gone, is sent nothing of it.
  EXPECT_EQ(board.line->Received().find("No carrier"), std::string::npos);
  if (!c.local) {
    EXPECT_EQ(pc.out(), kNoCarrier);
  }
}

void WaitForAKey() { DoorGetKey(); }
void WriteThenWait() {
  const String255 chunk(std::string(250, '=').c_str());
  for (int i = 0; i < 40; ++i) DoorWrite(chunk);
  DoorGetKey();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, EndSignal,
    ::testing::Values(SignalCase{"remoteHangUpAtTheWait", SIGHUP, false, WaitForAKey},
                      SignalCase{"remoteTermAtTheWait", SIGTERM, false, WaitForAKey},
                      SignalCase{"remoteTermWhileWriting", SIGTERM, false, WriteThenWait},
                      SignalCase{"localHangUpAtTheWait", SIGHUP, true, WaitForAKey},
                      SignalCase{"localTermWhileWriting", SIGTERM, true, WriteThenWait},
                      SignalCase{"remoteInterruptAtTheWait", SIGINT, false, WaitForAKey},
                      SignalCase{"localQuitAtTheWait", SIGQUIT, true, WaitForAKey},
                      SignalCase{"fossilHangUpAtTheWait", SIGHUP, false, WaitForAKey, true},
                      SignalCase{"fossilTermWhileWriting", SIGTERM, false, WriteThenWait, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
