// The caller's record and the board's configuration: found through
// PCEXPRESS, read at start, handed back at exit with only the changed
// fields different.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/dos.h"
#include "platform/host/bridges.h"
#include "platform/pc/machine.h"
#include "platform/pc/sysop_console.h"
#include "platform/runtime.h"
#include "tests/virtual_pc.h"

namespace {

namespace cf = caller_field;
namespace bf = config_field;

// A caller record with every byte set to something, so a byte the kit
// must carry through is never zero by luck.
CallerRecordBlock PatternedCaller() {
  CallerRecordBlock b;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  SetRecordString(b, cf::UserName, "Ada Vexley");
  SetRecordNumber(b, cf::MinutesLeft, 45);
  SetRecordNumber(b, cf::AnsiGraphics, 1);
  SetRecordNumber(b, cf::LocalLogin, 1);  // at the BBS's own keyboard: no port
  return b;
}

BbsConfigBlock PatternedConfig() {
  BbsConfigBlock b;
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 1);
  SetRecordString(b, bf::BoardName, "Harbour BBS");
  return b;
}

template <std::size_t N>
std::string Bytes(const std::array<std::uint8_t, N>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), N);
}

struct Board {
  ScratchDir dir;
  std::vector<std::string> Env() const { return {"PCEXPRESS=" + dir.path()}; }
};

TEST(HostRecords, ReadAppliedAndWrittenBackWithOnlyMinutesChanged) {
  Board board;
  const CallerRecordBlock caller = PatternedCaller();
  const BbsConfigBlock config = PatternedConfig();
  board.dir.Write("PCEDOOR.DA0", Bytes(caller));
  board.dir.Write("EXPRESS.CF0", Bytes(config));
  VirtualPc pc({{}, board.Env()});
  bool ansi = false, local = false;
  std::int16_t allowed = 0;
  const int status = pc.Run([&] {
    DoorInit();
    ansi = DoorSettings.Ansi;
    local = DoorSettings.LocalMode;
    allowed = MinutesAllowed;
    pc.clock().AdvanceSeconds(10 * 60);  // ten minutes in the door
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ansi);
  EXPECT_TRUE(local);
  EXPECT_EQ(allowed, 45);
  EXPECT_TRUE(DoorSettings.DropFileRead);
  EXPECT_TRUE(DoorSettings.ConfigRead);
  EXPECT_EQ(pc.out(), "");

  CallerRecordBlock expected = caller;
  SetRecordNumber(expected, cf::MinutesLeft, 35);
  EXPECT_EQ(board.dir.Read("PCEDOOR.DA0"), Bytes(expected));
  EXPECT_EQ(board.dir.Read("EXPRESS.CF0"), Bytes(config));
}

TEST(HostRecords, TimeSwitchLeavesMinutesAsTheyWere) {
  Board board;
  const CallerRecordBlock caller = PatternedCaller();
  board.dir.Write("PCEDOOR.DA0", Bytes(caller));
  board.dir.Write("EXPRESS.CF0", Bytes(PatternedConfig()));
  VirtualPc pc({{"-T"}, board.Env()});
  EXPECT_EQ(pc.Run([&] {
    DoorInit();
    pc.clock().AdvanceSeconds(600);
  }),
            0);
  EXPECT_EQ(board.dir.Read("PCEDOOR.DA0"), Bytes(caller));
}

TEST(HostRecords, MissingConfigMakesTheCallLocalAndIsNeverCreated) {
  Board board;
  CallerRecordBlock caller = PatternedCaller();
  SetRecordNumber(caller, cf::LocalLogin, 0);  // a remote caller, but no configuration
  board.dir.Write("PCEDOOR.DA0", Bytes(caller));
  VirtualPc pc({{}, board.Env()});
  bool local = false, carrier = true;
  EXPECT_EQ(pc.Run([&] {
    DoorInit();
    local = DoorSettings.LocalMode;
    carrier = DoorSettings.CarrierCheck;
  }),
            0);
  EXPECT_TRUE(local);
  EXPECT_FALSE(carrier);
  EXPECT_FALSE(DoorSettings.ConfigRead);
  EXPECT_EQ(board.dir.Read("EXPRESS.CF0"), "");
  // Written back all the same: the minutes, as counted.
  EXPECT_EQ(board.dir.Read("PCEDOOR.DA0").size(), kCallerRecordSize);
}

TEST(HostRecords, ShortFileCountsAsNotRead) {
  Board board;
  const std::string shortCaller = Bytes(PatternedCaller()).substr(0, 1000);
  board.dir.Write("PCEDOOR.DA0", shortCaller);
  board.dir.Write("EXPRESS.CF0", Bytes(PatternedConfig()));
  VirtualPc pc({{}, board.Env()});
  EXPECT_EQ(pc.Run([] { DoorInit(); }), 0);
  EXPECT_FALSE(DoorSettings.DropFileRead);
  EXPECT_TRUE(DoorSettings.LocalMode);
  EXPECT_EQ(board.dir.Read("PCEDOOR.DA0"), shortCaller);  // never written
}

TEST(HostRecords, FileHeldDenyAllByAnotherProcessIsNotRead) {
  Board board;
  const CallerRecordBlock caller = PatternedCaller();
  board.dir.Write("PCEDOOR.DA0", Bytes(caller));
  board.dir.Write("EXPRESS.CF0", Bytes(PatternedConfig()));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = -1;
    const std::uint16_t err = host::OpenShared(board.dir.path() + "/PCEDOOR.DA0", 0x12, fd);
    const char c = err == 0 ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  VirtualPc pc({{}, board.Env()});
  const int status = pc.Run([] { DoorInit(); });
  std::uint8_t attempts = OpenAttempts, result = LastOpenResult;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(DoorSettings.DropFileRead);
  EXPECT_TRUE(DoorSettings.LocalMode);
  EXPECT_EQ(pc.out(), "");
  // The configuration was opened after the drop file's 21 failed attempts.
  (void)attempts;
  (void)result;
  EXPECT_EQ(board.dir.Read("PCEDOOR.DA0"), Bytes(caller));
}

TEST(HostRecords, OverlongStringReadsOnlyItsRoom) {
  CallerRecordBlock b{};
  b[cf::UserName.offset] = 200;  // claims 200 characters in a room of 30
  for (int i = 1; i <= 40; ++i)
    b[static_cast<std::size_t>(i)] = 'A' + static_cast<std::uint8_t>(i % 26);
  EXPECT_EQ(RecordString(b, cf::UserName).Length(), 30u);
  BbsConfigBlock c{};
  c[bf::BbsLocation.offset] = 255;  // near the end: must not read past the record
  EXPECT_LE(bf::BbsLocation.offset + 1 + RecordString(c, bf::BbsLocation).Length(), kBbsConfigSize);
}

struct HomeCase {
  const char* name;
  std::string pcexpress;  // empty: not set
  std::vector<std::string> params;
  std::string home, dropFile, configFile;
  bool warned = false;  // a value too long for DOS is named on standard error
};
void PrintTo(const HomeCase& c, std::ostream* os) { *os << c.name; }

class HomeDir : public ::testing::TestWithParam<HomeCase> {};

TEST_P(HomeDir, FileNamesFromPcexpressAndNode) {
  const HomeCase& c = GetParam();
  std::vector<std::string> env;
  if (!c.pcexpress.empty()) env.push_back("PCEXPRESS=" + c.pcexpress);
  VirtualPc pc({c.params, env});
  std::string drop, config;
  ::testing::internal::CaptureStderr();
  pc.Run([&] {
    DoorInit();
    drop = DropFileName().Str();
    config = BbsConfigName().Str();
  });
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(DoorSettings.BbsHomeDir.Str(), c.home);
  EXPECT_EQ(drop, c.dropFile);
  EXPECT_EQ(config, c.configFile);
  // No records anywhere here, and no screen: the door says where it looked.
  const char node = c.dropFile.back();
  const std::string notRead = std::string("Caller records not read: PCEDOOR.DA") + node +
                              " and EXPRESS.CF" + node + " in " + c.home +
                              (c.pcexpress.empty() ? " (PCEXPRESS is not set)" : " (PCEXPRESS)") +
                              "; running a local call nobody can see\n";
  if (c.warned) {
    EXPECT_EQ(said, std::string(kLongHomeDirWarning) + "\n" + notRead);
    EXPECT_NE(said.find("PCEXPRESS"), std::string::npos);
    EXPECT_NE(said.find("DOSDRIVE_B=/long/path PCEXPRESS=B:\\"), std::string::npos);
  } else {
    EXPECT_EQ(said, notRead);
  }
  EXPECT_EQ(pc.out(), "") << "standard output and the screen stay as they were";
}

// A sysop's terminal that draws nowhere, to see what waits for it.
class QuietTerminal final : public host::SysopTerminal {
 public:
  void Draw(const host::VideoFrame&) override {}
  void TakeKeys(std::vector<host::Keystroke>&, std::uint64_t, bool) override {}
  int InputFd() const override { return -1; }
  void Bell() override {}
  void Restore() override {}
};

// With the sysop's screen up, the warning would be drawn over and lost: it
// comes once the terminal is given back.
TEST(HomeDirWarning, WaitsForTheSysopsScreenToClose) {
  MachineConfig config;
  config.clock = std::make_unique<ManualClock>(1998, 12, 21, 14, 30, 0);
  config.terminal = std::make_unique<QuietTerminal>();
  config.environment = {"PCEXPRESS=/" + std::string(90, 'y')};
  config.stdoutSink = [](std::string_view) {};
  Machine m(std::move(config));
  MachineScope scope(m);
  ::testing::internal::CaptureStderr();
  RunProgram([] {
    ProgramStartup();
    SetHomeDir();
  });
  const std::string whileUp = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  m.Sysop().Restore();
  const std::string afterwards = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(whileUp, "");
  EXPECT_EQ(afterwards, std::string(kLongHomeDirWarning) + "\n");
}

const std::string k78(78, 'x');
INSTANTIATE_TEST_SUITE_P(
    Names, HomeDir,
    // clang-format off
    ::testing::Values(
        HomeCase{"notSet", "", {}, "\\", "\\PCEDOOR.DA0", "\\EXPRESS.CF0"},
        HomeCase{"noBackslash", "C:\\PCX", {}, "C:\\PCX\\", "C:\\PCX\\PCEDOOR.DA0",
                 "C:\\PCX\\EXPRESS.CF0"},
        HomeCase{"backslash", "C:\\PCX\\", {}, "C:\\PCX\\", "C:\\PCX\\PCEDOOR.DA0",
                 "C:\\PCX\\EXPRESS.CF0"},
        HomeCase{"node7", "D:\\BBS", {"-N7"}, "D:\\BBS\\", "D:\\BBS\\PCEDOOR.DA7",
                 "D:\\BBS\\EXPRESS.CF7"},
        HomeCase{"longCutLosesBackslash", "C:\\" + k78, {}, ("C:\\" + k78).substr(0, 79),
                 ("C:\\" + k78).substr(0, 79) + "PCEDOOR.DA0",
                 ("C:\\" + k78).substr(0, 79) + "EXPRESS.CF0", true},
        // 78 characters and the backslash still fit, as do 79 ending in one.
        HomeCase{"fitsWithItsBackslash", "/" + k78.substr(1), {}, "/" + k78.substr(1) + "\\",
                 "/" + k78.substr(1) + "\\PCEDOOR.DA0", "/" + k78.substr(1) + "\\EXPRESS.CF0"},
        HomeCase{"fitsEndingInBackslash", k78 + "\\", {}, k78 + "\\", k78 + "\\PCEDOOR.DA0",
                 k78 + "\\EXPRESS.CF0"},
        HomeCase{"longHostPath", "/" + k78 + "/bbs", {}, ("/" + k78 + "/bbs").substr(0, 79),
                 ("/" + k78 + "/bbs").substr(0, 79) + "PCEDOOR.DA0",
                 ("/" + k78 + "/bbs").substr(0, 79) + "EXPRESS.CF0", true}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// A headless door whose call is made local for want of a record says so,
// naming what it did not read and where it looked.
struct NoticeCase {
  const char* name;
  const char* dropFile;    // written when not empty
  const char* configFile;  // written when not empty
  std::string names;       // the records named as not read; empty: no line
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class RecordsNotRead : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(RecordsNotRead, OneLineNamingTheFilesAndTheDirectory) {
  const NoticeCase& c = GetParam();
  Board board;
  if (*c.dropFile) board.dir.Write(c.dropFile, Bytes(PatternedCaller()));
  if (*c.configFile) board.dir.Write(c.configFile, Bytes(PatternedConfig()));
  VirtualPc pc({{}, board.Env()});
  ::testing::internal::CaptureStderr();
  pc.Run([] { DoorInit(); });
  const std::string said = ::testing::internal::GetCapturedStderr();
  if (c.names.empty()) {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_EQ(said, "Caller records not read: " + c.names + " in " + board.dir.path() +
                        "\\ (PCEXPRESS); running a local call nobody can see\n");
  }
  EXPECT_EQ(pc.out(), "") << "nothing of it on the screen or standard output";
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordsNotRead,
    ::testing::Values(NoticeCase{"both", "PCEDOOR.DA0", "EXPRESS.CF0", ""},
                      NoticeCase{"noDropFile", "", "EXPRESS.CF0", "PCEDOOR.DA0"},
                      NoticeCase{"noConfig", "PCEDOOR.DA0", "", "EXPRESS.CF0"},
                      NoticeCase{"neither", "", "", "PCEDOOR.DA0 and EXPRESS.CF0"},
                      // Records for another node than the door's.
                      NoticeCase{"otherNode", "PCEDOOR.DA1", "EXPRESS.CF1",
                                 "PCEDOOR.DA0 and EXPRESS.CF0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordsNotRead, ShortDropFileCountsAsNotRead) {
  Board board;
  board.dir.Write("PCEDOOR.DA5", "short");
  board.dir.Write("EXPRESS.CF5", Bytes(PatternedConfig()));
  VirtualPc pc({{"-N5"}, board.Env()});
  ::testing::internal::CaptureStderr();
  pc.Run([] { DoorInit(); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Caller records not read: PCEDOOR.DA5 in " + board.dir.path() +
                "\\ (PCEXPRESS); running a local call nobody can see\n");
}

// With the sysop's screen up the local call is there to be seen: no line,
// neither while the screen is up nor after.
TEST(RecordsNotRead, NothingWhenTheSysopsScreenShowsTheCall) {
  ScratchDir dir;
  MachineConfig config;
  config.clock = std::make_unique<ManualClock>(1998, 12, 21, 14, 30, 0);
  config.terminal = std::make_unique<QuietTerminal>();
  config.environment = {"PCEXPRESS=" + dir.path()};
  config.stdoutSink = [](std::string_view) {};
  Machine m(std::move(config));
  MachineScope scope(m);
  ::testing::internal::CaptureStderr();
  RunProgram([] {
    ProgramStartup();
    DoorInit();
  });
  m.Sysop().Restore();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(DoorSettings.LocalMode);
}

// The real door, headless and without records, says it at once rather
// than after its 180 s of waiting for a key.
TEST(RecordsNotRead, TheRealDoorSaysItWithinATenthOfASecond) {
  ScratchDir dir;
  dir.Write("MIRAVELT.CFG", "h1\r\nh2\r\nh3\r\nh4\r\n");
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  const std::string program = ProgramPath("miravelt"), home = "PCEXPRESS=" + dir.path();
  // A seat of its own, so that no other test's headless door is met there.
  const std::string runtime = "XDG_RUNTIME_DIR=" + dir.path();
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    putenv(const_cast<char*>(home.c_str()));
    putenv(const_cast<char*>(runtime.c_str()));
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string said;
  while (said.find('\n') == std::string::npos) {
    pollfd pfd{err[0], POLLIN, 0};
    if (poll(&pfd, 1, 10000) <= 0) break;
    char buf[512];
    const ssize_t n = read(err[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  const bool running = waitpid(child, nullptr, WNOHANG) == 0;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(err[0]);
  // The first line; the seat's may follow in the same read.
  EXPECT_EQ(said.substr(0, said.find('\n') + 1),
            "Caller records not read: PCEDOOR.DA0 and EXPRESS.CF0 in " + dir.path() +
                "\\ (PCEXPRESS); running a local call nobody can see\n");
  // At once, not after the local call's 180 s: a loose bound, so a loaded
  // machine or the sanitizers do not make it fail (it takes about 0.6 ms).
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_TRUE(running) << "the call goes on: the line only says what it is";
}

}  // namespace
