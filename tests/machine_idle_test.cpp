// A machine giving up its time slice: it sleeps to the next tick at most,
// to the earliest deadline a device names, and wakes when a descriptor a
// device names becomes readable, so a caller's byte reaches a door waiting
// for a key at once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "comm/port_table.h"
#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/keyboard.h"
#include "tests/descriptor_line.h"
#include "tests/fossil_rig.h"
#include "tests/serial_pc.h"
#include "tests/virtual_pc.h"

namespace {

// A device that only names a deadline, as a timer of a later device would.
class DeadlineDevice final : public Device {
 public:
  explicit DeadlineDevice(std::int64_t inMicros) : m_in(inMicros) {}
  void BeforeIdle(IdleWait& wait) override {
    if (m_in >= 0) wait.Within(static_cast<std::uint64_t>(m_in));
  }

 private:
  std::int64_t m_in;
};

struct DeadlineCase {
  const char* name;
  std::int64_t deadline;  // from now, in microseconds; negative: none
  std::uint64_t slept;
  std::uint32_t ticks;  // how far the tick count moved
};
void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

// When the tick count first moves on after the machine is built: a tick
// is 54925.4 microseconds, and the count moves at the first whole one past.
constexpr std::uint64_t kTickMicros = (86400ull * 1000000ull + 1573040 - 1) / 1573040;

class IdleDeadline : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(IdleDeadline, SleepsToTheEarliestOfTheNextTickAndADevicesDeadline) {
  const DeadlineCase& c = GetParam();
  VirtualPc pc;
  Machine& m = pc.machine();
  // The first pass finds the keyboard's head moved and does not sleep.
  m.Idle();
  m.Plug(std::make_unique<DeadlineDevice>(c.deadline));
  const std::uint64_t before = pc.clock().MonotonicMicros();
  const std::uint32_t ticksBefore = m.ReadD(Machine::Linear(bda::kSegment, bda::kTickCount));
  m.Idle();
  EXPECT_EQ(pc.clock().MonotonicMicros() - before, c.slept);
  EXPECT_EQ(m.ReadD(Machine::Linear(bda::kSegment, bda::kTickCount)) - ticksBefore, c.ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Deadlines, IdleDeadline,
    ::testing::Values(DeadlineCase{"none", -1, kTickMicros, 1},
                      DeadlineCase{"beforeTheTick", 300, 300, 0}, DeadlineCase{"now", 0, 0, 0},
                      DeadlineCase{"afterTheTick", 2 * kTickMicros, kTickMicros, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The manual clock stands still while the machine waits on a descriptor,
// so the door's inactivity limit cannot run out before the byte comes; a
// machine that slept on the clock instead would race through it first.
TEST(IdleWake, ACallersByteOnARealDescriptorReachesADoorWaitingForAKey) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  VirtualPcOptions options;
  options.uarts.push_back(UartOn(std::make_shared<DescriptorLine>(pair[0])));
  VirtualPc pc(std::move(options));
  std::thread caller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)::write(pair[1], "k", 1);
  });
  std::uint8_t got = 0;
  bool remote = false;
  const int status = pc.Run([&] {
    PortTable.PortOpen(PortHandle, 0, 1000, 1000);
    if (PortError != 0) return;
    PortTable.PortSetModemControl(PortHandle, true, true);
    DoorSettings.LocalMode = false;
    DoorSettings.CarrierCheck = true;
    got = DoorGetKey();
    remote = DoorSettings.LastKeyRemote;
  });
  caller.join();
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, 'k');
  EXPECT_TRUE(remote);
  EXPECT_EQ(pc.out(), "");
}

}  // namespace

// A program takes one key a pass and gives up its time slice in each. A
// byte its handler took from a chip sits in the program's own ring, where
// the machine cannot see it, so each earns one pass without sleep; a
// FOSSIL's receive buffer is the machine's own, so the machine stays awake
// while the program reads it and sleeps once it stops, bytes left or not.
struct BurstCase {
  const char* name;
  bool fossil;
  int handed;  // bytes the program is handed (UART) or reads (FOSSIL)
};
void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

class IdleAfterInput : public ::testing::TestWithParam<BurstCase> {};

// Idle passes until one sleeps (at most `most`), each after `between`;
// the ones that did not.
int PassesWithoutSleep(
    VirtualPc& pc, const std::function<void()>& between = [] {}, int most = 10) {
  int unslept = 0;
  for (int pass = 0; pass < most; ++pass) {
    between();
    const std::uint64_t before = pc.clock().MonotonicMicros();
    pc.machine().Idle();
    if (pc.clock().MonotonicMicros() != before) break;
    ++unslept;
  }
  return unslept;
}

TEST_P(IdleAfterInput, NoSleepWhileTheProgramHasInputToTake) {
  const BurstCase& c = GetParam();
  if (c.fossil) {
    FossilPc f;
    f.Call(fossil::kInitialize);
    PassesWithoutSleep(f.pc);
    f.peer->Send("abcdefgh");
    f.Windows();               // the FOSSIL moves the line's bytes into its buffer
    PassesWithoutSleep(f.pc);  // the line's news handled; nothing read yet
    int read = 0;
    const int unslept = PassesWithoutSleep(f.pc, [&] {
      if (read < c.handed) {
        EXPECT_EQ(f.Call(fossil::kReceiveWait).Al(), 'a' + read);
        ++read;
      }
    });
    // Awake while it reads with bytes left; the pass after the last read
    // (or after the reading stopped) sleeps.
    EXPECT_EQ(unslept, c.handed == 8 ? 7 : c.handed);
    return;
  }
  SerialPc pc;
  pc.Out(2, 0x07);  // FIFO on, both emptied
  pc.peer().Send("abcde");
  PassesWithoutSleep(pc.pc());  // the line's news handled
  for (int i = 0; i < c.handed; ++i) EXPECT_EQ(pc.In(0), static_cast<std::uint8_t>('a' + i));
  EXPECT_EQ(PassesWithoutSleep(pc.pc()), c.handed);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, IdleAfterInput,
    ::testing::Values(BurstCase{"uartNone", false, 0}, BurstCase{"uartOne", false, 1},
                      BurstCase{"uartThree", false, 3}, BurstCase{"uartFive", false, 5},
                      BurstCase{"fossilNone", true, 0}, BurstCase{"fossilOne", true, 1},
                      BurstCase{"fossilFive", true, 5}, BurstCase{"fossilAll", true, 8}),
    [](const auto& p) { return std::string(p.param.name); });

// Bytes a chip holds with its received-data interrupt on, but which no
// handler will take (the IRQ masked, or taken by the BIOS's default
// handler and left standing), never keep the machine awake.
TEST(IdleAfterInput, BytesNoHandlerTakesLetTheMachineSleep) {
  for (bool unmasked : {false, true}) {
    SCOPED_TRACE(unmasked ? "the BIOS's handler" : "masked");
    SerialPc pc;
    pc.Out(4, 0x08);  // OUT2: the interrupt leaves the card
    pc.Out(1, 0x01);  // received data
    if (unmasked) pc.UnmaskIrq(4);
    pc.peer().Send("abc");
    PassesWithoutSleep(pc.pc());  // the line's news handled
    EXPECT_EQ(PassesWithoutSleep(pc.pc()), 0);
    EXPECT_EQ(pc.In(5) & 0x01, 0x01);  // the bytes are still there
  }
}

// A sysop's key is input while it comes and while the program takes
// keys; one the program leaves in the buffer (busy sending, say) keeps
// nothing awake, and is still there when the program looks.
TEST(IdleAfterInput, AKeyLeftInTheBufferLetsTheMachineSleep) {
  VirtualPc pc;
  PassesWithoutSleep(pc);
  pc.machine().Keys().TypeText("xy");
  ASSERT_TRUE(KeyPressed());  // handed to the BIOS buffer
  EXPECT_EQ(PassesWithoutSleep(pc), 1);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(PassesWithoutSleep(pc), 1);  // the pass after the key was taken
  EXPECT_EQ(ReadKey(), 'y');
}

// However many bytes the program was handed, each is a pass without sleep:
// a program that does not pace its caller may take in more than any
// budget, and must not then get the rest a byte a sleep.
TEST(IdleAfterInput, EveryByteOfABigHandOverIsAPass) {
  constexpr int kHanded = 6000;
  SerialPc pc;
  pc.Out(2, 0x07);  // FIFO on, both emptied
  pc.peer().Send(std::string(kHanded, 'k'));
  PassesWithoutSleep(pc.pc());  // the line's news handled
  int taken = 0;
  while (pc.In(5) & 0x01) {
    pc.In(0);
    ++taken;
  }
  ASSERT_EQ(taken, kHanded);
  EXPECT_EQ(PassesWithoutSleep(
                pc.pc(), [] {}, kHanded + 10),
            kHanded);
}
