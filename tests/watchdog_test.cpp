// The call watchdog on the manual clock: inactivity warning and hang-up,
// the two-minute warning, time expiry, and the tick timers under them.
#include <gtest/gtest.h>

#include "comm/shared_routines.h"
#include "comm/timers.h"
#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

const std::string kInactivityLine =
    "\x1b[1A\x07\x07Warning: Inactivity timeout in 60 sec.\x1b[1B\x1b[38D";
const std::string kTimeLine =
    "\x1b[1A\x07\x07Warning: Less then 2 minutes remaining for this call.\x1b[1B\x1b[53D";

int Count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// Seconds since the test's start, on the manual clock.
double Seconds(VirtualPc& pc, std::uint64_t since) {
  return static_cast<double>(pc.clock().MonotonicMicros() - since) / 1e6;
}

struct RemoteCall {
  ScratchDir dir;
  VirtualPc pc;
  WireRecorder wire;
  std::uint64_t start = 0;
  void Begin() {
    wire.Install();
    DoorSettings.Ansi = true;
    DoorSettings.CarrierCheck = false;
    DoorSettings.TimeLimitCheck = false;
    start = pc.clock().MonotonicMicros();
  }
};

TEST(Inactivity, WarnsAt120SecondsAndHangsUpAt180) {
  RemoteCall call;
  double warnedAt = -1, endedAt = -1;
  const int status = call.pc.Run([&] {
    call.Begin();
    call.wire.onPoll = [&] {
      if (warnedAt < 0 && call.wire.sent.find(kInactivityLine) != std::string::npos)
        warnedAt = Seconds(call.pc, call.start);
    };
    DoorGetKey();
  });
  endedAt = Seconds(call.pc, call.start);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(warnedAt, 120, 0.6);
  EXPECT_NEAR(endedAt, 180, 0.6);
  EXPECT_EQ(Count(call.wire.sent, kInactivityLine), 1);
  // After the warning: a line end, then the two lines in colour 7.
  const std::size_t tail = call.wire.sent.find(kInactivityLine) + kInactivityLine.size();
  const std::string rest = call.wire.sent.substr(tail);
  EXPECT_EQ(rest.substr(0, 2), "\r\n");
  EXPECT_NE(rest.find("\x1b[0;37mVOLSAR: Inactivity occured at 14:3"), std::string::npos) << rest;
  EXPECT_NE(rest.find(" on Monday December 21, 1998."), std::string::npos) << rest;
}

TEST(Inactivity, KeyAfterTheWarningStartsTheNextWaitAfresh) {
  RemoteCall call;
  std::uint8_t first = 0;
  double keyAt = -1, secondWarningAt = -1, endedAt = -1;
  const int status = call.pc.Run([&] {
    call.Begin();
    bool typed = false;
    call.wire.onPoll = [&] {
      const double t = Seconds(call.pc, call.start);
      if (!typed && t >= 130) {
        typed = true;
        call.wire.incoming = "k";
      }
      if (secondWarningAt < 0 && Count(call.wire.sent, kInactivityLine) == 2) secondWarningAt = t;
    };
    first = DoorGetKey();
    keyAt = Seconds(call.pc, call.start);
    DoorGetKey();
  });
  endedAt = Seconds(call.pc, call.start);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first, 'k');
  EXPECT_NEAR(keyAt, 130, 0.2);
  EXPECT_NEAR(secondWarningAt, 130 + 120, 0.6);
  EXPECT_NEAR(endedAt, 130 + 180, 0.6);
}

TEST(TimeLimit, TwoMinuteWarningOnceThenExpiryAtZero) {
  RemoteCall call;
  std::uint8_t first = 0;
  const int status = call.pc.Run([&] {
    call.Begin();
    DoorSettings.TimeLimitCheck = true;
    DoorSettings.InactivityLimit = 1000;  // keep inactivity out of the way
    DoorSettings.InactivityWarning = 900;
    MarkCallStart();  // 14:30:00
    MinutesAllowed = 3;
    bool typed = false;
    call.wire.onPoll = [&] {
      if (!typed && Seconds(call.pc, call.start) >= 90) {
        typed = true;
        call.wire.incoming = "z";
      }
    };
    first = DoorGetKey();  // the warning comes at 14:31:00 (2 left), the key at 14:31:30
    DoorGetKey();          // expiry at 14:33:00
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first, 'z');
  EXPECT_EQ(Count(call.wire.sent, kTimeLine), 1);
  EXPECT_EQ(call.pc.clock().Now().minute, 33);
  const std::string expiry =
      "\x1b[0;37m\x1b[40m\r\nYour time limit has expired, please call back tomorrow.";
  EXPECT_EQ(call.wire.sent.substr(call.wire.sent.size() - expiry.size()), expiry);
}

TEST(TimeLimit, NothingHappensBelowZero) {
  RemoteCall call;
  const int status = call.pc.Run([&] {
    call.Begin();
    DoorSettings.TimeLimitCheck = true;
    MarkCallStart();
    MinutesAllowed = -1;
    DoorGetKey();  // ends by inactivity only
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(call.wire.sent.find("time limit"), std::string::npos);
  EXPECT_EQ(Count(call.wire.sent, kTimeLine), 0);
  EXPECT_NE(call.wire.sent.find("Inactivity occured"), std::string::npos);
}

struct MinutesCase {
  const char* name;
  int startH, startM, startS, allowed;
  int days, nowH, nowM, nowS;  // days after the start date
  int expected;
};
void PrintTo(const MinutesCase& c, std::ostream* os) { *os << c.name; }

class MinutesLeft : public ::testing::TestWithParam<MinutesCase> {};

TEST_P(MinutesLeft, CountsTheMinutesReallyElapsed) {
  const MinutesCase& c = GetParam();
  VirtualPcOptions o;
  o.hour = static_cast<std::uint8_t>(c.startH);
  o.minute = static_cast<std::uint8_t>(c.startM);
  o.second = static_cast<std::uint8_t>(c.startS);
  VirtualPc pc(o);
  std::int16_t left = 0;
  pc.Run([&] {
    MarkCallStart();
    MinutesAllowed = static_cast<std::int16_t>(c.allowed);
    pc.clock().Set(1998, 12, static_cast<std::uint8_t>(21 + c.days),
                   static_cast<std::uint8_t>(c.nowH), static_cast<std::uint8_t>(c.nowM),
                   static_cast<std::uint8_t>(c.nowS));
    left = DoorMinutesLeft();
  });
  EXPECT_EQ(left, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, MinutesLeft,
    ::testing::Values(MinutesCase{"acrossMidnight", 23, 50, 0, 30, 1, 0, 10, 0, 10},
                      MinutesCase{"overTwoHoursAcrossMidnight", 22, 50, 0, 60, 1, 0, 10, 0, -20},
                      MinutesCase{"sameHour", 14, 30, 0, 45, 0, 14, 40, 0, 35},
                      MinutesCase{"secondsIgnored", 14, 30, 59, 10, 0, 14, 31, 0, 9},
                      MinutesCase{"justStarted", 14, 30, 0, 10, 0, 14, 30, 59, 10},
                      MinutesCase{"aWholeDay", 14, 30, 0, 2000, 1, 14, 30, 0, 560}),
    [](const auto& info) { return std::string(info.param.name); });

// Midnight passes between two readings of the clock: at the call's start or
// while the minutes left are read. Each reading of the date or the time
// takes 0.6 s, from half a second before midnight; the minutes must be
// those of one real instant, never a day out.
struct MidnightCase {
  const char* name;
  bool duringTheStart;  // else while the minutes are read
  int lowest, highest;  // the minutes left at the instants the readings span
};
void PrintTo(const MidnightCase& c, std::ostream* os) { *os << c.name; }

class MidnightReads : public ::testing::TestWithParam<MidnightCase> {};

TEST_P(MidnightReads, DateAndTimeComeFromOneInstant) {
  const MidnightCase& c = GetParam();
  VirtualPcOptions o;
  o.hour = 23;
  o.minute = 50;
  VirtualPc pc(o);
  std::int16_t left = 0;
  const auto HalfASecondToMidnight = [&pc] {
    pc.clock().Set(1998, 12, 21, 23, 59, 59);
    pc.clock().Advance(500000);
    pc.clock().StepPerRead(600000);
  };
  pc.Run([&] {
    if (c.duringTheStart) HalfASecondToMidnight();
    MarkCallStart();
    pc.clock().StepPerRead(0);
    MinutesAllowed = 30;
    if (c.duringTheStart)
      pc.clock().Set(1998, 12, 22, 0, 10, 0);
    else
      HalfASecondToMidnight();
    left = DoorMinutesLeft();
  });
  EXPECT_GE(left, c.lowest);
  EXPECT_LE(left, c.highest);
}

INSTANTIATE_TEST_SUITE_P(Clock, MidnightReads,
                         // Started at 23:59 or 00:00, read at 00:10; started at 23:50, read at
                         // 23:59 or 00:00.
                         ::testing::Values(MidnightCase{"duringTheStart", true, 19, 20},
                                           MidnightCase{"whileTheMinutesAreRead", false, 20, 21}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves the manual clock until the BIOS tick count reads the target.
void AdvanceToTick(VirtualPc& pc, std::int32_t target) {
  for (int i = 0; i < 200000 && TickCount() != target; ++i) pc.clock().Advance(1000);
  ASSERT_EQ(TickCount(), target);
}

VirtualPcOptions JustBeforeMidnight() {
  VirtualPcOptions o;
  o.hour = 23;
  o.minute = 59;
  o.second = 56;
  return o;
}

TEST(TickTimers, SafeAcrossMidnight) {
  VirtualPc pc(JustBeforeMidnight());
  pc.Run([&] {
    AdvanceToTick(pc, 1572990);
    TickTimer t;
    TimerStart(t, 100);
    EXPECT_EQ(t.end, 1573090);
    AdvanceToTick(pc, 50);
    EXPECT_FALSE(TimerExpired(t));
    AdvanceToTick(pc, 51);
    EXPECT_TRUE(TimerExpired(t));
  });
}

TEST(TickTimers, ElapsedAcrossMidnight) {
  VirtualPc pc(JustBeforeMidnight());
  pc.Run([&] {
    AdvanceToTick(pc, 1573000);
    TickTimer t;
    TimerStart(t, 500);
    AdvanceToTick(pc, 10);
    EXPECT_EQ(TimerElapsedTicks(t), 50);
  });
}

TEST(TickTimers, ConversionsAndCuts) {
  const struct {
    std::int32_t ticks, seconds;
  } toSeconds[] = {{18, 1}, {9, 0}, {10, 1}, {0, 0}, {1573040, 86400}};
  for (const auto& c : toSeconds) EXPECT_EQ(TicksToSeconds(c.ticks), c.seconds) << c.ticks;
  EXPECT_EQ(SecondsToTicks(10), 182);
  EXPECT_EQ(WordToHex(0x00AF).Str(), "00AF");
  EXPECT_EQ(WordToHex(0xBEEF).Str(), "BEEF");
  VirtualPc pc;
  pc.Run([] {
    TickTimer t;
    TimerStart(t, 5000000);  // more than a day is cut to one
    EXPECT_EQ(t.end - t.start, 1573040);
  });
}

TEST(Delays, DelayMsLastsItsMilliseconds) {
  VirtualPc pc;
  pc.Run([&] {
    for (std::uint16_t ms : {1, 150, 1000}) {
      const std::uint64_t before = pc.clock().MonotonicMicros();
      DelayMs(ms);
      const std::uint64_t took = pc.clock().MonotonicMicros() - before;
      EXPECT_GE(took, ms * 1000u) << ms;
      EXPECT_LT(took, ms * 1000u + 1000u) << ms;
    }
    const std::uint64_t before = pc.clock().MonotonicMicros();
    DelayMs(0);
    EXPECT_EQ(pc.clock().MonotonicMicros(), before);
    DelayTicks(18);
    EXPECT_NEAR(static_cast<double>(pc.clock().MonotonicMicros() - before) / 1e6, 1.0, 0.06);
  });
}

}  // namespace
