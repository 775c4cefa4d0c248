// DOS file services over the host: how names reach host files, files
// created, sharing modes between real processes, the shared text files'
// buffer reads and the existence test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/shared_text.h"
#include "platform/dos.h"
#include "platform/host/bridges.h"
#include "platform/pc/machine.h"
#include "platform/runtime.h"
#include "platform/textio.h"
#include "tests/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

// ---- names ---------------------------------------------------------------

// Each file holds its own path, so a read shows which file a name reached.
const char* const kTree[] = {
    "SUB/Inner/file.txt", "CHATSTAR.ANS", "BULLETINS.TXT",     "BULLETIN.TXT",
    "NEWS.ANS",           "readme",       "LONGDIRE/deep.txt",
};

struct NameCase {
  const char* name;
  const char* cwd;  // below the drive root; nullptr: the root itself
  const char* dosName;
  const char* hostFile;  // below the drive root; nullptr when an error is due
  std::uint16_t error;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DosNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DosNames, ReachTheRightHostFileOrFail) {
  const NameCase& c = GetParam();
  ScratchDir dir;
  for (const char* f : kTree) dir.Write(f, f);
  if (c.cwd) fs::current_path(fs::path(dir.path()) / c.cwd);

  MachineConfig config;
  config.drives.roots['C' - 'A'] = dir.path();
  config.drives.roots['D' - 'A'] = dir.path() + "/SUB";
  config.stdoutSink = [](std::string_view) {};
  const host::DriveMap drives = config.drives;
  Machine machine(std::move(config));
  MachineScope scope(machine);

  const host::Resolved r = host::ResolveDosName(c.dosName, drives);
  EXPECT_EQ(r.error, c.error) << "resolved to " << r.path;
  if (c.hostFile) {
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(r.path, fs::path(dir.path()) / c.hostFile, ec))
        << r.path << " is not " << c.hostFile;
  }

  // The same name through interrupt 21h: the error number, or the file's bytes.
  std::uint16_t handle = 0;
  const std::uint16_t err = DosOpen(c.dosName, dos::kAccessRead | dos::kDenyNone, handle);
  EXPECT_EQ(err, c.error);
  if (err == 0) {
    char buf[64];
    std::uint16_t got = 0;
    EXPECT_EQ(DosRead(handle, buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string(buf, got), c.hostFile ? c.hostFile : "");
    EXPECT_EQ(DosClose(handle), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Resolution, DosNames,
    ::testing::Values(
        NameCase{"backslashes", nullptr, "SUB\\INNER\\FILE.TXT", "SUB/Inner/file.txt", 0},
        NameCase{"slashesLowerCase", nullptr, "sub/inner/file.txt", "SUB/Inner/file.txt", 0},
        NameCase{"driveMixedSeparators", nullptr, "C:\\sub/Inner\\FILE.txt", "SUB/Inner/file.txt",
                 0},
        NameCase{"lowerDriveLetter", nullptr, "c:/SUB/INNER/FILE.TXT", "SUB/Inner/file.txt", 0},
        NameCase{"otherDrive", nullptr, "D:\\INNER\\FILE.TXT", "SUB/Inner/file.txt", 0},
        NameCase{"rootOfDefaultDrive", "SUB", "\\CHATSTAR.ANS", "CHATSTAR.ANS", 0},
        NameCase{"driveWithoutRootIsCurrentDir", "SUB", "C:INNER\\FILE.TXT", "SUB/Inner/file.txt",
                 0},
        NameCase{"longNameCut", nullptr, "CHATSTART.ANS", "CHATSTAR.ANS", 0},
        NameCase{"longNameCutAnyCase", nullptr, "chatstart.ans", "CHATSTAR.ANS", 0},
        NameCase{"longExtensionCut", nullptr, "NEWS.ANSI", "NEWS.ANS", 0},
        NameCase{"longDirectoryCut", nullptr, "LONGDIRECTORY\\DEEP.TXT", "LONGDIRE/deep.txt", 0},
        NameCase{"exactLongNameWins", nullptr, "BULLETINS.TXT", "BULLETINS.TXT", 0},
        NameCase{"exactLongNameWinsAnyCase", nullptr, "bulletins.txt", "BULLETINS.TXT", 0},
        NameCase{"shortNameStillItself", nullptr, "BULLETIN.TXT", "BULLETIN.TXT", 0},
        NameCase{"noExtension", nullptr, "README", "readme", 0},
        NameCase{"emptyExtension", nullptr, "README.", "readme", 0},
        NameCase{"dotComponents", nullptr, ".\\SUB\\.\\INNER\\FILE.TXT", "SUB/Inner/file.txt", 0},
        NameCase{"dotDotComponents", nullptr, "SUB\\INNER\\..\\..\\CHATSTAR.ANS", "CHATSTAR.ANS",
                 0},
        NameCase{"dotDotFromCurrentDir", "SUB/Inner", "..\\..\\NEWS.ANS", "NEWS.ANS", 0},
        NameCase{"dotDotAboveDriveRoot", nullptr, "C:\\..\\CHATSTAR.ANS", nullptr, 3},
        NameCase{"dotDotAboveOtherDriveRoot", nullptr, "D:\\..\\CHATSTAR.ANS", nullptr, 3},
        NameCase{"missingMiddleDirectory", nullptr, "SUB\\NOPE\\FILE.TXT", nullptr, 3},
        NameCase{"missingFirstDirectory", nullptr, "C:\\NOPE\\FILE.TXT", nullptr, 3},
        NameCase{"fileUsedAsDirectory", nullptr, "CHATSTAR.ANS\\FILE.TXT", nullptr, 3},
        NameCase{"missingFile", nullptr, "SUB\\INNER\\NOPE.TXT", nullptr, 2},
        NameCase{"missingFileAtRoot", nullptr, "C:\\NOPE.TXT", nullptr, 2}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr std::uint8_t R = dos::kAccessRead;
constexpr std::uint8_t W = dos::kAccessWrite;
constexpr std::uint8_t RW = dos::kAccessReadWrite;

// ---- what is not a file ----------------------------------------------------

// The open runs in a child, so one that blocks fails the test in seconds
// instead of hanging it. The result is the DOS error, or none when the
// open did not come back.
std::optional<std::uint16_t> OpenInChild(const char* dosName, std::uint8_t mode) {
  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid == 0) {
    close(result[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(30);
    std::uint16_t handle = 0;
    const std::uint16_t err = DosOpen(dosName, mode, handle);
    if (write(result[1], &err, sizeof err) != sizeof err) _exit(1);
    _exit(0);
  }
  close(result[1]);
  std::optional<std::uint16_t> got;
  std::uint16_t err = 0;
  pollfd p{result[0], POLLIN, 0};
  if (pid > 0 && poll(&p, 1, 5000) == 1 && read(result[0], &err, sizeof err) == sizeof err)
    got = err;
  close(result[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return got;
}

// The first block device of the host, if it has one.
std::string SomeBlockDevice() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev", ec))
    if (e.is_block_file(ec)) return e.path().string();
  return {};
}

enum class Node { Fifo, Socket, CharDevice, BlockDevice, Directory, LinkToFile };
struct NodeCase {
  const char* name;
  Node node;
  std::uint8_t mode;
  std::uint16_t expected;
};
void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class NotAFile : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NotAFile, AccessDeniedWithoutBlocking) {
  const NodeCase& c = GetParam();
  ScratchDir dir;
  const fs::path at = fs::path(dir.path()) / "NODE.DAT";
  switch (c.node) {
    case Node::Fifo: ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); break;
    case Node::Socket: {
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      ASSERT_LT(at.string().size(), sizeof a.sun_path);
      std::strcpy(a.sun_path, at.c_str());
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(listen(s, 1), 0);  // a listening socket: an open that connected would block
      break;
    }
    case Node::CharDevice: fs::create_symlink("/dev/zero", at); break;
    case Node::BlockDevice: {
      const std::string dev = SomeBlockDevice();
      if (dev.empty()) GTEST_SKIP() << "no block device on this host";
      fs::create_symlink(dev, at);
      break;
    }
    case Node::Directory: fs::create_directory(at); break;
    case Node::LinkToFile:
      dir.Write("REAL.DAT", "x");
      fs::create_symlink(fs::path(dir.path()) / "REAL.DAT", at);
      break;
  }
  VirtualPc pc;
  EXPECT_EQ(OpenInChild("NODE.DAT", c.mode), std::optional<std::uint16_t>(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, NotAFile,
    ::testing::Values(NodeCase{"fifoRead", Node::Fifo, R | dos::kDenyNone, 5},
                      NodeCase{"fifoWrite", Node::Fifo, W | dos::kDenyNone, 5},
                      NodeCase{"fifoReadWrite", Node::Fifo, RW | dos::kDenyWrite, 5},
                      NodeCase{"socket", Node::Socket, R | dos::kDenyNone, 5},
                      NodeCase{"devZero", Node::CharDevice, R | dos::kDenyNone, 5},
                      NodeCase{"devZeroWrite", Node::CharDevice, W | dos::kDenyNone, 5},
                      NodeCase{"blockDevice", Node::BlockDevice, R | dos::kDenyNone, 5},
                      NodeCase{"directory", Node::Directory, R | dos::kDenyNone, 5},
                      // A link to a file is that file.
                      NodeCase{"linkToAFile", Node::LinkToFile, R | dos::kDenyNone, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- creating --------------------------------------------------------------

// A file the door creates (function 3Ch) is its own, and a link planted at
// the name is not followed: what the link points to stays as it was, and
// nothing is made where a dangling link points.
enum class Planted { Nothing, File, LinkToFile, DanglingLink };
struct CreateCase {
  const char* name;
  Planted planted;
  std::uint16_t error;
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class DosCreating : public ::testing::TestWithParam<CreateCase> {};

TEST_P(DosCreating, OwnerOnlyAndNeverThroughALink) {
  const CreateCase& c = GetParam();
  ScratchDir dir;
  const fs::path at = fs::path(dir.path()) / "MADE.DAT";
  const fs::path target = fs::path(dir.path()) / "TARGET.DAT";
  switch (c.planted) {
    case Planted::Nothing: break;
    case Planted::File:
      dir.Write("MADE.DAT", "old bytes");
      ASSERT_EQ(chmod(at.c_str(), 0644), 0);
      break;
    case Planted::LinkToFile:
      dir.Write("TARGET.DAT", "the target's bytes");
      fs::create_symlink(target, at);
      break;
    case Planted::DanglingLink: fs::create_symlink(target, at); break;
  }
  VirtualPc pc;
  std::uint16_t handle = 0;
  const std::uint16_t err = DosCreate("MADE.DAT", 0, handle);
  EXPECT_EQ(err, c.error);
  if (err == 0) {
    DosClose(handle);
    struct stat st {};
    ASSERT_EQ(lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // An existing file is truncated and keeps its own permissions.
    EXPECT_EQ(st.st_mode & 0777, c.planted == Planted::File ? 0644u : 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
  if (c.planted == Planted::LinkToFile) {
    EXPECT_EQ(dir.Read("TARGET.DAT"), "the target's bytes");
  }
  if (c.planted == Planted::DanglingLink) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, DosCreating,
                         ::testing::Values(CreateCase{"new", Planted::Nothing, 0},
                                           CreateCase{"existingFile", Planted::File, 0},
                                           CreateCase{"linkToAFile", Planted::LinkToFile, 5},
                                           CreateCase{"danglingLink", Planted::DanglingLink, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- sharing between processes -------------------------------------------

// A child process that opens a file with a DOS open mode and keeps it open
// until this object ends. Readiness and the child's open result come back
// through a pipe; the child also ends if the test process goes away.
class Holder {
 public:
  Holder(const std::string& path, std::uint8_t mode) {
    int ready[2];
    int hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      close(hold[1]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      alarm(30);
      int fd = -1;
      const auto result = static_cast<std::uint8_t>(host::OpenShared(path, mode, fd));
      if (write(ready[1], &result, 1) != 1) _exit(1);
      char c;
      while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    m_hold = hold[1];
    if (m_pid > 0) {
      pollfd p{ready[0], POLLIN, 0};
      m_ready = poll(&p, 1, 5000) == 1 && read(ready[0], &m_openResult, 1) == 1;
    }
    close(ready[0]);
  }
  ~Holder() {
    if (m_hold >= 0) close(m_hold);
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool Ready() const { return m_ready; }
  int OpenResult() const { return m_openResult; }

 private:
  pid_t m_pid = -1;
  int m_hold = -1;
  bool m_ready = false;
  std::uint8_t m_openResult = 0xFF;
};

constexpr std::uint8_t kCompat = 0x00;

struct ShareCase {
  const char* name;
  std::uint8_t holder;
  std::uint8_t opener;
  std::uint16_t expected;  // 0 or 32
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class DosSharing : public ::testing::TestWithParam<ShareCase> {};

TEST_P(DosSharing, SecondOpenerFromAnotherProcess) {
  const ShareCase& c = GetParam();
  ScratchDir dir;
  dir.Write("SHARED.DAT", "data");
  VirtualPc pc;
  Holder holder(dir.path() + "/SHARED.DAT", c.holder);
  ASSERT_TRUE(holder.Ready());
  ASSERT_EQ(holder.OpenResult(), 0);

  std::uint16_t handle = 0;
  EXPECT_EQ(DosOpen("SHARED.DAT", c.opener, handle), c.expected);
  if (c.expected == 0) {
    EXPECT_EQ(DosClose(handle), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DosSharing,
    ::testing::Values(
        ShareCase{"denyAllBlocksReadDenyNone", R | dos::kDenyAll, R | dos::kDenyNone, 32},
        ShareCase{"denyAllBlocksReadDenyWrite", R | dos::kDenyAll, R | dos::kDenyWrite, 32},
        ShareCase{"denyAllBlocksWrite", R | dos::kDenyAll, W | dos::kDenyNone, 32},
        ShareCase{"denyWriteLetsReadDenyNone", R | dos::kDenyWrite, R | dos::kDenyNone, 0},
        ShareCase{"denyWriteLetsReadDenyWrite", R | dos::kDenyWrite, R | dos::kDenyWrite, 0},
        ShareCase{"denyWriteBlocksWrite", R | dos::kDenyWrite, W | dos::kDenyNone, 32},
        ShareCase{"denyWriteBlocksReadWrite", R | dos::kDenyWrite, RW | dos::kDenyNone, 32},
        ShareCase{"writerDenyingWriteLetsReader", RW | dos::kDenyWrite, R | dos::kDenyNone, 0},
        ShareCase{"denyNoneLetsReadDenyNone", R | dos::kDenyNone, R | dos::kDenyNone, 0},
        ShareCase{"denyNoneLetsWriteDenyNone", R | dos::kDenyNone, W | dos::kDenyNone, 0},
        ShareCase{"denyNoneLetsReadWriteDenyNone", RW | dos::kDenyNone, RW | dos::kDenyNone, 0},
        ShareCase{"readerLetsDenyWrite", R | dos::kDenyNone, R | dos::kDenyWrite, 0},
        ShareCase{"writerBlocksDenyWrite", RW | dos::kDenyNone, R | dos::kDenyWrite, 32},
        ShareCase{"writeOnlyHolderBlocksDenyWrite", W | dos::kDenyNone, R | dos::kDenyWrite, 32},
        ShareCase{"writeOnlyHolderLetsDenyRead", W | dos::kDenyNone, R | dos::kDenyRead, 0},
        ShareCase{"readerBlocksDenyRead", R | dos::kDenyNone, W | dos::kDenyRead, 32},
        ShareCase{"readerBlocksDenyAll", R | dos::kDenyNone, R | dos::kDenyAll, 32},
        ShareCase{"denyReadBlocksReader", R | dos::kDenyRead, R | dos::kDenyNone, 32},
        ShareCase{"denyReadLetsWriter", R | dos::kDenyRead, W | dos::kDenyNone, 0},
        ShareCase{"compatibilityHolderBlocks", R | kCompat, R | dos::kDenyNone, 32},
        ShareCase{"compatibilityOpenerBlocked", R | dos::kDenyNone, R | kCompat, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DosSharingEnd, OpenBlockedByAHolderWorksOnceTheHolderHasEnded) {
  ScratchDir dir;
  dir.Write("SHARED.DAT", "data");
  VirtualPc pc;
  std::uint16_t handle = 0;
  {
    Holder holder(dir.path() + "/SHARED.DAT", R | dos::kDenyAll);
    ASSERT_TRUE(holder.Ready());
    ASSERT_EQ(holder.OpenResult(), 0);
    ASSERT_EQ(DosOpen("SHARED.DAT", R | dos::kDenyNone, handle), 32);
  }
  EXPECT_EQ(DosOpen("SHARED.DAT", R | dos::kDenyNone, handle), 0);
  EXPECT_EQ(DosClose(handle), 0);
}

struct SharedTextCase {
  const char* name;
  std::uint8_t holder;
  bool othersMayRead;
  bool othersMayWrite;
  std::uint16_t expected;
};

void PrintTo(const SharedTextCase& c, std::ostream* os) { *os << c.name; }

class SharedTextSharing : public ::testing::TestWithParam<SharedTextCase> {};

// The text file opens for reading only, whatever access ShareMode names,
// with the sharing bits the caller asked for.
TEST_P(SharedTextSharing, OpenResultAgainstAHolder) {
  const SharedTextCase& c = GetParam();
  ScratchDir dir;
  dir.Write("SHARED.TXT", "line\r\n");
  VirtualPc pc;
  Holder holder(dir.path() + "/SHARED.TXT", c.holder);
  ASSERT_TRUE(holder.Ready());
  ASSERT_EQ(holder.OpenResult(), 0);

  TextRec f;
  AssignSharedText(f, "SHARED.TXT", c.othersMayRead, c.othersMayWrite);
  Reset(f);
  EXPECT_EQ(IOResult(), c.expected);
  EXPECT_EQ(f.state, c.expected == 0 ? TextState::Input : TextState::Closed);
  if (c.expected == 0) {
    Close(f);
    EXPECT_EQ(IOResult(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SharedTextSharing,
    ::testing::Values(
        SharedTextCase{"denyWriteHolderLetsReader", R | dos::kDenyWrite, true, false, 0},
        SharedTextCase{"denyWriteHolderLetsReaderDenyingNone", R | dos::kDenyWrite, true, true, 0},
        SharedTextCase{"denyAllHolderBlocks", R | dos::kDenyAll, true, true, 32},
        SharedTextCase{"writingHolderBlocksDenyWrite", RW | dos::kDenyNone, true, false, 32},
        SharedTextCase{"writingHolderLetsDenyNone", RW | dos::kDenyNone, true, true, 0},
        SharedTextCase{"readingHolderBlocksDenyAll", R | dos::kDenyNone, false, false, 32}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- text files ------------------------------------------------------------

std::vector<std::uint16_t> g_fills;

std::uint16_t RecordingRead(TextRec& f) {
  const std::uint16_t err = SharedTextRead(f);
  g_fills.push_back(err == 0 ? f.bufEnd : 0xFFFF);
  return err;
}

TEST(SharedTextFills, ThreeHundredBytesComeInFillsOf128And128And44ThenNothing) {
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>('A' + i % 26);
  dir.Write("BLOCKS.DAT", bytes);
  VirtualPc pc;

  TextRec f;
  AssignSharedText(f, "BLOCKS.DAT", true, true);
  Reset(f);
  ASSERT_EQ(IOResult(), 0);
  ASSERT_EQ(f.inOutFunc, &SharedTextRead);
  f.inOutFunc = RecordingRead;
  g_fills.clear();

  std::string read;
  for (int guard = 0; guard < 1000 && !Eof(f); ++guard) read += static_cast<char>(ReadChar(f));
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(g_fills, (std::vector<std::uint16_t>{128, 128, 44, 0}));
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(f.state, TextState::Closed);
}

// ---- existence -------------------------------------------------------------

// Eight directories of nine characters each ("DIRNAME1\") make 72.
std::string Deep(const std::string& last) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += "DIRNAME1\\";
  return s + last;
}
std::string DeepHost(const std::string& last) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += "DIRNAME1/";
  return s + last;
}

struct ExistsCase {
  const char* name;
  std::string dosName;
  bool expected;
};

void PrintTo(const ExistsCase& c, std::ostream* os) { *os << c.name; }

class SharedFileExists : public ::testing::TestWithParam<ExistsCase> {};

TEST_P(SharedFileExists, FoundOrNot) {
  const ExistsCase& c = GetParam();
  ScratchDir dir;
  dir.Write("HERE.TXT", "x");
  dir.Write("ADIR/INSIDE.TXT", "x");
  dir.Write(DeepHost("FILE.TX"), "x");
  dir.Write(DeepHost("ONLY.TXT"), "x");
  VirtualPc pc;
  EXPECT_EQ(FileExists(String255(c.dosName)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SharedFileExists,
    ::testing::Values(ExistsCase{"file", "HERE.TXT", true},
                      ExistsCase{"fileAnyCase", "here.txt", true},
                      ExistsCase{"fileInDirectory", "ADIR\\INSIDE.TXT", true},
                      ExistsCase{"directory", "ADIR", false},
                      ExistsCase{"missing", "NOPE.TXT", false},
                      ExistsCase{"missingDirectory", "NODIR\\HERE.TXT", false},
                      ExistsCase{"nameOf79", Deep("FILE.TX"), true},
                      ExistsCase{"eightiethDroppedFindsShorter", Deep("FILE.TXT"), true},
                      ExistsCase{"eightiethDroppedMissesLonger", Deep("ONLY.TXT"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedFileExistsNames, DeepNamesHaveTheLengthsTheTableNeeds) {
  EXPECT_EQ(Deep("FILE.TX").size(), 79u);
  EXPECT_EQ(Deep("ONLY.TXT").size(), 80u);
}

}  // namespace
