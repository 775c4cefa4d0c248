// The port services over the UART driver and the in-process peer, on the
// manual clock: waits in ticks (time-out, abort, a byte that comes late),
// line reads with their options and both roads (look-ahead or byte by
// byte), the matching of a text, case folding, the modem status and its
// change flags, DTR and RTS, the option bits and draining the output.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/port_services.h"
#include "tests/port_rig.h"

namespace {

constexpr std::uint16_t kBuffered = PortOptions::TakeBuffered;
constexpr std::uint16_t kKeep = PortOptions::KeepTerminator;
constexpr std::uint16_t kFold = PortOptions::IgnoreCase;
constexpr std::uint16_t kTimedOut = 12923;
constexpr std::uint16_t kAborted = 12926;

// What the far side does around a call: bytes waiting when it starts,
// bytes sent once the call has run some ticks, and the tick from which
// the port's AbortCheck asks to stop (-1: never).
struct Script {
  std::string before;
  std::vector<std::pair<std::int32_t, std::string>> later = {};
  std::int32_t abortTick = -1;
};

// COM1 with the peer, the options set, and a log of every code raised.
class Wire {
 public:
  explicit Wire(const Script& script, std::uint16_t options = PortOptions::UartDefault)
      : m_script(script) {
    port.h->Options = options;
    port.h->ErrorData = &raised;
    port.h->ErrorHandler = [](void* data, std::uint16_t& code) {
      static_cast<std::vector<std::uint16_t>*>(data)->push_back(code);
    };
    peer->Send(script.before);
    port.Settle();
  }

  // Runs the call with the script's later bytes and abort; the ticks it took.
  std::int32_t Run(const std::function<void()>& call) {
    const std::int32_t start = TickCount();
    std::size_t next = 0;
    port.OnPass([&] {
      const std::int32_t t = port.TicksSince(start);
      while (next < m_script.later.size() && t >= m_script.later[next].first)
        peer->Send(m_script.later[next++].second);
      return m_script.abortTick >= 0 && t >= m_script.abortTick;
    });
    call();
    const std::int32_t took = port.TicksSince(start);
    port.OnPass(nullptr);
    port.Settle();
    return took;
  }

  PortRef h() { return port.h; }

  std::shared_ptr<TestPeer> peer = std::make_shared<TestPeer>();
  OpenPort port{peer};
  std::vector<std::uint16_t> raised;

 private:
  Script m_script;
};

// A wait that fails raises its code once, through the port's handler.
std::vector<std::uint16_t> RaisedFor(std::uint16_t error) {
  if (error == 0) return {};
  return {error};
}

// ---- waiting for one byte ----

struct ByteWaitCase {
  const char* name;
  std::uint16_t n;  // 0: PortGetCharTimeout; else PortPeekCharTimeout for byte n
  Script script;
  std::uint16_t ticks;
  std::uint8_t c;
  std::uint16_t error;
  std::int32_t minTicks, maxTicks;
  std::string left;
};

const ByteWaitCase kByteWaits[] = {
    {"waiting", 0, {"A"}, 18, 'A', 0, 0, 0, ""},
    {"zeroTicksEndAtTheNextTick", 0, {""}, 0, 255, kTimedOut, 1, 1, ""},
    {"silentForItsTicks", 0, {""}, 18, 255, kTimedOut, 19, 19, ""},
    {"arrivesWhileWaiting", 0, {"", {{5, "B"}}}, 18, 'B', 0, 5, 6, ""},
    {"aborted", 0, {"", {}, 2}, 18, 255, kAborted, 2, 2, ""},
    {"peekLeavesTheByte", 1, {"AB"}, 18, 'A', 0, 0, 0, "AB"},
    {"peekThirdArrives", 3, {"AB", {{4, "C"}}}, 18, 'C', 0, 4, 5, "ABC"},
    {"peekThirdNeverComes", 3, {"AB"}, 6, 255, kTimedOut, 7, 7, "AB"},
};

class ByteWaits : public ::testing::TestWithParam<ByteWaitCase> {};

TEST_P(ByteWaits, TakeOrTimeOutInTicks) {
  const ByteWaitCase& c = GetParam();
  Wire wire(c.script);
  std::uint8_t got = 0;
  const std::int32_t took = wire.Run([&] {
    if (c.n == 0)
      PortGetCharTimeout(wire.h(), got, c.ticks);
    else
      PortPeekCharTimeout(wire.h(), got, c.n, c.ticks);
  });
  EXPECT_EQ(got, c.c);
  EXPECT_EQ(PortError, c.error);
  EXPECT_EQ(wire.raised, RaisedFor(c.error));
  EXPECT_GE(took, c.minTicks);
  EXPECT_LE(took, c.maxTicks);
  EXPECT_EQ(wire.port.Waiting(), c.left);
}

INSTANTIATE_TEST_SUITE_P(PortServices, ByteWaits, ::testing::ValuesIn(kByteWaits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- reading a line of what is there ----

struct LineCase {
  const char* name;
  std::uint16_t options;
  std::uint8_t maximum;
  CharSet set;
  std::string received;
  std::string line;
  std::uint16_t error;
  std::string left;
};

const std::string k300(300, 'x');
const std::string k255(255, 'x');

// clang-format off
const LineCase kLines[] = {
    {"terminatorDropped", kBuffered, 5, {13}, "AB\rCD", "AB", 0, "CD"},
    {"terminatorKept", kBuffered | kKeep, 5, {13}, "AB\rCD", "AB\r", 0, "CD"},
    {"wholeLineRequiredNotThere", 0, 5, {13}, "AB", "", 12922, "AB"},
    {"wholeLineRequiredThere", 0, 5, {13}, "AB\rCD", "AB", 0, "CD"},
    {"maximumReachedFirst", kBuffered, 3, {13}, "ABCD\r", "ABC", 0, "D\r"},
    {"maximumWithoutTerminators", 0, 3, {}, "ABCDE", "ABC", 0, "DE"},
    {"neitherMaximumNorTerminator", kBuffered, 0, {}, "AB", "", 18904, "AB"},
    {"incomplete", kBuffered, 5, {13}, "AB", "AB", 12924, ""},
    {"nothingThere", kBuffered, 5, {13}, "", "", 12922, ""},
    {"foldedSetOfLowerG", kBuffered | kFold, 0, {'g'}, "xyGz", "xy", 0, "z"},
    {"foldedSetOfUpperW", kBuffered | kKeep | kFold, 0, {'W'}, "abwc", "abw", 0, "c"},
    {"caseCountsWithoutTheOption", kBuffered, 0, {'g'}, "xyGz", "xyGz", 12924, ""},
    {"longerThan255", kBuffered, 0, {13}, k300, k255, 12925, std::string(45, 'x')},
    {"255AndTheTerminatorIsTooLong", kBuffered, 0, {13}, k255 + "\r", k255, 12925, "\r"},
    {"254AndTheTerminatorFit", kBuffered | kKeep, 0, {13}, k255.substr(1) + "\rz",
     k255.substr(1) + "\r", 0, "z"},
};
// clang-format on

class LineReads : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReads, GetStringTakesALineAsTheOptionsSay) {
  const LineCase& c = GetParam();
  Wire wire({c.received}, c.options);
  String255 line = "stale";
  PortGetString(wire.h(), line, c.maximum, c.set);
  EXPECT_EQ(line.Str(), c.line);
  EXPECT_EQ(PortError, c.error);
  EXPECT_EQ(wire.raised, RaisedFor(c.error));
  EXPECT_EQ(wire.port.Waiting(), c.left);
}

INSTANTIATE_TEST_SUITE_P(PortServices, LineReads, ::testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortServices, ALineErrorEndsTheLineBeforeTheByteThatReportsIt) {
  Wire wire({"AB"}, kBuffered);
  wire.peer->InjectLineError(LineError::Parity);
  wire.peer->Send("C\r");
  wire.port.Settle();
  String255 line;
  PortGetString(wire.h(), line, 0, {13});
  // The driver reports an error gathered from the chip with the next byte
  // taken, here the first: it is gone, the line holds nothing.
  EXPECT_EQ(PortError, 12902);
  EXPECT_EQ(line.Str(), "");
  EXPECT_EQ(wire.port.Waiting(), "BC\r");
}

// ---- reading a line as it arrives ----

struct TimedLineCase {
  const char* name;
  bool canPeek;
  std::uint16_t options;
  std::uint8_t maximum;
  CharSet set;
  Script script;
  std::uint16_t ticks;
  std::string line;
  std::uint16_t error;
  std::string left;
  std::int32_t minTicks, maxTicks;
  std::vector<std::uint16_t> raised;
};

// A time-out that ends a line read takes what was there (with option
// 0x0001) and then wins: the handler hears the read's own code first.
// clang-format off
const TimedLineCase kTimedLines[] = {
    {"lineInPieces", true, kBuffered, 0, {13}, {"AB", {{3, "C\r"}}}, 18, "ABC", 0, "", 3, 4, {}},
    {"partTakenAndTheTimeOutWins", true, kBuffered, 0, {13}, {"AB"}, 6, "AB", kTimedOut, "", 7,
     7, {12924, kTimedOut}},
    {"partLeftWithoutTakeBuffered", true, 0, 0, {13}, {"AB"}, 6, "", kTimedOut, "AB", 7, 7,
     {kTimedOut}},
    {"silent", true, kBuffered, 0, {13}, {""}, 6, "", kTimedOut, "", 7, 7, {12922, kTimedOut}},
    {"countReached", true, 0, 3, {}, {"ABCD"}, 6, "ABC", 0, "D", 0, 0, {}},
    {"aborted", true, kBuffered, 0, {13}, {"AB", {}, 2}, 18, "AB", kAborted, "", 2, 2,
     {12924, kAborted}},
    {"foldedWhileWaiting", true, kBuffered | kFold, 0, {'q'}, {"ab", {{2, "Qz"}}}, 18, "ab", 0,
     "z", 2, 3, {}},
    {"oneLimitForTheWholeLine", true, kBuffered, 0, {13}, {"A", {{5, "B"}, {10, "\r"}}}, 6,
     "AB", kTimedOut, "", 7, 7, {12924, kTimedOut}},
    // Without look-ahead the line is read byte by byte, each byte with
    // the whole limit of its own.
    {"byteByByteEachItsOwnLimit", false, kBuffered, 0, {13}, {"A", {{5, "B"}, {10, "\r"}}}, 6,
     "AB", 0, "", 10, 11, {}},
    {"byteByByteKeep", false, kBuffered | kKeep, 0, {13}, {"AB\rC"}, 6, "AB\r", 0, "C", 0, 0,
     {}},
    {"byteByByteDropped", false, kBuffered, 0, {13}, {"AB\rC"}, 6, "AB", 0, "C", 0, 0, {}},
    {"byteByByteMaximumByteDropped", false, kBuffered, 2, {13}, {"ABC"}, 6, "A", 0, "C", 0, 0,
     {}},
    {"byteByByteMaximumNoSet", false, kBuffered, 2, {}, {"ABC"}, 6, "AB", 0, "C", 0, 0, {}},
    {"byteByByteTimesOut", false, kBuffered, 0, {13}, {"AB"}, 6, "AB", kTimedOut, "", 7, 7,
     {kTimedOut}},
};
// clang-format on

class TimedLines : public ::testing::TestWithParam<TimedLineCase> {};

TEST_P(TimedLines, GetStringTimeoutWaitsForTheLine) {
  const TimedLineCase& c = GetParam();
  Wire wire(c.script, c.options);
  wire.h()->CanPeek = c.canPeek;
  String255 line = "stale";
  const std::int32_t took =
      wire.Run([&] { PortGetStringTimeout(wire.h(), line, c.maximum, c.set, c.ticks); });
  EXPECT_EQ(line.Str(), c.line);
  EXPECT_EQ(PortError, c.error);
  EXPECT_EQ(wire.raised, c.raised);
  EXPECT_EQ(wire.port.Waiting(), c.left);
  EXPECT_GE(took, c.minTicks);
  EXPECT_LE(took, c.maxTicks);
}

INSTANTIATE_TEST_SUITE_P(PortServices, TimedLines, ::testing::ValuesIn(kTimedLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortServices, ScanInputLooksAheadOnlyWhereTheDriverCan) {
  Wire wire({"abc\r"}, kBuffered);
  EXPECT_TRUE(PortScanInput(wire.h(), 4, {}));
  EXPECT_FALSE(PortScanInput(wire.h(), 5, {}));
  EXPECT_TRUE(PortScanInput(wire.h(), 5, {13}));
  EXPECT_FALSE(PortScanInput(wire.h(), 0, {'B'}));
  wire.h()->Options |= kFold;
  EXPECT_TRUE(PortScanInput(wire.h(), 0, {'B'}));
  EXPECT_EQ(wire.port.Waiting(), "abc\r");
  EXPECT_TRUE(wire.raised.empty());

  wire.h()->CanPeek = false;
  EXPECT_FALSE(PortScanInput(wire.h(), 1, {}));
  EXPECT_EQ(PortError, 18910);
  EXPECT_EQ(wire.raised, std::vector<std::uint16_t>{18910});
}

// ---- waiting for a text ----

struct MatchCase {
  const char* name;
  std::uint16_t options;
  const char* text;
  Script script;
  std::uint16_t ticks;
  std::uint16_t error;
  std::string left;
};

const MatchCase kMatches[] = {
    {"restartsOnTheRepeatedFirstLetter", 0, "OK", {"OOK"}, 18, 0, ""},
    {"afterAnotherByte", 0, "OK", {"XOK"}, 18, 0, ""},
    {"stopsAtTheMatch", 0, "OK", {"xxOKyy"}, 18, 0, "yy"},
    {"noLongerOverlapIsTried", 0, "AAB", {"AAAB"}, 6, kTimedOut, ""},
    {"arrivesWhileWaiting", 0, "OK", {"O", {{3, "K!"}}}, 18, 0, "!"},
    {"foldedText", kFold, "ok", {"oK"}, 18, 0, ""},
    {"foldedBytes", kFold, "OK", {"ok"}, 18, 0, ""},
    {"caseCountsWithoutTheOption", 0, "ok", {"OK"}, 6, kTimedOut, ""},
    {"silent", 0, "OK", {""}, 6, kTimedOut, ""},
    {"aborted", 0, "OK", {"O", {}, 2}, 18, kAborted, ""},
};

class Matches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Matches, WaitStringConsumesUpToTheText) {
  const MatchCase& c = GetParam();
  Wire wire(c.script, c.options);
  wire.Run([&] { PortWaitString(wire.h(), c.text, c.ticks); });
  EXPECT_EQ(PortError, c.error);
  EXPECT_EQ(wire.raised, RaisedFor(c.error));
  EXPECT_EQ(wire.port.Waiting(), c.left);
}

INSTANTIATE_TEST_SUITE_P(PortServices, Matches, ::testing::ValuesIn(kMatches),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- case folding ----

struct FoldCase {
  const char* name;
  CharSet in;
  CharSet out;
};

const FoldCase kFolds[] = {
    {"lowerLetter", {'g'}, {'g', 'G'}},
    {"upperLetter", {'W'}, {'W', 'w'}},
    {"atBringsBackquoteAnd128", {64}, {64, 96, 128}},
    {"backquote", {96}, {64, 96, 128}},
    {"128OnlyBack", {128}, {96, 128}},
    {"brackets", {91, 95}, {91, 95, 123, 127}},
    {"braces", {123, 127}, {91, 95, 123, 127}},
    {"outsideTheRange", {63, 129, '1'}, {63, 129, '1'}},
    {"empty", {}, {}},
};

class Folds : public ::testing::TestWithParam<FoldCase> {};

TEST_P(Folds, CharSetFoldCase) {
  CharSet set = GetParam().in;
  CharSetFoldCase(set);
  EXPECT_TRUE(set == GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(PortServices, Folds, ::testing::ValuesIn(kFolds),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- modem status, modem control and options ----

TEST(PortServices, CarrierKeepsTheChangeFlagsAndAReadWithAMaskClearsThem) {
  Wire wire({""});
  EXPECT_TRUE(PortCarrier(wire.h()));
  wire.peer->SetCarrier(false);
  wire.port.Settle();
  EXPECT_FALSE(PortCarrier(wire.h()));
  EXPECT_FALSE(PortCarrier(wire.h()));
  EXPECT_EQ(wire.h()->ModemStatus & 0x08, 0x08) << "carrier change still flagged";
  const std::uint8_t status = PortReadModemStatus(wire.h(), 0xF0);
  EXPECT_EQ(status & 0x88, 0x08) << "the read gives what was there before the clearing";
  EXPECT_EQ(wire.h()->ModemStatus & 0x0F, 0);
  EXPECT_EQ(wire.h()->ModemStatus & 0xF0, status & 0xF0);
  wire.peer->SetCarrier(true);
  wire.port.Settle();
  EXPECT_TRUE(PortCarrier(wire.h()));
}

struct ModemControlCase {
  const char* name;
  bool dtr, rts;  // before
  bool setDtr;    // PortSetDtr, else PortSetRts
  bool on;
  bool dtrAfter, rtsAfter;
};

const ModemControlCase kModemControls[] = {
    {"dtrDropKeepsRts", true, true, true, false, false, true},
    {"dtrRaiseKeepsRtsLow", false, false, true, true, true, false},
    {"rtsDropKeepsDtr", true, true, false, false, true, false},
    {"rtsRaiseKeepsDtrLow", false, false, false, true, false, true},
};

class ModemControls : public ::testing::TestWithParam<ModemControlCase> {};

TEST_P(ModemControls, OneLineMovesTheOtherStays) {
  const ModemControlCase& c = GetParam();
  Wire wire({""});
  PortTable.PortSetModemControl(wire.h(), c.dtr, c.rts);
  if (c.setDtr)
    PortSetDtr(wire.h(), c.on);
  else
    PortSetRts(wire.h(), c.on);
  wire.port.Settle();
  EXPECT_EQ(wire.peer->Dtr(), c.dtrAfter);
  EXPECT_EQ(wire.peer->Rts(), c.rtsAfter);
}

INSTANTIATE_TEST_SUITE_P(PortServices, ModemControls, ::testing::ValuesIn(kModemControls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortServices, OptionRoutinesNeverTouchTheDriversBit) {
  const struct {
    std::uint16_t before;
    bool set;  // PortSetOptions, else PortClearOptions
    std::uint16_t bits;
    std::uint16_t after;
  } cases[] = {
      {0x0077, true, 0x1008, 0x007F},
      {0x1077, false, 0x1001, 0x1076},
      {0x0077, false, 0x0020, 0x0057},
      {0x0000, true, 0xA000, 0xA000},
  };
  Wire wire({""});
  for (const auto& c : cases) {
    wire.h()->Options = c.before;
    if (c.set)
      PortSetOptions(wire.h(), c.bits);
    else
      PortClearOptions(wire.h(), c.bits);
    EXPECT_EQ(wire.h()->Options, c.after) << std::hex << c.before << " " << c.bits;
  }
  wire.h()->Options = 0x0077;
  EXPECT_TRUE(PortOptionsSet(wire.h(), 0x0021));
  EXPECT_FALSE(PortOptionsSet(wire.h(), 0x0028));
}

// ---- buffers and draining ----

TEST(PortServices, CountFlushAndDrain) {
  Wire wire({"hello"});
  EXPECT_EQ(PortInputCount(wire.h()), 5);
  PortFlushIn(wire.h());
  EXPECT_EQ(PortInputCount(wire.h()), 0);
  PortEnableHardwareFlow(wire.h(), 500, 100, 0x08);
  const std::string text(200, 'z');
  const auto put = [&] {
    for (char ch : text) PortTable.PortPutChar(wire.h(), static_cast<std::uint8_t>(ch));
  };

  // Held by CTS, the ring does not empty and the drain runs out of time.
  wire.peer->SetCts(false);
  wire.port.Settle();
  put();
  std::int32_t took = wire.Run([&] { PortDrainOutput(wire.h(), 6); });
  EXPECT_EQ(PortError, kTimedOut);
  EXPECT_EQ(wire.raised, RaisedFor(kTimedOut));
  EXPECT_EQ(took, 7);
  EXPECT_EQ(wire.h()->OutCount, text.size());
  // The line status tells of the chip, which holds nothing: the ring's
  // bytes are for PortDrainOutput to wait on.
  EXPECT_TRUE(PortOutputDrained(wire.h()));
  EXPECT_EQ(wire.h()->LineStatus & 0x40, 0x40);

  // Let go, the whole ring leaves, the slice kept while bytes flow.
  wire.raised.clear();
  wire.peer->SetCts(true);
  took = wire.Run([&] { PortDrainOutput(wire.h(), 18); });
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(wire.h()->OutCount, 0);
  EXPECT_LE(took, 1);
  EXPECT_TRUE(wire.raised.empty());
  wire.port.Settle();
  EXPECT_EQ(wire.peer->TakeReceived(), text);

  // Discarded output never leaves; an empty ring drains at once.
  wire.peer->SetCts(false);
  wire.port.Settle();
  put();
  PortFlushOut(wire.h());
  EXPECT_EQ(wire.h()->OutCount, 0);
  took = wire.Run([&] { PortDrainOutput(wire.h(), 18); });
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(took, 0);
  wire.peer->SetCts(true);
  wire.port.Settle();
  EXPECT_EQ(wire.peer->TakeReceived(), "");
}

TEST(PortServices, DrainStopsWhenTheAbortCheckAsks) {
  Wire wire({"", {}, 3});
  PortEnableHardwareFlow(wire.h(), 500, 100, 0x08);
  wire.peer->SetCts(false);
  wire.port.Settle();
  PortTable.PortPutChar(wire.h(), 'x');
  const std::int32_t took = wire.Run([&] { PortDrainOutput(wire.h(), 18); });
  EXPECT_EQ(PortError, kAborted);
  EXPECT_EQ(wire.raised, RaisedFor(kAborted));
  EXPECT_EQ(took, 3);
}

}  // namespace
