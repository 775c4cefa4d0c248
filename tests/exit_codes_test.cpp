// The real binaries end as the BBS expects: each exit code with the host
// records as they should be on disk afterwards, read back with bbsfiles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/host/bridges.h"
#include "platform/host/child_process.h"
#include "tests/virtual_pc.h"

namespace {

struct Ran {
  int status = -1;
  std::string out;
};

Ran Shell(const std::string& command) {
  Ran r;
  FILE* p = popen((command + " </dev/null 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int w = pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

// A board whose records were last written long ago, so a write-back shows
// in the modification time.
struct Board {
  ScratchDir dir;
  explicit Board(const std::string& fields) {
    dir.Write("MIRAVELT.CFG", "h1\r\nh2\r\nh3\r\nh4\r\nName\r\nValue\r\n");
    const Ran w = Shell(ProgramPath("bbsfiles") + " write " + dir.path() +
                        " --node 0 --fresh UserName=Tester MinutesLeft=30 AnsiGraphics=1 "
                        "BoardName=Harbour " +
                        fields);
    EXPECT_EQ(w.status, 0) << w.out;
    for (const char* f : {"PCEDOOR.DA0", "EXPRESS.CF0"}) {
      const std::string p = dir.path() + "/" + f;
      utimbuf old{1000000000, 1000000000};
      utime(p.c_str(), &old);
    }
    before = dir.Read("PCEDOOR.DA0");
    dir.Write("before.DA0", before);
  }
  bool Written(const char* f) const {
    struct stat st {};
    stat((dir.path() + "/" + f).c_str(), &st);
    return st.st_mtime != 1000000000;
  }
  std::string before;
  std::string Env() const { return "PCEXPRESS=" + dir.path() + " "; }
  // Fields of the drop file that changed since the board was made.
  std::string DropFileDiff() const {
    return Shell(ProgramPath("bbsfiles") + " diff " + dir.path() + "/before.DA0 " + dir.path() +
                 "/PCEDOOR.DA0")
        .out;
  }
  std::string Show(const char* field) const {
    const std::string all =
        Shell(ProgramPath("bbsfiles") + " show " + dir.path() + "/PCEDOOR.DA0").out;
    const std::string key = std::string(field) + " = ";
    const std::size_t at = all.find(key);
    if (at == std::string::npos) return "";
    return all.substr(at + key.size(), all.find('\n', at) - at - key.size());
  }
  std::string Door(const std::string& program, const std::string& action = "",
                   const std::string& args = "") const {
    return "cd " + dir.path() + " && " + Env() +
           (action.empty() ? "" : "TESTDOOR_ACTION=" + action + " ") +
           "ASAN_OPTIONS=allocator_may_return_null=1:handle_segv=0 " + ProgramPath(program) + " " +
           args;
  }
};

bool MinutesWrittenBack(const std::string& diff) {
  // No minute, or one, may have passed while the door ran.
  return diff.empty() || diff.find("MinutesLeft: 30 -> 29") != std::string::npos;
}

TEST(ExitCodes, NormalEndWritesBothRecordsBack) {
  Board b("LocalLogin=1");
  const Ran r = Shell(b.Door("testdoor", "end"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(b.Written("PCEDOOR.DA0"));
  EXPECT_TRUE(b.Written("EXPRESS.CF0"));
  EXPECT_TRUE(MinutesWrittenBack(b.DropFileDiff())) << b.DropFileDiff();
}

TEST(ExitCodes, ADoorsOwnHaltKeepsItsCodeAndStillHandsBack) {
  Board b("LocalLogin=1");
  const Ran r = Shell(b.Door("testdoor", "halt"));
  EXPECT_EQ(r.status, 42);
  EXPECT_TRUE(b.Written("PCEDOOR.DA0"));
}

struct ErrorCase {
  const char* action;
  const char* line;  // line F, up to the address
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.action; }

class RunTimeError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RunTimeError, ReportedOnTheScreenAndEndsWithZero) {
  const ErrorCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer's operator new ends the process on a failed
  // allocation before any new-handler can run.
  if (std::string(c.action) == "heap") GTEST_SKIP() << "not under AddressSanitizer";
#endif
  Board b("LocalLogin=1");
  const Ran r = Shell(b.Door("testdoor", c.action));
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string rule67 = "  " + [] {
    std::string s;
    for (int i = 0; i < 65; ++i) s += "\u2500";
    return s;
  }();
  std::string e = "  ";
  for (int i = 0; i < 7; ++i) e += "\u2500";
  e += "[ ERROR INFORMATION ]";
  for (int i = 0; i < 37; ++i) e += "\u2500";
  const std::string report = std::string("  * VOLSAR has trapped a runtime error.\n\n") +
                             "  This is NOT a VOLSAR error, VOLSAR is just reporting the error so\n"
                             "  you may inform the author of the error or take precautions not to\n"
                             "  let an error in a door ruine your bbs.\n\n" +
                             e + "\n" + c.line + " at ";
  const std::size_t at = r.out.find(report);
  ASSERT_NE(at, std::string::npos) << r.out;
  // The address: two groups of four upper-case hex digits, then line G.
  const std::string addr = r.out.substr(at + report.size(), 10);
  ASSERT_EQ(addr.size(), 10u);
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
    EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(addr[i])) &&
                !std::islower(static_cast<unsigned char>(addr[i])))
        << addr;
  EXPECT_EQ(addr[4], ':');
  EXPECT_EQ(addr[9], '\n');
  EXPECT_NE(r.out.find(rule67, at), std::string::npos);
  EXPECT_EQ(r.out.find("Runtime error"), std::string::npos);  // trapped: no runtime message
  EXPECT_TRUE(b.Written("PCEDOOR.DA0"));
}

INSTANTIATE_TEST_SUITE_P(
    Doors, RunTimeError,
    ::testing::Values(ErrorCase{"div0", "  FATAL ERROR: Division by zero"},
                      ErrorCase{"range", "  FATAL ERROR: Range check"},
                      ErrorCase{"stack", "  FATAL ERROR: Stack overflow"},
                      ErrorCase{"heap", "  FATAL ERROR: Heap overflow (Not enough memory to run)"},
                      ErrorCase{"segv", "  FATAL ERROR: Bad pointer operation"},
                      ErrorCase{"runerror", "  CRITICAL ERROR: Disk is write-protected"}),
    [](const auto& info) { return std::string(info.param.action); });

// A host with no stack limit: the door keeps to one of its own, so a
// runaway recursion is still the stack overflow (and not all the host's
// memory), while a program it starts gets the host's unlimited stack.
TEST(ExitCodes, UnderAnUnlimitedStackAnOverflowIsStillTrapped) {
  Board b("LocalLogin=1");
  const Ran r = Shell("ulimit -s unlimited 2>/dev/null || exit 77; " + b.Door("testdoor", "stack"));
  if (r.status == 77) GTEST_SKIP() << "the stack limit cannot be lifted here";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  FATAL ERROR: Stack overflow at "), std::string::npos) << r.out;
  EXPECT_TRUE(b.Written("PCEDOOR.DA0"));
}

TEST(ExitCodes, AProgramTheDoorStartsGetsTheHostsStackLimitBack) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In a process of its own: the handlers change the limit for good.
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_STACK, &unlimited) != 0) _exit(77);
    host::InstallFaultHandlers([](std::uint8_t, std::uint32_t) { _exit(3); });
    rlimit now{};
    getrlimit(RLIMIT_STACK, &now);
    if (now.rlim_cur != 8u * 1024 * 1024) _exit(4);
    host::ChildProgram child;
    child.argv = {"/bin/sh", "-c", "ulimit -s"};
    child.stdio[1] = out[1];
    const host::ChildEnd end = host::RunChild(child);
    _exit(end.error == 0 && end.code == 0 ? 0 : 5);
  }
  close(out[1]);
  std::string said;
  char buf[64];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the stack limit cannot be lifted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: the door set no limit of its own";
  EXPECT_EQ(said, "unlimited\n");
}

TEST(ExitCodes, CommandLineErrorsTouchNoRecord) {
  Board b("LocalLogin=1");
  const Ran bad = Shell(b.Door("miravelt", "", "x"));
  EXPECT_EQ(bad.status, 1);
  const Ran node = Shell(b.Door("miravelt", "", "-N5x"));
  EXPECT_EQ(node.status, 2);
  EXPECT_FALSE(b.Written("PCEDOOR.DA0"));
  EXPECT_FALSE(b.Written("EXPRESS.CF0"));
}

TEST(ExitCodes, HelpEndsWithZero) {
  Board b("LocalLogin=1");
  const Ran r = Shell(b.Door("miravelt", "", "-?"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" -?  This help screen switch"), std::string::npos);
  EXPECT_FALSE(b.Written("PCEDOOR.DA0"));
}

TEST(ExitCodes, PortThatDoesNotOpenEndsWithItsErrorAndHandsBack) {
  Board b("LocalLogin=0 ComPort=1");
  const Ran r = Shell(b.Door("miravelt"));
  // No UART answers at COM1 (no line bound): 8906, and 8906 mod 256 is the
  // exit code.
  EXPECT_EQ(r.status, 8906 % 256);
  EXPECT_EQ(r.out, "\r\nFailed to open port...\a\r\nError code: 202\r\n");
  EXPECT_TRUE(b.Written("PCEDOOR.DA0"));
  EXPECT_TRUE(MinutesWrittenBack(b.DropFileDiff())) << b.DropFileDiff();
}

// The door with standard output and error a pipe whose reader has gone,
// as a BBS that read the door's output and then stopped reading: each end
// writes its message, which is lost, and the door still ends with its own
// code and the records written back (the parent's disposition of SIGPIPE
// aside: the door gets the default one).
struct DeafCase {
  const char* name;
  const char* fields;
  const char* com1;  // COM1's binding; "fd:3": a socket whose peer has gone
  const char* args;
  int status;
  bool written;
};
void PrintTo(const DeafCase& c, std::ostream* os) { *os << c.name; }

class DeafParent : public ::testing::TestWithParam<DeafCase> {};

TEST_P(DeafParent, MessagesLostTheEndAsEver) {
  const DeafCase& c = GetParam();
  Board b(c.fields);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  close(out[0]);
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  close(line[1]);
  const std::string program = ProgramPath("miravelt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (chdir(b.dir.path().c_str()) != 0) _exit(120);
    setenv("PCEXPRESS", b.dir.path().c_str(), 1);
    for (const char* v : {"COM1", "COM2", "COM3", "COM4"}) unsetenv(v);
    if (*c.com1) setenv("COM1", c.com1, 1);
    dup2(line[0], 3);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    if (*c.args) argv.push_back(const_cast<char*>(c.args));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  close(out[1]);
  close(line[0]);
  int w = 0;
  ASSERT_EQ(waitpid(pid, &w, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(w)) << "died of signal " << WTERMSIG(w);
  EXPECT_EQ(WEXITSTATUS(w), c.status);
  EXPECT_EQ(b.Written("PCEDOOR.DA0"), c.written);
  EXPECT_EQ(b.Written("EXPRESS.CF0"), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DeafParent,
    ::testing::Values(DeafCase{"portFails", "LocalLogin=0 ComPort=1", "", "", 202, true},
                      // The binding's own complaint on standard error first.
                      DeafCase{"badBinding", "LocalLogin=0 ComPort=1", "nowhere:", "", 202, true},
                      DeafCase{"noCarrier", "LocalLogin=0 ComPort=1", "fd:3", "", 99, true},
                      DeafCase{"help", "LocalLogin=1", "", "-?", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExitCodes, TimeSwitchWritesMinutesBackUnchanged) {
  Board b("LocalLogin=1");
  const Ran r = Shell(b.Door("testdoor", "end", "-T"));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(b.Written("PCEDOOR.DA0"));
  EXPECT_EQ(b.Show("MinutesLeft"), "30");
  EXPECT_EQ(b.DropFileDiff(), "");
}

TEST(ExitCodes, MissingConfigurationTouchesNothing) {
  Board b("LocalLogin=1");
  std::remove((b.dir.path() + "/MIRAVELT.CFG").c_str());
  const Ran r = Shell(b.Door("miravelt"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "\\MIRAVELT.CFG not found");
  EXPECT_FALSE(b.Written("PCEDOOR.DA0"));
}

}  // namespace
