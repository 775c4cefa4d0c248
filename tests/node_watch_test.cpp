// A watcher of the real door's seat that never reads while the door shows
// a picture of a megabyte: the caller still gets every byte, as fast as
// with nobody watching. (Its cut, once its buffer is full, is the seat's
// own test: a picture at full speed changes the screen too few times.)
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/types.h>
#include <filesystem>
#include <string>

#include "tests/door_process.h"
#include "tests/line_peers.h"

namespace {

using peers::Fd;

constexpr char kPrompt[] = "Press any key to resume";
constexpr int kHandedFd = 7;
constexpr int kLines = 13000;  // of 80 bytes: about a megabyte

std::string Line(int n) {
  char text[96];
  std::snprintf(text, sizeof text,
                "\033[3%dmline %06d of the picture, to be seen by the caller"
                "...........\r\n",
                n % 8, n);
  return text;
}

std::string Picture() {
  std::string s;
  for (int n = 0; n < kLines; ++n) s += Line(n);
  return s;
}

Fd Dial(const std::string& path) {
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
  return fd;
}

struct Call {
  double seconds = 0;  // from the caller's first read to the prompt
  std::string wire;
  std::string watcherGot;
};

// The door shows the picture to a caller who starts reading only once the
// door waits for room to send (and, with a watcher, once it is attached).
Call ShowPicture(bool watched) {
  Call call;
  DemoBoard board;
  EXPECT_TRUE(board.ok);
  board.dir.Write("DEMO.ASC", Picture());
  auto [doorEnd, caller] = peers::SocketPair();
  DoorProcess door(board, {"COM1=fd:" + std::to_string(kHandedFd) + ",raw"},
                   {{doorEnd.get(), kHandedFd}});
  doorEnd.Reset();
  const std::string socket = board.dir.path() + "/miravelt/node0";
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(socket)) << door.Stderr();
  Fd watcher;
  if (watched) {
    watcher = Dial(socket);
    EXPECT_TRUE(peers::WriteAll(watcher.get(), "watch\n"));
    usleep(300000);  // answered at the door's next idle pass
  }
  const std::uint64_t start = peers::NowMicros();
  while (call.wire.find(kPrompt) == std::string::npos && peers::NowMicros() - start < 30'000'000) {
    const std::string more = peers::ReadFor(caller.get(), 1 << 20, 50);
    call.wire += more;
  }
  call.seconds = static_cast<double>(peers::NowMicros() - start) / 1e6;
  if (watched) call.watcherGot = peers::ReadFor(watcher.get(), 64u << 20, 300);
  EXPECT_TRUE(peers::WriteAll(caller.get(), "x"));
  EXPECT_EQ(door.Wait(), 0) << door.Stderr();
  return call;
}

TEST(NodeWatch, WatcherThatNeverReadsLeavesTheCallerEveryByteAtFullSpeed) {
  const Call alone = ShowPicture(false);
  const Call watched = ShowPicture(true);
  for (const Call* c : {&alone, &watched}) {
    ASSERT_NE(c->wire.find(kPrompt), std::string::npos);
    std::size_t at = 0;
    for (int n = 0; n < kLines; n += 1) {
      at = c->wire.find(Line(n), at);
      ASSERT_NE(at, std::string::npos) << "line " << n << " did not arrive whole";
    }
  }
  // It was attached all along: the summary, then the screen at each step
  // of the scrolling picture.
  EXPECT_EQ(watched.watcherGot.rfind("miravelt-node\t0\t", 0), 0u);
  EXPECT_GT(watched.watcherGot.size(), 5u * 25 * 161);
  std::printf("picture to the caller: %.3f s alone, %.3f s with a watcher that never reads\n",
              alone.seconds, watched.seconds);
  // Generous against a busy machine; a watcher holding the door would take
  // for ever, or seconds.
  EXPECT_LT(watched.seconds, alone.seconds * 3 + 0.5);
}

// A door that stops giving up its time slice still answers a new
// watcher: after half a second, at an interrupt window, with what it said
// at its last idle pass; and the watcher gets its screen.
TEST(NodeWatch, BusyDoorStillAnswersANewWatcher) {
  DemoBoard board({"LocalLogin=1"});
  ASSERT_TRUE(board.ok);
  DoorProcess door(board, {"TESTDOOR_SEAT=1", "TESTDOOR_ACTION=busy"}, {}, {},
                   ProgramPath("testdoor"));
  const std::string socket = board.dir.path() + "/miravelt/node0";
  for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(socket)) << door.Stderr();
  Fd watcher = Dial(socket);
  const std::uint64_t asked = peers::NowMicros();
  ASSERT_TRUE(peers::WriteAll(watcher.get(), "watch\n"));
  std::string got;
  while (got.size() < 25 * 161 && peers::NowMicros() - asked < 2'000'000)
    got += peers::ReadFor(watcher.get(), 1 << 16, 20);
  const double seconds = static_cast<double>(peers::NowMicros() - asked) / 1e6;
  EXPECT_EQ(got.rfind("miravelt-node\t0\t", 0), 0u) << got.substr(0, 40);
  EXPECT_GE(got.size(), 25u * 161);
  EXPECT_LT(seconds, 1.5) << "answered only when the door was no longer busy";
  EXPECT_TRUE(door.Running()) << "the busy part was over before the answer";
  EXPECT_EQ(door.Wait(10000), 0);
}

}  // namespace
