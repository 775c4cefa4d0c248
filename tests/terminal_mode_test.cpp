// The terminal mode a door gives back at its end: only what it changed
// itself, so doors sharing one terminal leave it as it was, whichever
// ends first.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <memory>

#include "platform/host/terminal_mode.h"
#include "tests/door_process.h"

namespace {

termios Cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  t.c_cc[VMIN] = 1;
  t.c_cc[VINTR] = 3;
  return t;
}

termios Raw(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  return t;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

// Two doors on one terminal: the second finds the first's raw mode.
TEST(TerminalMode, TwoDoorsLeaveTheTerminalCookedInEitherOrder) {
  const termios cooked = Cooked();
  const termios raw = Raw(cooked);
  for (bool firstEndsFirst : {true, false}) {
    termios now = raw;  // both running
    const auto endA = [&] { now = host::ModeGivenBack(cooked, raw, now); };
    const auto endB = [&] { now = host::ModeGivenBack(raw, raw, now); };
    if (firstEndsFirst) {
      endA();
      endB();
    } else {
      endB();
      endA();
    }
    EXPECT_TRUE(SameMode(now, cooked)) << firstEndsFirst;
  }
  // A change someone else made meanwhile, to what the door never touched, stays.
  termios meanwhile = raw;
  meanwhile.c_iflag |= IXANY;
  meanwhile.c_cc[VINTR] = 7;
  const termios back = host::ModeGivenBack(cooked, raw, meanwhile);
  EXPECT_TRUE(back.c_iflag & IXANY);
  EXPECT_EQ(back.c_cc[VINTR], 7);
  EXPECT_TRUE(back.c_lflag & ICANON);
}

// The real doors: two local calls drawing on one pseudo-terminal, ended
// by SIGTERM one after the other, first in the order they started.
TEST(TerminalMode, RealDoorsOnOneTerminalGiveBackItsMode) {
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  peers::Fd masterFd(master), slaveFd(slave);
  termios found{};
  ASSERT_EQ(tcgetattr(slave, &found), 0);
  ASSERT_TRUE(found.c_lflag & ICANON);

  DemoBoard a({"LocalLogin=1"}), b({"LocalLogin=1"});
  const auto drain = [&](int millis) { peers::ReadFor(master, 1 << 20, millis); };
  const std::vector<DoorProcess::Handed> screen = {{slave, 0}, {slave, 1}};
  auto first = std::make_unique<DoorProcess>(a, std::vector<std::string>{"TERM=xterm"}, screen);
  drain(400);
  auto second = std::make_unique<DoorProcess>(b, std::vector<std::string>{"TERM=xterm"}, screen);
  drain(400);
  ASSERT_TRUE(first->Running() && second->Running());
  termios during{};
  tcgetattr(slave, &during);
  EXPECT_FALSE(during.c_lflag & ICANON) << "the doors' raw mode";

  for (DoorProcess* door : {first.get(), second.get()}) {
    kill(door->Pid(), SIGTERM);
    for (int i = 0; i < 100 && door->Running(); ++i) drain(20);
    EXPECT_FALSE(door->Running());
  }
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_TRUE(SameMode(after, found))
      << "lflag " << std::hex << after.c_lflag << " was " << found.c_lflag;
}

}  // namespace
