// Alt+J in a remote call with the door swapped out to its file: the
// caller's line is quiet while the shell runs and still up afterwards;
// a child that stays in the door's memory ends the call with 255, and what
// the BBS gets then is that exit code with the line as the shell left it
// (DTR up, the caller on line), the drop file not written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kit/interact/hot_keys.h"
#include "kit/output/door_output.h"
#include "kit/startup/host_files.h"
#include "platform/pc/machine.h"
#include "shell/environment.h"
#include "shell/program_search.h"
#include "tests/remote_board.h"
#include "tests/resident_child.h"

namespace {

constexpr std::uint8_t kAltJ = 164;
const std::string kLeft = "SysOp has left the building...";
const std::string kBack = "Thnx for waiting.";

std::size_t SwapFilesIn(const std::string& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().size() == 8 &&
        e.path().filename().string().find_first_not_of("0123456789ABCDEF") == std::string::npos)
      ++n;
  return n;
}

struct ShellCase {
  const char* label;
  bool resident;
  int status;
  std::string received;
};
void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.label; }

class ShellSwapRemote : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellSwapRemote, LineQuietMeanwhileAndAsTheEndLeavesIt) {
  const ShellCase& c = GetParam();
  RemoteBoard board;
  board.dir.Write("COMMAND.COM", "");
  VirtualPcOptions o = board.Options();
  o.environment.push_back("COMSPEC=COMMAND.COM");
  std::string duringShell;
  std::size_t swapFiles = 0;
  o.childProgram = [&](const host::ChildProgram&) {
    duringShell = board.line->Received();
    swapFiles = SwapFilesIn(board.dir.path());
    if (c.resident) StayResident();
    return host::ChildEnd{};
  };
  VirtualPc pc(std::move(o));
  EnvCopy.reset();
  ComSpecPath.Clear();
  ComSpecArgs.Clear();
  const int status = board.Run(pc, [] {
    SetRecordNumber(CallerRecord, caller_field::SecurityLevel, 77);
    DoorWrite("hi ");
    std::uint8_t key = kAltJ;
    HotKeyHandler(key);
    DoorWrite("on");
  });
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(duringShell, "hi " + kLeft);
  EXPECT_EQ(swapFiles, 1u);
  EXPECT_EQ(board.line->Received(), c.received);
  EXPECT_FALSE(board.line->HungUp());
  EXPECT_TRUE(board.line->Dtr());
  EXPECT_EQ(SwapFilesIn(board.dir.path()), 0u);
  // The kit's exit handler writes the caller's record back (with the
  // level changed); DOS ending the process runs no exit handler.
  EXPECT_EQ(RecordNumber(board.CallerOnDisk(), caller_field::SecurityLevel) == 77, !c.resident);
}

INSTANTIATE_TEST_SUITE_P(
    Children, ShellSwapRemote,
    ::testing::Values(ShellCase{"shellExits", false, 0, "hi " + kLeft + kBack + "on"},
                      ShellCase{"childStaysResident", true, 255, "hi " + kLeft}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
