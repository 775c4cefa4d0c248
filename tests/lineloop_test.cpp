// The lineloop tool as a sysop runs it, on pipes instead of a terminal:
// every byte value both ways to a door's listen: port (here the test's
// own) and to a pty line, and its end when the far side hangs up.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/host/lines.h"
#include "tests/line_peers.h"

namespace {

using peers::Fd;

// lineloop VALUE with its standard input and output on pipes.
class Loop {
 public:
  explicit Loop(const std::string& value) {
    auto [inRead, inWrite] = peers::Pipe();
    auto [outRead, outWrite] = peers::Pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    std::string program = LINELOOP_PROGRAM;
    char* argv[] = {program.data(), const_cast<char*>(value.c_str()), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    in = std::move(inWrite);
    out = std::move(outRead);
  }
  ~Loop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      Wait();
    }
  }
  // Its exit status, or -1 if it has not ended within the time.
  int Wait(int millis = 2000) {
    const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
    while (m_pid > 0) {
      int status = 0;
      const pid_t r = waitpid(m_pid, &status, WNOHANG);
      if (r == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      if (peers::NowMicros() > end) return -1;
      usleep(2000);
    }
    return -1;
  }
  bool started() const { return m_pid > 0; }

  Fd in, out;

 private:
  pid_t m_pid = -1;
};

TEST(LineLoop, RelaysEveryByteToATcpPortUntilItHangsUp) {
  std::uint16_t port = 0;
  Fd listener = peers::ListenLoopback(port);
  Loop loop("tcp:127.0.0.1:" + std::to_string(port) + ",raw");
  ASSERT_TRUE(loop.started());
  Fd door = peers::AcceptWithin(listener.get(), 2000);
  ASSERT_GE(door.get(), 0);
  const std::string all = peers::AllBytes();
  ASSERT_TRUE(peers::WriteAll(loop.in.get(), all));
  EXPECT_EQ(peers::ReadFor(door.get(), all.size()), all);
  ASSERT_TRUE(peers::WriteAll(door.get(), all));
  EXPECT_EQ(peers::ReadFor(loop.out.get(), all.size()), all);
  door.Reset();
  EXPECT_EQ(loop.Wait(), 0);
}

// The door's side is a host line too: a pty line, with lineloop on its
// slave as the caller's serial device; the door's hang-up ends lineloop.
TEST(LineLoop, CallsADoorsPty) {
  host::LineBinding door = host::BindLine("COM1", "pty");
  ASSERT_TRUE(door.line) << door.error;
  Loop loop(door.notice.substr(std::string("COM1: ").size()));
  ASSERT_TRUE(loop.started());
  const std::string all = peers::AllBytes();
  ASSERT_TRUE(peers::WriteAll(loop.in.get(), all));
  EXPECT_EQ(peers::ReceiveFromLine(*door.line, all.size()), all);
  peers::SendToLine(*door.line, all);
  door.line->Drain(1'000'000);
  EXPECT_EQ(peers::ReadFor(loop.out.get(), all.size()), all);
  door.line->SetModemOutputs(true, true);
  door.line->SetModemOutputs(false, true);
  EXPECT_EQ(loop.Wait(), 0);
}

TEST(LineLoop, EndsWithItsInput) {
  std::uint16_t port = 0;
  Fd listener = peers::ListenLoopback(port);
  Loop loop("tcp:127.0.0.1:" + std::to_string(port) + ",raw");
  Fd door = peers::AcceptWithin(listener.get(), 2000);
  ASSERT_TRUE(peers::WriteAll(loop.in.get(), "last"));
  loop.in.Reset();
  EXPECT_EQ(loop.Wait(), 0);
  bool closed = false;
  EXPECT_EQ(peers::ReadFor(door.get(), 100, 2000, &closed), "last");
  EXPECT_TRUE(closed);
}

TEST(LineLoop, BadValueSaysWhy) {
  Loop loop("fd:99");
  EXPECT_EQ(loop.Wait(), 2);
}

}  // namespace
