// The modem layer over the UART driver and a Hayes modem played on the
// line, on the manual clock: results read and classified (verbal and
// numeric, echoes passed over), the CONNECT speed, commands as they reach
// the modem and their pacing, the time limits, the escape with its guard
// times, and the hang-up by DTR.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/modem.h"
#include "comm/port_services.h"
#include "tests/port_rig.h"

namespace {

// A Hayes modem on the far side of the line. It echoes what it gets when
// told to, answers each command line (up to CR) from its script after a
// pause, answers "+++", and logs each byte and each DTR change with the
// time it came.
class HayesModem final : public SerialLine {
 public:
  struct Answer {
    std::string reply;
    std::int32_t afterTicks = 0;
  };

  bool echo = true;
  std::map<std::string, Answer> answers;
  Answer escapeAnswer{"\r\nOK\r\n"};
  ManualClock* clock = nullptr;

  std::string wire;                      // every byte the port sent
  std::vector<std::uint64_t> byteTimes;  // when each came
  std::vector<std::pair<std::uint64_t, bool>> dtrChanges;

  // Bytes offered to the port once the given ticks have passed.
  void Queue(const std::string& bytes, std::int32_t afterTicks = 0) {
    const std::uint64_t due = Now() + static_cast<std::uint64_t>(afterTicks * kMicrosPerTick);
    for (char c : bytes) m_out.push_back({static_cast<std::uint8_t>(c), due});
    Changed();
  }

  void Transmit(std::uint8_t byte) override {
    wire += static_cast<char>(byte);
    byteTimes.push_back(Now());
    if (echo) Queue(std::string(1, static_cast<char>(byte)));
    if (byte == '\r') {
      const auto a = answers.find(m_line);
      if (a != answers.end()) Queue(a->second.reply, a->second.afterTicks);
      m_line.clear();
      return;
    }
    m_line += static_cast<char>(byte);
    if (m_line.size() >= 3 && m_line.compare(m_line.size() - 3, 3, "+++") == 0) {
      Queue(escapeAnswer.reply, escapeAnswer.afterTicks);
      m_line.clear();
    }
  }
  bool Peek(WireByte& b) override {
    if (m_out.empty() || Now() < m_out.front().due) return false;
    b = WireByte{};
    b.value = m_out.front().value;
    return true;
  }
  void Pop() override { m_out.pop_front(); }
  // A reply falling due is news to the chip; an idle machine sleeps until
  // the next one is due.
  void Pump() override {
    if (!m_out.empty() && Now() >= m_out.front().due) Changed();
  }
  void BeforeIdle(IdleWait& wait) override {
    if (!m_out.empty() && Now() < m_out.front().due) wait.Deadline(m_out.front().due);
  }
  ModemInputs Inputs() override { return {true, true, true, false}; }
  void SetOutputs(bool dtr, bool) override {
    if (dtrChanges.empty() || dtrChanges.back().second != dtr) dtrChanges.push_back({Now(), dtr});
  }

 private:
  struct Pending {
    std::uint8_t value;
    std::uint64_t due;
  };
  std::uint64_t Now() const { return clock ? clock->MonotonicMicros() : 0; }

  std::deque<Pending> m_out;
  std::string m_line;
};

class ModemRig {
 public:
  explicit ModemRig(std::uint16_t options = PortOptions::UartDefault) {
    line->clock = &port.pc.clock();
    port.h->Options = options;
    port.h->ErrorData = &raised;
    port.h->ErrorHandler = [](void* data, std::uint16_t& code) {
      static_cast<std::vector<std::uint16_t>*>(data)->push_back(code);
    };
    ModemOpen(modem, port.h);
    EXPECT_EQ(PortError, 0);
    EXPECT_NE(modem, nullptr);
  }
  ~ModemRig() { ModemClose(modem); }

  // Runs a call; the ticks it took.
  std::int32_t Run(const std::function<void()>& call) {
    start = port.Micros();
    const std::int32_t mark = TickCount();
    call();
    return port.TicksSince(mark);
  }
  // Microseconds from the start of the last call to a moment.
  double TicksAt(std::uint64_t micros) const {
    return static_cast<double>(micros - start) / kMicrosPerTick;
  }

  std::shared_ptr<HayesModem> line = std::make_shared<HayesModem>();
  OpenPort port{line};
  ModemRef modem = nullptr;
  std::vector<std::uint16_t> raised;
  std::uint64_t start = 0;
};

// ---- results ----

constexpr std::uint16_t kNoKeep = PortOptions::UartDefault & ~PortOptions::KeepTerminator;

struct ResultCase {
  const char* name;
  std::string received;
  std::uint16_t error;
  std::vector<std::uint16_t> raised;
  std::int32_t connectSpeed = 0;
  std::string resultText = "";
  std::int16_t resultNumber = -1;
  bool reliable = false;
  std::uint16_t options = PortOptions::UartDefault;
};

// clang-format off
const ResultCase kResults[] = {
    {"connectWithSpeed", "\r\nCONNECT 2400/ARQ\r\n", 9941, {}, 2400, "CONNECT 2400/ARQ", -1, true},
    {"connectAlone", "\r\nCONNECT\r\n", 9941, {}, 0, "CONNECT"},
    {"connectInLowerCase", "\r\nconnect 14400\r\n", 9941, {}, 14400, "connect 14400"},
    {"connectSpeedUnreadable", "\r\nCONNECT FAST\r\n", 9941, {}, 0, "CONNECT FAST"},
    {"connectFast", "\r\nCONNECT 115200\r\n", 9941, {}, 115200, "CONNECT 115200"},
    {"ok", "\r\nOK\r\n", 0, {}, 0, "OK"},
    {"ringingIsRing", "\r\nRINGING\r\n", 9942, {}, 0, "RINGING"},
    {"noDialtoneByNoDial", "\r\nNO DIALTONE\r\n", 19944, {19944}, 0, "NO DIALTONE"},
    {"noCarrier", "\r\nNO CARRIER\r\n", 19943, {19943}, 0, "NO CARRIER"},
    {"error", "\r\nERROR\r\n", 19950, {19950}, 0, "ERROR"},
    {"busy", "\r\nBUSY\r\n", 19945, {19945}, 0, "BUSY"},
    {"noAnswer", "\r\nNO ANSWER\r\n", 19947, {19947}, 0, "NO ANSWER"},
    {"voiceHasNoCode", "\r\nVOICE\r\n", 9940, {19940}, 0, "VOICE"},
    {"unknownText", "\r\nHELLO\r\n", 9940, {19940}, 0, "HELLO"},
    {"longestTextWins", "\r\nCONNECT NO CARRIER\r\n", 19943, {19943}, 0, "CONNECT NO CARRIER"},
    {"longerWinsOverFirst", "\r\nOK RING\r\n", 9942, {}, 0, "OK RING"},
    {"cutTo30", "\r\n" + std::string(29, 'x') + "OK\r\n", 9940, {19940}, 0,
     std::string(29, 'x') + "O"},
    {"thirtyFit", "\r\n" + std::string(28, 'x') + "OK\r\n", 0, {}, 0, std::string(28, 'x') + "OK"},
    {"echoPassedOver", "ATH0\r\r\nOK\r\n", 0, {}, 0, "OK"},
    {"blankLineReadOver", "\r\n\r\nOK\r\n", 0, {}, 0, "OK", -1, false, kNoKeep},
    {"numericConnect2400", "10\r", 9941, {}, 2400, "", 10},
    {"numericConnect1200", "5\r", 9941, {}, 1200, "", 5},
    {"numericConnectWithoutSpeed", "1\r", 9941, {}, 0, "", 1},
    {"numericNineIsUnknown", "9\r", 9940, {19940}, 0, "", 9},
    {"numericPastTheTablesEnd", "11\r", 9940, {19940}, 0, "", 11},
    {"numericOk", "0\r", 0, {}, 0, "", 0},
    {"numeric255", "255\r", 0, {}, 0, "", 255},
    {"numericByItsLowByte", "266\r", 9941, {}, 2400, "", 266},
    {"numericNoCarrier", "3\r", 19943, {19943}, 0, "", 3},
    {"numericNotANumber", "12x\r", 19940, {19940}},
    {"numericTooLarge", "99999\r", 19940, {19940}},
    {"neitherEchoNorResult", "#junk\r\n", 19940, {19940}},
    {"silent", "", 12923, {12923}},
};
// clang-format on

class Results : public ::testing::TestWithParam<ResultCase> {};

TEST_P(Results, ReadAndClassified) {
  const ResultCase& c = GetParam();
  ModemRig rig(c.options);
  rig.modem->ReliableMarker = "ARQ";
  rig.line->Queue(c.received);
  rig.port.Settle();
  ModemGetResult(rig.modem, 18);
  EXPECT_EQ(PortError, c.error);
  EXPECT_EQ(rig.raised, c.raised);
  EXPECT_EQ(rig.modem->ConnectSpeed, c.connectSpeed);
  EXPECT_EQ(rig.modem->ResultText.Str(), c.resultText);
  EXPECT_EQ(rig.modem->ResultNumber, c.resultNumber);
  EXPECT_EQ(rig.modem->Reliable, c.reliable);
  // A result is taken whole; what is not a result is thrown away.
  EXPECT_EQ(rig.port.Waiting(), "");
}

INSTANTIATE_TEST_SUITE_P(Modem, Results, ::testing::ValuesIn(kResults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Modem, ACodeTableOfTheRecordsOwnEndsAtAZeroEntryPastTheFirst) {
  static const ModemCodeEntry kCodes[] = {{0, 0, ModemClass::Ok},
                                          {12, 0x0081, ModemClass::Connect},
                                          {0, 0, ModemClass::Busy},
                                          {13, 0x0010, ModemClass::Connect}};
  const struct {
    const char* received;
    std::uint16_t error;
    std::int32_t speed;
    bool reliable;
  } cases[] = {{"12\r", 9941, 9600, true}, {"13\r", 9940, 0, false}, {"0\r", 0, 0, false}};
  for (const auto& c : cases) {
    ModemRig rig;
    rig.modem->Codes = kCodes;
    rig.line->Queue(c.received);
    rig.port.Settle();
    ModemGetResult(rig.modem, 18);
    EXPECT_EQ(PortError, c.error) << c.received;
    EXPECT_EQ(rig.modem->ConnectSpeed, c.speed) << c.received;
    EXPECT_EQ(rig.modem->Reliable, c.reliable) << c.received;
  }
}

TEST(Modem, Trim) {
  EXPECT_EQ(ModemTrim(" \t OK \r\n").Str(), "OK");
  EXPECT_EQ(ModemTrim("\r\n").Str(), "");
  EXPECT_EQ(ModemTrim("A B").Str(), "A B");
  EXPECT_EQ(ModemTrim("\x01x\x7f\x20").Str(), "x\x7f");
}

// ---- commands ----

struct CommandCase {
  const char* name;
  std::uint8_t id;
  std::int16_t number;
  std::string wire;
  std::uint16_t error;
};

const CommandCase kCommands[] = {
    {"hangUpWithNumber", 7, 0, "ATH0\r", 0},
    {"answerWithoutNumber", 1, -1, "ATA\r", 0},
    {"repeatHasNeitherPrefixNorEnd", 2, -1, "A/", 0},
    {"escapeSequence", 21, -1, "+++", 0},
    {"registerTwelveIsSToo", 12, 7, "ATS7\r", 0},
    {"dial", 4, 1234, "ATD1234\r", 0},
    {"andDetect", 20, 2, "AT&D2\r", 0},
    {"notInTheTable", 18, 0, "", 12931},
};

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, ReachTheModemAsTheTableSays) {
  const CommandCase& c = GetParam();
  ModemRig rig;
  rig.modem->WaitForResult = false;
  ModemCommand(rig.modem, c.id, c.number);
  PortDrainOutput(rig.port.h, 18);
  rig.port.Settle();
  EXPECT_EQ(rig.line->wire, c.wire);
  EXPECT_EQ(rig.raised,
            c.error ? std::vector<std::uint16_t>{c.error} : std::vector<std::uint16_t>{});
  EXPECT_EQ(rig.modem->CommandFlags, 0);
}

INSTANTIATE_TEST_SUITE_P(Modem, Commands, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Modem, ACommandWaitsItsPauseAndGoesOutTenMillisecondsABytePast) {
  ModemRig rig;
  rig.modem->WaitForResult = false;
  // The pause ends once the tick count has moved three times, more than
  // two ticks of time; four bytes at 10 ms take less than one more.
  const std::int32_t took = rig.Run([&] { ModemSendRaw(rig.modem, "ATZ\r"); });
  EXPECT_GE(took, 3);
  EXPECT_LE(took, 4);
  PortDrainOutput(rig.port.h, 18);
  rig.port.Settle();
  ASSERT_EQ(rig.line->wire, "ATZ\r");
  const auto& t = rig.line->byteTimes;
  EXPECT_GT(rig.TicksAt(t[0]), 2.0);
  for (std::size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 10000u) << i;
  // A text holding a CR gets no second one.
  rig.line->wire.clear();
  rig.modem->CommandFlags = ModemCommandFlags::End;
  ModemSendRaw(rig.modem, "AT\rZ");
  PortDrainOutput(rig.port.h, 18);
  rig.port.Settle();
  EXPECT_EQ(rig.line->wire, "AT\rZ");
}

TEST(Modem, TheAbortCheckStopsACommandInItsPause) {
  ModemRig rig;
  rig.port.OnPass([] { return true; });
  ModemCommand(rig.modem, 7, 0);
  rig.port.Settle();
  EXPECT_EQ(PortError, 12926);
  EXPECT_EQ(rig.raised, std::vector<std::uint16_t>{12926});
  EXPECT_EQ(rig.line->wire, "");
}

TEST(Modem, ACommandReadsItsResultPastTheEcho) {
  ModemRig rig;
  rig.line->answers["ATH0"] = {"\r\nOK\r\n", 3};
  ModemCommand(rig.modem, 7, 0);
  EXPECT_EQ(PortError, 0);
  EXPECT_TRUE(rig.raised.empty());
  EXPECT_EQ(rig.modem->ResultText.Str(), "OK");
  EXPECT_TRUE(rig.modem->VerbalResults);
  EXPECT_EQ(rig.line->wire, "ATH0\r");
  EXPECT_EQ(rig.port.Waiting(), "");
}

// ShortTimeout is ten seconds, LongTimeout a minute for the commands with
// the long flag (answering).
struct TimeLimitCase {
  const char* name;
  std::uint8_t id;
  const char* command;
  std::int32_t answerAfterTicks;
  std::uint16_t error;
  std::int32_t minTicks, maxTicks;
};

const TimeLimitCase kTimeLimits[] = {
    {"shortRunsOut", 5, "ATE", 218, 12923, 182, 190},
    {"shortIsEnough", 5, "ATE", 150, 9941, 150, 160},
    {"longWaitsForTheAnswer", 1, "ATA", 546, 9941, 546, 556},
    {"longRunsOut", 1, "ATA", 1200, 12923, 1092, 1100},
};

class TimeLimits : public ::testing::TestWithParam<TimeLimitCase> {};

TEST_P(TimeLimits, AResultIsWaitedForAsTheCommandsFlagsSay) {
  const TimeLimitCase& c = GetParam();
  ModemRig rig;
  rig.line->answers[c.command] = {"\r\nCONNECT 2400\r\n", c.answerAfterTicks};
  const std::int32_t took = rig.Run([&] { ModemCommand(rig.modem, c.id, -1); });
  EXPECT_EQ(PortError, c.error);
  EXPECT_GE(took, c.minTicks);
  EXPECT_LE(took, c.maxTicks);
}

INSTANTIATE_TEST_SUITE_P(Modem, TimeLimits, ::testing::ValuesIn(kTimeLimits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hanging up ----

TEST(Modem, HangUpByDtrDropsItForEightTicksAndSendsNothing) {
  ModemRig rig;
  rig.modem->ConnectSpeed = 2400;
  rig.line->dtrChanges.clear();
  // DTR drops as the call starts and comes back as it ends: the tick count
  // moves nine times, DTR stays low through eight whole ticks.
  const std::int32_t took = rig.Run([&] { ModemHangUp(rig.modem, 0, true); });
  EXPECT_EQ(took, 9);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(rig.modem->ConnectSpeed, 0);
  EXPECT_EQ(rig.line->wire, "");
  const auto& d = rig.line->dtrChanges;
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FALSE(d[0].second);
  EXPECT_TRUE(d[1].second);
  const double low = static_cast<double>(d[1].first - d[0].first) / kMicrosPerTick;
  EXPECT_GT(low, 8.0);
  EXPECT_LE(low, 10.0);
}

TEST(Modem, HangUpByCommandEscapesBetweenGuardTimesThenSendsAth) {
  ModemRig rig;
  rig.line->answers["ATH0"] = {"\r\nOK\r\n"};
  rig.modem->ConnectSpeed = 2400;
  rig.Run([&] { ModemHangUp(rig.modem, 0, false); });
  EXPECT_EQ(PortError, 0);
  EXPECT_TRUE(rig.raised.empty());
  EXPECT_EQ(rig.modem->ConnectSpeed, 0);
  ASSERT_EQ(rig.line->wire, "+++ATH0\r");
  const auto& t = rig.line->byteTimes;
  // About a second and a half of silence on each side of the escape.
  EXPECT_GE(rig.TicksAt(t[0]), 27.0);
  EXPECT_GE(static_cast<double>(t[3] - t[2]) / kMicrosPerTick, 27.0);
  EXPECT_TRUE(rig.modem->WaitForResult);
}

TEST(Modem, AnEscapeMissingFromTheTableIsReported) {
  static const ModemCommandEntry kNoEscape[] = {{7, "H", 0x03}};
  ModemRig rig;
  rig.modem->Commands = kNoEscape;
  ModemEscape(rig.modem);
  EXPECT_EQ(PortError, 12931);
  EXPECT_TRUE(rig.modem->WaitForResult);
  EXPECT_EQ(rig.line->wire, "");
}

}  // namespace
