// The door's watch socket on the host: where it is and who may open it, a
// stale socket replaced and never followed, watchers attaching, typing,
// listing, and one that stops reading cut without holding the door.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/host/watch_protocol.h"
#include "platform/host/watch_seat.h"
#include "tests/line_peers.h"
#include "tests/scoped_variable.h"
#include "tests/virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using peers::Fd;

// The sockets go under the scratch directory for the test.
class SeatDir {
 public:
  SeatDir() { path = m_dir.path() + "/miravelt/node3"; }
  std::string path;

 private:
  ScratchDir m_dir;
  ScopedVariable m_runtime{"XDG_RUNTIME_DIR", m_dir.path()};
};

Fd Dial(const std::string& path) {
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
  return fd;
}

// A socket left at the path by a door that is gone: bound, never listening.
void LeaveStaleSocket(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::permissions(fs::path(path).parent_path(), fs::perms::owner_all);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
}

// The door's side pumped as the console pumps it, the summary answered at
// its idle passes, until `done` or the time is up.
template <typename Done>
std::vector<host::Keystroke> PumpUntil(host::WatchSeat& seat, Done done, int millis = 1000) {
  constexpr bool takeKeys = true;
  std::vector<host::Keystroke> keys;
  const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
  while (!done(keys) && peers::NowMicros() < end) {
    host::LineWaitFd fds[8];
    const std::size_t n = seat.WaitDescriptors(fds, 8, takeKeys);
    host::WaitForDescriptors(fds, n, 20000);
    seat.TakeKeys(keys, peers::NowMicros(), true, takeKeys);
    if (seat.SummaryWanted()) seat.AnswerSummary("Rowan Tidewell", 55);
  }
  return keys;
}

std::string ReadLineFrom(int fd) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const std::string more = peers::ReadFor(fd, 1, 1000);
    if (more.empty()) break;
    line += more;
  }
  return line;
}

host::VideoFrame FrameOf(const std::vector<std::uint8_t>& cells) {
  host::VideoFrame f;
  f.cells = cells.data();
  return f;
}

TEST(WatchSeat, SocketAndDirectoryAreTheUsersAloneAndGoAtClose) {
  SeatDir dir;
  std::string notice;
  auto seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  EXPECT_EQ(seat->Path(), dir.path);
  EXPECT_EQ(notice, "node 3: the sysop's seat is at " + dir.path + " (nodewatch 3)\n");
  struct stat st {};
  ASSERT_EQ(lstat(fs::path(dir.path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(lstat(dir.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  seat->Close(0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path)));

  // Without XDG_RUNTIME_DIR, under TMPDIR, in a directory named for the user.
  ScratchDir tmp;
  ScopedVariable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedVariable tmpdir("TMPDIR", tmp.path());
  EXPECT_EQ(host::WatchDirectory(), tmp.path() + "/miravelt-" + std::to_string(geteuid()));
}

TEST(WatchSeat, StaleSocketIsReplacedALiveOneLeftALinkNeverFollowed) {
  SeatDir dir;
  std::string notice;
  LeaveStaleSocket(dir.path);
  auto seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  Fd watcher = Dial(dir.path);
  EXPECT_GE(watcher.get(), 0) << "the new socket listens";

  // A second door for the same node leaves the live one alone.
  auto second = host::OpenWatchSeat(3, notice);
  EXPECT_FALSE(second);
  EXPECT_NE(notice.find("another door listens at " + dir.path), std::string::npos) << notice;
  EXPECT_GE(Dial(dir.path).get(), 0);
  seat->Close(0);

  // A link at the path is removed, its target untouched.
  ScratchDir elsewhere;
  const std::string target = elsewhere.path() + "/precious";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, dir.path);
  seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  struct stat st {};
  ASSERT_EQ(lstat(dir.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(elsewhere.Read("precious"), "keep");

  // The user's own directory, opened wider by hand, is closed again.
  seat->Close(0);
  fs::remove(dir.path);
  fs::permissions(fs::path(dir.path).parent_path(), fs::perms::all);
  seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  struct stat d {};
  lstat(fs::path(dir.path).parent_path().c_str(), &d);
  EXPECT_EQ(d.st_mode & 07777, 0700u);
}

TEST(WatchSeat, WatcherGetsSummaryScreenBellEndAndTypesKeys) {
  SeatDir dir;
  std::string notice;
  auto seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  std::vector<std::uint8_t> cells(25 * 80 * 2, 0);
  cells[0] = 'M';
  cells[1] = 0x1F;

  Fd watcher = Dial(dir.path);
  ASSERT_TRUE(peers::WriteAll(watcher.get(), "watch\n"));
  PumpUntil(*seat, [&](auto&) { return seat->Watched(); });
  ASSERT_TRUE(seat->Watched());
  const auto summary = host::watch::ParseSummaryLine(ReadLineFrom(watcher.get()));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->node, 3);
  EXPECT_EQ(summary->caller, "Rowan Tidewell");
  EXPECT_EQ(summary->minutesLeft, 55);

  seat->Draw(FrameOf(cells));
  seat->Bell();
  // Shift+Right, then 'x', as the watcher's terminal sends them.
  ASSERT_TRUE(peers::WriteAll(watcher.get(), "\033[1;2Cx"));
  const auto keys = PumpUntil(*seat, [](auto& k) { return k.size() >= 2; });
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].code >> 8, 0x4D);  // the right arrow's scan code
  EXPECT_NE(keys[0].shift & 0x03, 0);  // with Shift
  EXPECT_EQ(keys[1].code & 0xFF, 'x');
  seat->Close(7);

  host::watch::MessageReader reader;
  reader.Feed(peers::ReadFor(watcher.get(), 1 << 16, 300));
  host::watch::WatchedScreen screen;
  std::vector<host::watch::Message> types;
  host::watch::Message type{};
  std::string payload;
  while (reader.Next(type, payload)) {
    types.push_back(type);
    if (type == host::watch::Message::kScreen) {
      EXPECT_TRUE(screen.Apply(payload));
    }
    if (type == host::watch::Message::kEnded) {
      EXPECT_EQ(payload, std::string("\7\0\0\0", 4));
    }
  }
  using M = host::watch::Message;
  EXPECT_EQ(types, (std::vector<M>{M::kScreen, M::kBell, M::kEnded}));
  EXPECT_EQ(screen.Frame().cells[0], 'M');
  EXPECT_EQ(screen.Frame().cells[1], 0x1F);
}

TEST(WatchSeat, ListIsOneLineAndGarbageIsAKeyOrNothing) {
  SeatDir dir;
  std::string notice;
  auto seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  Fd lister = Dial(dir.path);
  ASSERT_TRUE(peers::WriteAll(lister.get(), "list\n"));
  PumpUntil(
      *seat, [](auto&) { return false; }, 300);
  EXPECT_TRUE(host::watch::ParseSummaryLine(ReadLineFrom(lister.get())));
  EXPECT_EQ(peers::ReadFor(lister.get(), 16, 300), "") << "and then the door hangs up";

  // Not a request: let go.
  Fd stranger = Dial(dir.path);
  ASSERT_TRUE(peers::WriteAll(stranger.get(), std::string(100, 'A')));
  PumpUntil(
      *seat, [](auto&) { return false; }, 300);
  EXPECT_EQ(peers::ReadFor(stranger.get(), 16, 100), "");

  // A watcher sending random bytes gets keys or nothing; the seat goes on
  // and a real key after them still arrives.
  Fd noisy = Dial(dir.path);
  ASSERT_TRUE(peers::WriteAll(noisy.get(), "watch\n"));
  PumpUntil(*seat, [&](auto&) { return seat->Watched(); });
  std::mt19937 random(24);
  std::string garbage;
  for (int i = 0; i < 20000; ++i) garbage += static_cast<char>(random());
  ASSERT_TRUE(peers::WriteAll(noisy.get(), garbage));
  PumpUntil(
      *seat, [](auto&) { return false; }, 300);
  usleep(50000);  // past the wait for the rest of a sequence
  ASSERT_TRUE(peers::WriteAll(noisy.get(), "\033\033\033[1;5Pq"));
  const auto keys =
      PumpUntil(*seat, [](auto& k) { return !k.empty() && (k.back().code & 0xFF) == 'q'; });
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back().code & 0xFF, 'q');
  EXPECT_TRUE(seat->Watched());
}

// Keys typed and not yet taken go when the door flushes its keyboard; a
// watcher past the most at once is told so in one line.
TEST(WatchSeat, FlushDropsWatchersKeysAndAFifthWatcherIsTurnedAway) {
  SeatDir dir;
  std::string notice;
  auto seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  std::vector<Fd> watchers;
  for (std::size_t i = 0; i < host::kMostWatchers; ++i) {
    watchers.push_back(Dial(dir.path));
    ASSERT_TRUE(peers::WriteAll(watchers.back().get(), "watch\n"));
  }
  PumpUntil(
      *seat, [](auto&) { return false; }, 300);
  Fd fifth = Dial(dir.path);
  PumpUntil(
      *seat, [](auto&) { return false; }, 300);
  EXPECT_EQ(ReadLineFrom(fifth.get()), "refused: too many watchers on node 3\n");

  ASSERT_TRUE(peers::WriteAll(watchers[0].get(), "abc"));
  usleep(50000);
  seat->DropUnreadKeys();
  ASSERT_TRUE(peers::WriteAll(watchers[1].get(), "d"));
  const auto keys = PumpUntil(*seat, [](auto& k) { return !k.empty(); });
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code & 0xFF, 'd');
}

// A watcher that never reads: every frame the door draws goes out at once
// or waits in the watcher's buffer; past its size the watcher is cut, and
// no draw ever waits for it.
TEST(WatchSeat, WatcherThatStopsReadingIsCutAndNeverHoldsTheDoor) {
  SeatDir dir;
  std::string notice;
  auto seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  Fd sleeper = Dial(dir.path);
  ASSERT_TRUE(peers::WriteAll(sleeper.get(), "watch\n"));
  PumpUntil(*seat, [&](auto&) { return seat->Watched(); });
  ASSERT_TRUE(seat->Watched());

  std::vector<std::uint8_t> cells(25 * 80 * 2, 0);
  std::uint64_t slowest = 0;
  std::size_t sent = 0;
  int frames = 0;
  for (; frames < 10000 && seat->Watched(); ++frames) {
    for (std::size_t i = 0; i < cells.size(); i += 2) cells[i] = static_cast<std::uint8_t>(frames);
    const std::uint64_t start = peers::NowMicros();
    seat->Draw(FrameOf(cells));
    slowest = std::max(slowest, peers::NowMicros() - start);
    sent += 25 * 161 + 10;
  }
  EXPECT_FALSE(seat->Watched()) << "cut after " << frames << " frames";
  EXPECT_GT(sent, host::kWatcherBufferBytes);
  EXPECT_LT(slowest, 100000u) << "a draw waited for the watcher";
  // What it was sent before the cut is whole screens, then the end of the stream.
  host::watch::MessageReader reader;
  std::string got;
  for (std::string more; !(more = peers::ReadFor(sleeper.get(), 1 << 16, 200)).empty();)
    got += more;
  ASSERT_NE(got.find('\n'), std::string::npos);
  reader.Feed(std::string_view(got).substr(got.find('\n') + 1));  // after the summary line
  host::watch::Message type{};
  std::string payload;
  int whole = 0;
  while (reader.Next(type, payload)) ++whole;
  EXPECT_GT(whole, 1);
}

// Someone else's process: root's door refuses it, in one line, even when
// the directory was opened to others by hand; the door's user is let in.
TEST(WatchSeat, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  SeatDir dir;
  std::string notice;
  auto seat = host::OpenWatchSeat(3, notice);
  ASSERT_TRUE(seat) << notice;
  const auto asNobody = [&](std::string& heard) {
    auto [readEnd, writeEnd] = peers::Pipe();
    const pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      Fd fd = Dial(dir.path);
      if (fd.get() < 0) _exit(4);
      // The door may have hung up already: no SIGPIPE for that.
      (void)!send(fd.get(), "watch\n", 6, MSG_NOSIGNAL);
      const std::string line = peers::ReadFor(fd.get(), 200, 2000);
      (void)!write(writeEnd.get(), line.data(), line.size());
      _exit(0);
    }
    writeEnd.Reset();
    PumpUntil(
        *seat, [](auto&) { return false; }, 300);
    heard = peers::ReadFor(readEnd.get(), 200, 2000);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  std::string heard;
  EXPECT_EQ(asNobody(heard), 4) << "the directory keeps others out";
  // Opened by hand, all the way down: only the door's own check is left.
  chmod(fs::path(dir.path).parent_path().parent_path().c_str(), 0755);
  chmod(fs::path(dir.path).parent_path().c_str(), 0755);
  chmod(dir.path.c_str(), 0666);
  EXPECT_EQ(asNobody(heard), 0);
  EXPECT_EQ(heard, "refused: only the door's own user or root may watch node 3\n");
  EXPECT_FALSE(seat->Watched());
  Fd own = Dial(dir.path);
  ASSERT_TRUE(peers::WriteAll(own.get(), "watch\n"));
  PumpUntil(*seat, [&](auto&) { return seat->Watched(); });
  EXPECT_TRUE(seat->Watched());
}

// Interrupted where it stands (SIGINT), the door still takes its socket away.
TEST(WatchSeat, SocketGoesWhenASignalEndsTheDoor) {
  SeatDir dir;
  const pid_t pid = fork();
  if (pid == 0) {
    std::string notice;
    auto seat = host::OpenWatchSeat(3, notice);
    if (!seat) _exit(3);
    raise(SIGINT);
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_TRUE(fs::exists(fs::path(dir.path).parent_path()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path)));
}

}  // namespace
