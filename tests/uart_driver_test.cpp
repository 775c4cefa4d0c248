// The UART driver on the virtual PC's 16550 model: line settings, the
// rings and their interrupt handler, XON/XOFF and RTS/DTR/CTS/DSR flow
// control, opening and closing, and a stress run of random interleavings.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "comm/port_services.h"
#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "platform/ports.h"
#include "platform/runtime.h"
#include "tests/serial_pc.h"

namespace {

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint8_t kXon = 17;
constexpr std::uint8_t kXoff = 19;

// Sets the chip up as the BBS left it before the door opens the port.
void LeaveLineAsTheBbsDid(SerialPc& pc, std::uint8_t divisor, std::uint8_t lineControl,
                          std::uint8_t modemControl) {
  pc.Out(uart::kLineControl, 0x80);
  pc.Out(uart::kDivisorLow, divisor);
  pc.Out(uart::kDivisorHigh, 0);
  pc.Out(uart::kLineControl, lineControl);
  pc.Out(uart::kModemControl, modemControl);
}

// ---- lines of our own on the UART's wire ----

// A far side that sends from a queue and obeys RTS: once RTS drops it
// stops within `lag` bytes, as a modem does. It can also hold its bytes
// back while the program has interrupts off, as a real line would while a
// handler runs in the few microseconds between two characters.
class PacedSender final : public SerialLine {
 public:
  std::deque<std::uint8_t> toSend;
  std::string received;
  std::size_t lag = 0;
  bool obeyRts = true;
  bool onlyWithInterruptsOn = false;
  bool cts = true;
  bool dsr = true;
  bool dtr = false;
  bool rts = false;
  std::vector<std::string> events;  // transmitted bytes and break changes
  std::function<void(bool rts)> onRts;

  void Queue(const std::string& bytes) {
    for (char c : bytes) toSend.push_back(static_cast<std::uint8_t>(c));
    Changed();
  }
  void SetCts(bool on) {
    cts = on;
    Changed();
  }

  void Transmit(std::uint8_t byte) override {
    received += static_cast<char>(byte);
    events.push_back("byte " + std::to_string(byte));
  }
  bool Peek(WireByte& b) override {
    if (toSend.empty()) return false;
    if (obeyRts && !rts && m_sinceDrop >= lag) return false;
    if (onlyWithInterruptsOn && !InterruptsEnabled()) {
      Changed();  // ask again once the handler is done
      return false;
    }
    b = WireByte{};
    b.value = toSend.front();
    return true;
  }
  void Pop() override {
    toSend.pop_front();
    if (!rts) ++m_sinceDrop;
  }
  ModemInputs Inputs() override { return {true, cts, dsr, false}; }
  void SetOutputs(bool d, bool r) override {
    Changed();
    dtr = d;
    if (r != rts) {
      rts = r;
      m_sinceDrop = 0;
      if (onRts) onRts(r);
    }
  }
  void SetBreak(bool on) override { events.push_back(on ? "break on" : "break off"); }

 private:
  std::size_t m_sinceDrop = 0;
};

// ---- an open port on a board of one UART ----

struct RigConfig {
  UartVariant variant = UartVariant::Uart16550A;
  std::uint16_t inSize = 1000;
  std::uint16_t outSize = 1000;
  bool fifos = true;  // as the kit opens a 16550A: FIFOs on at trigger 8
  std::uint8_t irq = 4;
  std::function<void()> beforeOpen = nullptr;
};

VirtualPcOptions Board(std::shared_ptr<SerialLine> line, const RigConfig& c) {
  VirtualPcOptions o;
  o.uarts.push_back(UartOn(std::move(line), kCom1, c.irq, c.variant));
  return o;
}

class Rig {
 public:
  explicit Rig(std::shared_ptr<SerialLine> line, RigConfig c = {}) : pc(Board(line, c)) {
    PortLayerStartup();
    UartDriverStartup();
    if (c.beforeOpen) c.beforeOpen();
    PortTable.PortOpen(h, 0, c.inSize, c.outSize);
    if (PortError != 0 || h == nullptr) {
      ADD_FAILURE() << "open: " << PortError;
      return;
    }
    if (c.fifos && c.variant == UartVariant::Uart16550A) UartSetFifo(kCom1, true, 8);
    PortTable.PortSetModemControl(h, true, true);
  }
  ~Rig() { PortTable.PortClose(h); }

  void Windows(int n = 4) {
    for (int i = 0; i < n; ++i) pc.machine().Window();
  }
  // What the kit would take now.
  std::string ReadAll() {
    std::string s;
    while (PortTable.PortCharReady(h)) {
      std::uint8_t c = 0;
      PortTable.PortGetChar(h, c);
      s += static_cast<char>(c);
    }
    return s;
  }
  void Put(const std::string& bytes) {
    for (char c : bytes) {
      ASSERT_TRUE(PortTable.PortTransmitReady(h));
      PortTable.PortPutChar(h, static_cast<std::uint8_t>(c));
      ASSERT_EQ(PortError, 0);
    }
  }
  std::uint16_t InUsed() {
    std::uint16_t inFree, outFree, inUsed, outUsed;
    PortTable.PortBufferCounts(h, inFree, outFree, inUsed, outUsed);
    return inUsed;
  }
  std::uint16_t OutUsed() {
    std::uint16_t inFree, outFree, inUsed, outUsed;
    PortTable.PortBufferCounts(h, inFree, outFree, inUsed, outUsed);
    return outUsed;
  }
  std::uint8_t Reg(std::uint8_t offset) {
    return PortIn(static_cast<std::uint16_t>(kCom1 + offset));
  }
  void SetReg(std::uint8_t offset, std::uint8_t v) {
    PortOut(static_cast<std::uint16_t>(kCom1 + offset), v);
  }

  VirtualPc pc;
  PortRef h = nullptr;
};

struct CodeLog {
  std::vector<std::uint16_t> seen;
};
void LogCode(void* data, std::uint16_t& code) { static_cast<CodeLog*>(data)->seen.push_back(code); }

std::string Bytes(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (char& c : s) {
    std::uint8_t b;
    do b = static_cast<std::uint8_t>(r());
    while (b == kXon || b == kXoff);
    c = static_cast<char>(b);
  }
  return s;
}

// ---- line settings ----

struct SpeedCase {
  std::int32_t speed;
  std::uint16_t divisor;
};

const SpeedCase kSpeeds[] = {{300, 384}, {600, 192},  {1200, 96},  {2400, 48}, {4800, 24},
                             {9600, 12}, {14400, 8},  {19200, 6},  {28800, 4}, {38400, 3},
                             {57600, 2}, {115200, 1}, {10, 11520}, {110, 1047}};

class Speeds : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Speeds, SetLineWritesTheDivisor) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  EXPECT_EQ(UartDivisor(GetParam().speed), GetParam().divisor);
  PortTable.PortSetLine(rig.h, GetParam().speed, 0, 8, 1);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(UartAt(rig.pc.machine(), kCom1)->Divisor(), GetParam().divisor);
  EXPECT_EQ(peer->Divisor(), GetParam().divisor);
  EXPECT_EQ(rig.Reg(uart::kLineControl), 0x03);  // divisor latch closed again
  std::int32_t speed = 0;
  std::uint8_t parity, dataBits, stopBits;
  PortTable.PortGetLine(rig.h, speed, parity, dataBits, stopBits, false);
  EXPECT_EQ(speed, GetParam().speed);
  PortTable.PortGetLine(rig.h, speed, parity, dataBits, stopBits, true);
  EXPECT_EQ(speed, 115200 / GetParam().divisor);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, Speeds, ::testing::ValuesIn(kSpeeds),
                         [](const auto& info) { return "bps" + std::to_string(info.param.speed); });

class BadSpeeds : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(BadSpeeds, SetLineRefusesAndChangesNothing) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  PortTable.PortSetLine(rig.h, 2400, 2, 7, 1);
  CodeLog log;
  rig.h->ErrorHandler = LogCode;
  rig.h->ErrorData = &log;
  PortTable.PortSetLine(rig.h, GetParam(), 0, 8, 2);
  EXPECT_EQ(PortError, 18903);
  EXPECT_EQ(log.seen, std::vector<std::uint16_t>{18903});
  EXPECT_EQ(UartAt(rig.pc.machine(), kCom1)->Divisor(), 48);
  EXPECT_EQ(rig.Reg(uart::kLineControl), 0x1A);
  EXPECT_EQ(rig.h->Speed, 2400);
  EXPECT_EQ(rig.h->StopBits, 1);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, BadSpeeds, ::testing::Values(9, 115201, -1, 1000000),
                         [](const auto& info) { return "bps" + std::to_string(info.index); });

TEST(UartDriver, SpeedZeroKeepsTheDivisorAndSetsTheFormat) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  PortTable.PortSetLine(rig.h, 4800, 0, 8, 1);
  PortTable.PortSetLine(rig.h, 0, 1, 7, 2);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(UartAt(rig.pc.machine(), kCom1)->Divisor(), 24);
  EXPECT_EQ(rig.Reg(uart::kLineControl), 0x0E);
  EXPECT_EQ(rig.h->Speed, 4800);
}

struct FormatCase {
  std::uint8_t parity, dataBits, stopBits, lineControl;
};

const FormatCase kFormats[] = {
    {0, 8, 1, 0x03}, {1, 7, 1, 0x0A}, {2, 7, 1, 0x1A}, {3, 8, 2, 0x2F},
    {4, 5, 1, 0x38}, {0, 6, 2, 0x05}, {2, 8, 1, 0x1B}, {1, 5, 2, 0x0C},
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, LineControlValueAndReadBack) {
  const FormatCase& f = GetParam();
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  EXPECT_EQ(UartLineControl(f.parity, f.dataBits, f.stopBits), f.lineControl);
  PortTable.PortSetLine(rig.h, 9600, f.parity, f.dataBits, f.stopBits);
  EXPECT_EQ(rig.Reg(uart::kLineControl), f.lineControl);
  EXPECT_EQ(peer->LineControl(), f.lineControl);
  EXPECT_EQ(rig.h->LineControl, f.lineControl);
  rig.h->Parity = rig.h->DataBits = rig.h->StopBits = 0;
  std::int32_t speed = 0;
  std::uint8_t parity = 9, dataBits = 9, stopBits = 9;
  PortTable.PortGetLine(rig.h, speed, parity, dataBits, stopBits, true);
  EXPECT_EQ(speed, 9600);
  EXPECT_EQ(parity, f.parity);
  EXPECT_EQ(dataBits, f.dataBits);
  EXPECT_EQ(stopBits, f.stopBits);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, Formats, ::testing::ValuesIn(kFormats), [](const auto& info) {
  return "lcr" + std::to_string(info.param.lineControl);
});

TEST(UartDriver, LineControlOutsideTheTablesIsNoParityEightBitsOneStop) {
  EXPECT_EQ(UartLineControl(5, 9, 3), 0x03);
  EXPECT_EQ(UartLineControl(255, 4, 0), 0x03);
}

struct ReadBackCase {
  std::uint8_t lineControl;
  std::uint16_t divisor;
  std::int32_t speed;
  std::uint8_t parity, dataBits, stopBits;
};

// Every parity pattern of bits 5-3; divisor 0 reads as the top speed.
const ReadBackCase kReadBacks[] = {
    {0x03, 0, 115200, 0, 8, 1}, {0x08, 12, 9600, 1, 5, 1}, {0x10, 12, 9600, 0, 5, 1},
    {0x1A, 96, 1200, 2, 7, 1},  {0x20, 3, 38400, 0, 5, 1}, {0x2D, 384, 300, 3, 6, 2},
    {0x30, 1, 115200, 0, 5, 1}, {0x3F, 7, 16457, 4, 8, 2},
};

class ReadBacks : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBacks, GetLineFromHardware) {
  const ReadBackCase& c = GetParam();
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  rig.SetReg(uart::kLineControl, 0x80);
  rig.SetReg(uart::kDivisorLow, static_cast<std::uint8_t>(c.divisor));
  rig.SetReg(uart::kDivisorHigh, static_cast<std::uint8_t>(c.divisor >> 8));
  rig.SetReg(uart::kLineControl, c.lineControl);
  std::int32_t speed = 0;
  std::uint8_t parity = 9, dataBits = 9, stopBits = 9;
  PortTable.PortGetLine(rig.h, speed, parity, dataBits, stopBits, true);
  EXPECT_EQ(speed, c.speed);
  EXPECT_EQ(parity, c.parity);
  EXPECT_EQ(dataBits, c.dataBits);
  EXPECT_EQ(stopBits, c.stopBits);
  // The read-back leaves the chip as it was and keeps what it found.
  EXPECT_EQ(rig.Reg(uart::kLineControl), c.lineControl);
  PortTable.PortGetLine(rig.h, speed, parity, dataBits, stopBits, false);
  EXPECT_EQ(speed, c.speed);
  EXPECT_EQ(parity, c.parity);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, ReadBacks, ::testing::ValuesIn(kReadBacks),
                         [](const auto& info) {
                           return "lcr" + std::to_string(info.param.lineControl);
                         });

TEST(UartDriver, ModemControlLines) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  const struct {
    bool dtr, rts;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    PortTable.PortSetModemControl(rig.h, c.dtr, c.rts);
    EXPECT_EQ(peer->Dtr(), c.dtr);
    EXPECT_EQ(peer->Rts(), c.rts);
    EXPECT_EQ(rig.Reg(uart::kModemControl), 0x08 | (c.dtr ? 1 : 0) | (c.rts ? 2 : 0));
    bool dtr = !c.dtr, rts = !c.rts;
    PortTable.PortGetModemControl(rig.h, dtr, rts);
    EXPECT_EQ(dtr, c.dtr);
    EXPECT_EQ(rts, c.rts);
  }
}

TEST(UartDriver, ModemStatusKeepsItsChangeFlagsUntilRead) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  EXPECT_EQ(PortTable.PortModemStatus(rig.h), 0xB0);  // carrier, DSR, CTS as found at open
  peer->SetCarrier(false);
  rig.Windows();
  EXPECT_EQ(PortTable.PortModemStatus(rig.h), 0x38);
  EXPECT_FALSE(PortCarrier(rig.h));
  peer->SetCts(false);
  rig.Windows();
  // The carrier change stays flagged through the next modem-status change.
  EXPECT_EQ(PortTable.PortModemStatus(rig.h), 0x29);
  peer->SetDsr(false);
  peer->SetCarrier(true);
  rig.Windows();
  EXPECT_EQ(PortTable.PortModemStatus(rig.h), 0x8B);
  EXPECT_TRUE(PortCarrier(rig.h));
  EXPECT_EQ(PortTable.PortModemStatus(rig.h), 0x8B);
}

TEST(UartDriver, SendBreakShiftsOutAZeroUnderBreak) {
  auto line = std::make_shared<PacedSender>();
  Rig rig(line);
  PortTable.PortSetLine(rig.h, 2400, 2, 7, 1);
  line->events.clear();
  PortTable.PortSendBreak(rig.h);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(line->events, (std::vector<std::string>{"byte 0", "break on", "break off"}));
  EXPECT_EQ(rig.Reg(uart::kLineControl), 0x1A);
}

// The break lasts while the 0 byte shifts out: it begins once the byte
// is in the shift register and ends only when the transmitter is empty,
// after output already in the chip has gone whole. At the default pace
// the byte has left by the window after its write, before the break
// begins.
struct BreakCase {
  const char* name;
  std::uint32_t characterWindows;
  std::vector<std::string> events;
};

const BreakCase kBreaks[] = {
    {"default_pace", 1, {"byte 98", "byte 121", "byte 0", "break on", "break off"}},
    {"slow_line", 8, {"byte 98", "byte 121", "break on", "byte 0", "break off"}},
    {"very_slow_line", 100, {"byte 98", "byte 121", "break on", "byte 0", "break off"}},
};

class Breaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(Breaks, HeldUntilTheZeroByteHasShiftedOut) {
  auto line = std::make_shared<PacedSender>();
  line->SetCharacterWindows(GetParam().characterWindows);
  Rig rig(line);
  line->events.clear();
  rig.Put("by");  // on a slow line one shifting, one in the holding register
  PortTable.PortSendBreak(rig.h);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(line->events, GetParam().events);
  EXPECT_EQ(rig.Reg(uart::kLineStatus) & uart::kTransmitterEmpty, uart::kTransmitterEmpty);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, Breaks, ::testing::ValuesIn(kBreaks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- receiving ----

TEST(UartDriver, ReceivedBytesInOrderAndPeekAcrossTheRingsEnd) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.inSize = 10});
  peer->Send("ABCDEFG");
  rig.Windows();
  std::uint8_t c = 0;
  for (char want : std::string("ABCDE")) {
    PortTable.PortGetChar(rig.h, c);
    EXPECT_EQ(c, static_cast<std::uint8_t>(want));
    EXPECT_EQ(PortError, 0);
  }
  peer->Send("hijklm");  // wraps round the ring's end
  rig.Windows();
  ASSERT_EQ(rig.InUsed(), 8);
  const std::string waiting = "FGhijklm";
  for (std::uint16_t n = 1; n <= 8; ++n) {
    PortTable.PortPeekChar(rig.h, c, n);
    EXPECT_EQ(c, static_cast<std::uint8_t>(waiting[n - 1])) << n;
    EXPECT_EQ(PortError, 0);
  }
  CodeLog log;
  rig.h->ErrorHandler = LogCode;
  rig.h->ErrorData = &log;
  PortTable.PortPeekChar(rig.h, c, 9);
  EXPECT_EQ(c, 255);
  EXPECT_EQ(PortError, 2922);
  PortTable.PortPeekChar(rig.h, c, 0);
  EXPECT_EQ(c, 255);
  EXPECT_EQ(PortError, 18904);
  EXPECT_EQ(log.seen, (std::vector<std::uint16_t>{12922, 18904}));
  EXPECT_EQ(rig.ReadAll(), waiting);
  PortTable.PortGetChar(rig.h, c);
  EXPECT_EQ(c, 255);
  EXPECT_EQ(PortError, 2922);
}

struct ErrorCase {
  const char* name;
  UartVariant variant;
  std::uint16_t inSize;
  std::function<void(Rig&, TestPeer&)> feed;
  std::string delivered;
  std::vector<std::uint16_t> codes;  // PortError after each PortGetChar
};

void WithInterruptsOff(Rig& rig, const std::function<void()> f) {
  const bool flag = DisableInterrupts();
  f();
  rig.Windows(2);
  RestoreInterrupts(flag);
  rig.Windows();
}

// clang-format off
const ErrorCase kErrorCases[] = {
    {"ring_full", UartVariant::Uart16550A, 10,
     [](Rig& rig, TestPeer& p) { p.Send("0123456789X"); rig.Windows(); },
     "0123456789", {12921, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"ring_full_one_byte_chip", UartVariant::Uart16450, 10,
     [](Rig& rig, TestPeer& p) { p.Send("0123456789XY"); rig.Windows(); },
     "0123456789", {12921, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"parity", UartVariant::Uart16550A, 100,
     [](Rig& rig, TestPeer& p) {
       p.Send("ab");
       p.InjectLineError(LineError::Parity);
       p.Send("cd");
       rig.Windows();
     },
     "abcd", {12902, 0, 0, 0}},
    {"framing_one_byte_chip", UartVariant::Uart16450, 100,
     [](Rig& rig, TestPeer& p) {
       p.InjectLineError(LineError::Framing);
       p.Send("xy");
       rig.Windows();
     },
     "xy", {12903, 0}},
    {"line_error_before_ring_full", UartVariant::Uart16550A, 10,
     [](Rig& rig, TestPeer& p) {
       p.Send("01234");
       p.InjectLineError(LineError::Framing);
       p.Send("56789XY");
       rig.Windows();
     },
     "0123456789", {12903, 12921, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"break_is_no_error", UartVariant::Uart16550A, 100,
     [](Rig& rig, TestPeer& p) {
       p.InjectLineError(LineError::Break);
       p.Send("b");
       rig.Windows();
     },
     std::string(1, '\0'), {0}},
    {"overrun_fifo", UartVariant::Uart16550A, 100,
     [](Rig& rig, TestPeer& p) {
       WithInterruptsOff(rig, [&] {
         p.Send("0123456789ABCDEF");
         rig.Windows(1);
         p.InjectOverrun();
         p.Send("Z");
       });
     },
     "0123456789ABCDEF", {12901, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"overrun_one_byte_chip", UartVariant::Uart16450, 100,
     [](Rig& rig, TestPeer& p) {
       WithInterruptsOff(rig, [&] {
         p.Send("a");
         rig.Windows(1);
         p.InjectOverrun();
         p.Send("b");
       });
     },
     "b", {12901}},
};
// clang-format on

class ReceiveErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ReceiveErrors, ReportedByTheNextGetChar) {
  const ErrorCase& c = GetParam();
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.variant = c.variant, .inSize = c.inSize});
  c.feed(rig, *peer);
  std::string got;
  std::vector<std::uint16_t> codes;
  while (PortTable.PortCharReady(rig.h)) {
    std::uint8_t b = 0;
    PortTable.PortGetChar(rig.h, b);
    got += static_cast<char>(b);
    codes.push_back(PortError);
  }
  EXPECT_EQ(got, c.delivered);
  EXPECT_EQ(codes, c.codes);
  EXPECT_EQ(rig.h->Overflows, 0);
  EXPECT_EQ(rig.h->LineStatus & 0x0E, 0);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, ReceiveErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartDriver, OnlyTheFirstLineErrorIsReportedAndAllAreCleared) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  peer->Send("xyz");
  rig.Windows();
  rig.h->LineStatus |= 0x0E;
  rig.h->Overflows = 2;
  std::uint8_t c = 0;
  const std::uint16_t expect[] = {12901, 12921, 0};
  for (std::uint16_t e : expect) {
    PortTable.PortGetChar(rig.h, c);
    EXPECT_EQ(PortError, e);
  }
}

// ---- the interrupt handler ----

int g_interrupts = 0;
void CountingEntry() {
  ++g_interrupts;
  kUartInterruptEntries[0]();
}

struct BurstCase {
  const char* name;
  UartVariant variant;
  int interrupts;
};

const BurstCase kBursts[] = {
    {"fifos_on", UartVariant::Uart16550A, 1},
    {"one_byte_chip", UartVariant::Uart16450, 16},
    {"unusable_fifo", UartVariant::Uart16550, 16},
};

class Bursts : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Bursts, InterruptsForSixteenBytes) {
  auto line = std::make_shared<PacedSender>();
  line->onlyWithInterruptsOn = true;
  line->obeyRts = false;
  Rig rig(line, {.variant = GetParam().variant});
  ASSERT_EQ(rig.h->IsrSlot, 1);
  SetIntVec(rig.h->Vector, HandlerAddress(CountingEntry));
  g_interrupts = 0;
  const std::string burst = "0123456789abcdef";
  line->Queue(burst);
  rig.Windows(40);
  EXPECT_EQ(rig.ReadAll(), burst);
  EXPECT_EQ(g_interrupts, GetParam().interrupts);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, Bursts, ::testing::ValuesIn(kBursts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartDriver, TypeOneChipEndsItsInterruptsWithoutTheKick) {
  for (UartVariant v : {UartVariant::Uart8250B, UartVariant::Uart16450, UartVariant::Uart16550A}) {
    auto peer = std::make_shared<TestPeer>();
    Rig rig(peer, {.variant = v});
    EXPECT_EQ(rig.h->SkipInterruptKick, v == UartVariant::Uart8250B);
    peer->Send("ping");
    rig.Windows();
    EXPECT_EQ(rig.ReadAll(), "ping");
    rig.Put("pong");
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "pong");
  }
}

TEST(UartDriver, SecondControllerIrqIsServedAndEnded) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.irq = 10, .beforeOpen = [] { PortTable.PortSetAddress(0, 0, 10, 0); }});
  EXPECT_EQ(rig.h->Irq, 10);
  EXPECT_EQ(rig.h->Vector, 0x72);
  EXPECT_NE(rig.h->Options & PortOptions::SecondController, 0);
  EXPECT_EQ(GetIntVec(0x72), HandlerAddress(kUartInterruptEntries[0]));
  EXPECT_EQ(PortIn(0xA1) & 0x04, 0);
  EXPECT_EQ(PortIn(0x21) & 0x04, 0);
  // A second round only arrives when both controllers saw the end of the first.
  for (const std::string s : {"one", "two", "three"}) {
    peer->Send(s);
    rig.Windows();
    EXPECT_EQ(rig.ReadAll(), s);
    rig.Put(s);
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), s);
  }
  PortTable.PortClose(rig.h);
  EXPECT_NE(PortIn(0xA1) & 0x04, 0);
  EXPECT_EQ(PortIn(0x21) & 0x04, 0);  // the cascade stays open
}

// ---- transmitting ----

TEST(UartDriver, FullTransmitRingRefusesAByte) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.outSize = 10});
  PortTable.PortSetHardwareFlow(rig.h, true, 0, 0, 0x08);
  peer->SetCts(false);
  rig.Windows();
  rig.Put("0123456789");
  EXPECT_FALSE(PortTable.PortTransmitReady(rig.h));
  CodeLog log;
  rig.h->ErrorHandler = LogCode;
  rig.h->ErrorData = &log;
  PortTable.PortPutChar(rig.h, 'X');
  EXPECT_EQ(PortError, 12921);
  EXPECT_EQ(log.seen, std::vector<std::uint16_t>{12921});
  std::uint16_t inFree, outFree, inUsed, outUsed;
  PortTable.PortBufferCounts(rig.h, inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(outFree, 0);
  EXPECT_EQ(outUsed, 10);
  EXPECT_EQ(inFree, 1000);
  EXPECT_EQ(inUsed, 0);
  EXPECT_EQ(peer->TakeReceived(), "");
  peer->SetCts(true);
  rig.Windows();
  EXPECT_EQ(peer->TakeReceived(), "0123456789");
  EXPECT_TRUE(PortTable.PortTransmitReady(rig.h));
}

// Each transmit-empty identification sends one byte of the ring. While the
// line keeps pace with the handler (a character in no more windows than
// the handler's few accesses per byte) the byte written moves on at once
// and the next identification comes in the same entry, so one entry sends
// the whole ring; a slower line gives an entry per byte. Either way every byte
// goes once, in order, and the transmitter ends idle with its interrupt off.
struct EntriesCase {
  const char* name;
  UartVariant variant;
  std::uint32_t characterWindows;
  int entries;
};

const EntriesCase kEntries[] = {
    {"fifo_line_keeps_pace", UartVariant::Uart16550A, 1, 1},
    {"one_byte_chip_line_keeps_pace", UartVariant::Uart16450, 1, 1},
    {"fifo_slow_line", UartVariant::Uart16550A, 10, 50},
    {"one_byte_chip_slow_line", UartVariant::Uart16450, 10, 50},
};

class TransmitEntries : public ::testing::TestWithParam<EntriesCase> {};

TEST_P(TransmitEntries, OneByteForEachTransmitEmptyIdentification) {
  auto peer = std::make_shared<TestPeer>();
  peer->SetCharacterWindows(GetParam().characterWindows);
  Rig rig(peer, {.variant = GetParam().variant});
  SetIntVec(rig.h->Vector, HandlerAddress(CountingEntry));
  const std::string text = Bytes(50, 11);
  const bool flag = DisableInterrupts();
  rig.Put(text);  // the first byte goes to the chip, the rest wait in the ring
  g_interrupts = 0;
  RestoreInterrupts(flag);
  rig.Windows(static_cast<int>(text.size() * GetParam().characterWindows) + 4);
  EXPECT_EQ(peer->TakeReceived(), text);
  EXPECT_EQ(g_interrupts, GetParam().entries);
  EXPECT_EQ(rig.OutUsed(), 0);
  EXPECT_TRUE(rig.h->TransmitIdle);
  EXPECT_FALSE(rig.h->TransmitInterruptOn);
  EXPECT_EQ(rig.Reg(uart::kInterruptEnable), kUartInterruptsIdle);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, TransmitEntries, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// The gate closes while a byte waits in the holding register and the next
// in the ring. The byte's transmit-empty identification finds the gate
// closed and sends nothing; the cause still stands (THR empty, its
// interrupt enabled), and the rewrite of the interrupt enable after the
// end of interrupt raises it again, so the handler sees the transmitter
// held and turns its interrupt off, as the driver's state table has it.
// An 8250B ends its interrupts without the rewrite and stays held with
// the interrupt on.
struct HeldCase {
  const char* name;
  UartVariant variant;
  std::uint8_t heldEnable;
};

const HeldCase kHelds[] = {
    {"fifo_chip", UartVariant::Uart16550A, kUartInterruptsIdle},
    {"one_byte_chip", UartVariant::Uart16450, kUartInterruptsIdle},
    {"no_kick_8250b", UartVariant::Uart8250B, kUartInterruptsSending},
};

class HeldByTheGate : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldByTheGate, TheTransmitEmptyCauseComesBackAndTheInterruptGoesOff) {
  auto peer = std::make_shared<TestPeer>();
  peer->SetCharacterWindows(20);
  Rig rig(peer, {.variant = GetParam().variant});
  PortTable.PortSetHardwareFlow(rig.h, true, 0, 0, 0x08);
  rig.Put("AB");  // A shifting, B in the holding register
  peer->SetCts(false);
  rig.Windows(1);  // the driver sees CTS drop with nothing in the ring
  rig.Put("C");
  rig.Windows(60);
  EXPECT_EQ(peer->TakeReceived(), "AB");
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 2);
  EXPECT_EQ(rig.Reg(uart::kInterruptEnable), GetParam().heldEnable);
  EXPECT_EQ(rig.h->TransmitInterruptOn, GetParam().heldEnable == kUartInterruptsSending);
  peer->SetCts(true);
  rig.Windows(30);
  EXPECT_EQ(peer->TakeReceived(), "C");
  EXPECT_EQ(rig.OutUsed(), 0);
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 1);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, HeldByTheGate, ::testing::ValuesIn(kHelds),
                         [](const auto& info) { return std::string(info.param.name); });

struct GateCase {
  const char* name;
  std::uint16_t options;
  std::function<void(TestPeer&, bool allow)> set;
};

const GateCase kGates[] = {
    {"cts", 0x08, [](TestPeer& p, bool allow) { p.SetCts(allow); }},
    {"dsr", 0x04, [](TestPeer& p, bool allow) { p.SetDsr(allow); }},
    {"cts_active_low", 0x88, [](TestPeer& p, bool allow) { p.SetCts(!allow); }},
    {"dsr_active_low", 0x44, [](TestPeer& p, bool allow) { p.SetDsr(!allow); }},
    {"kit_rts_and_cts", 0x0A, [](TestPeer& p, bool allow) { p.SetCts(allow); }},
};

class Gates : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gates, OutputStopsAndResumesWithNothingLostOrDoubled) {
  for (int windowsAfterDrop : {0, 1, 3}) {
    auto peer = std::make_shared<TestPeer>();
    Rig rig(peer, {.inSize = 5000, .outSize = 5000});
    GetParam().set(*peer, true);
    rig.Windows();
    PortTable.PortSetHardwareFlow(rig.h, true, 4000, 500, GetParam().options);
    ASSERT_EQ(PortError, 0);
    const std::string before = Bytes(100, 1), held = Bytes(300, 2);
    rig.Put(before);
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), before);
    GetParam().set(*peer, false);
    rig.Windows(windowsAfterDrop);
    rig.Put(held);
    rig.Windows(20);
    // Only what was already on its way before the driver saw the change.
    const std::string leaked = peer->TakeReceived();
    EXPECT_LE(leaked.size(), 1u) << windowsAfterDrop;
    EXPECT_EQ(leaked, held.substr(0, leaked.size()));
    EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 2);
    EXPECT_EQ(rig.OutUsed(), held.size() - leaked.size());
    GetParam().set(*peer, true);
    rig.Windows();
    EXPECT_EQ(leaked + peer->TakeReceived(), held);
    EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 1);
    EXPECT_EQ(rig.OutUsed(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(UartDriver, Gates, ::testing::ValuesIn(kGates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- XON/XOFF ----

TEST(UartDriver, ObeyedXoffHoldsAndXonRestartsOutput) {
  for (UartVariant v : {UartVariant::Uart16550A, UartVariant::Uart16450, UartVariant::Uart8250B}) {
    auto peer = std::make_shared<TestPeer>();
    Rig rig(peer, {.variant = v});
    PortTable.PortSetSoftwareFlow(rig.h, true, 0, 0, 0x02);
    ASSERT_EQ(PortError, 0);
    rig.Put("abc");
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "abc");
    peer->Send(
        "1\x13"
        "2");
    rig.Windows();
    EXPECT_EQ(rig.ReadAll(), "12");  // the XOFF is not stored
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 2);
    rig.Put("def");
    rig.Windows(10);
    EXPECT_EQ(peer->TakeReceived(), "");
    peer->Send("\x11");
    rig.Windows();
    EXPECT_FALSE(PortTable.PortCharReady(rig.h));
    EXPECT_EQ(peer->TakeReceived(), "def");
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 1);

    // Resumed from the program's side, then other flow characters.
    peer->Send("\x13");
    rig.Windows();
    rig.Put("gh");
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "");
    PortTable.PortSetFlowChars(rig.h, 'Q', 'S', true);
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "gh");
    PortTable.PortSetFlowChars(rig.h, 'Z', 'Z', false);  // equal: ignored
    EXPECT_EQ(rig.h->XonChar, 'Q');
    EXPECT_EQ(rig.h->XoffChar, 'S');
    peer->Send(
        "\x13"
        "S");
    rig.Windows();
    rig.Put("ij");
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "");
    peer->Send("Q");
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "ij");
    EXPECT_EQ(rig.ReadAll(), "\x13");
  }
}

TEST(UartDriver, PacingSendsXoffOnceAtTheHighMarkAndXonBelowTheLow) {
  for (UartVariant v : {UartVariant::Uart16550A, UartVariant::Uart16450}) {
    auto peer = std::make_shared<TestPeer>();
    Rig rig(peer, {.variant = v, .inSize = 200});
    PortTable.PortSetSoftwareFlow(rig.h, true, 100, 50, 0x01);
    ASSERT_EQ(PortError, 0);
    peer->Send(Bytes(100, 3));
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "");
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 1);
    peer->Send("!");  // the 101st, with 100 waiting
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "\x13");
    peer->Send(Bytes(20, 4));
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "");
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 3);
    ASSERT_EQ(rig.InUsed(), 121);
    std::string sent;
    while (rig.InUsed() > 0) {
      std::uint8_t c;
      PortTable.PortGetChar(rig.h, c);
      ASSERT_EQ(PortError, 0);
      sent += peer->TakeReceived();
      EXPECT_EQ(sent, rig.InUsed() < 50 ? "\x11" : "") << rig.InUsed();
    }
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 1);
  }
}

// XOFF and XON go past the ring while it is being sent: each waits for
// the holding register to empty, so no byte of the ring waiting there is
// written over (a one-byte holding register would take the flow
// character in its place). The far side types while the kit's output is
// on its way, on a line much slower than the handler.
constexpr std::uint32_t kSlowLine = 200;  // windows a character takes

TEST(UartDriver, FlowCharactersPastTheRingWaitForTheHoldingRegister) {
  for (UartVariant v : {UartVariant::Uart16450, UartVariant::Uart8250B, UartVariant::Uart16550A}) {
    auto peer = std::make_shared<TestPeer>();
    peer->SetCharacterWindows(kSlowLine);
    Rig rig(peer, {.variant = v, .inSize = 100});
    PortTable.PortSetSoftwareFlow(rig.h, true, 20, 10, 0x01);
    ASSERT_EQ(PortError, 0);
    const std::string text = Bytes(60, 12);
    rig.Put(text);
    peer->Send(Bytes(30, 13));
    rig.Windows(10);
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 3);
    EXPECT_LT(peer->Received().size(), 10u);  // the kit's output still on its way
    EXPECT_EQ(rig.ReadAll().size(), 30u);
    rig.Windows(static_cast<int>((text.size() + 2) * kSlowLine));
    const std::string wire = peer->TakeReceived();
    std::string kit, flow;
    for (char c : wire) (c == kXoff || c == kXon ? flow : kit) += c;
    EXPECT_EQ(kit, text);
    EXPECT_EQ(flow, "\x13\x11");
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 1);
  }
}

struct MarksCase {
  const char* name;
  std::uint16_t high, low;
  bool good;
};

const MarksCase kMarks[] = {
    {"lowest", 10, 10, true}, {"ring_size", 200, 10, true},
    {"high_9", 9, 9, false},  {"high_above_ring", 201, 50, false},
    {"low_9", 100, 9, false}, {"low_above_high", 100, 101, false},
};

class WaterMarks : public ::testing::TestWithParam<MarksCase> {};

TEST_P(WaterMarks, CheckedForPacingOnly) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.inSize = 200});
  const MarksCase& m = GetParam();
  PortTable.PortSetSoftwareFlow(rig.h, true, 150, 20, 0x01);
  PortTable.PortSetHardwareFlow(rig.h, true, 150, 20, 0x02);
  PortTable.PortSetSoftwareFlow(rig.h, true, m.high, m.low, 0x03);
  EXPECT_EQ(PortError, m.good ? 0 : 18901);
  EXPECT_EQ(rig.h->SoftHighWater, m.good ? m.high : 150);
  EXPECT_EQ(rig.h->SoftFlow, m.good ? 3 : 1);
  PortTable.PortSetHardwareFlow(rig.h, true, m.high, m.low, 0x0A);
  EXPECT_EQ(PortError, m.good ? 0 : 18901);
  EXPECT_EQ(rig.h->HardHighWater, m.good ? m.high : 150);
  EXPECT_EQ(rig.h->HardLowWater, m.good ? m.low : 20);
  EXPECT_EQ(rig.h->TransmitGateMask, m.good ? 0x10 : 0);
  // Obeying and gating alone need no marks.
  PortTable.PortSetSoftwareFlow(rig.h, true, m.high, m.low, 0x02);
  EXPECT_EQ(PortError, 0);
  PortTable.PortSetHardwareFlow(rig.h, true, m.high, m.low, 0x08);
  EXPECT_EQ(PortError, 0);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, WaterMarks, ::testing::ValuesIn(kMarks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartDriver, HardwareFlowWithoutOptionsIsRefused) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  PortTable.PortSetHardwareFlow(rig.h, true, 100, 50, 0x0A);
  PortTable.PortSetHardwareFlow(rig.h, true, 100, 50, 0);
  EXPECT_EQ(PortError, 18904);
  EXPECT_EQ(rig.h->ReceiveGateMask, 0x02);
  PortTable.PortSetHardwareFlow(rig.h, false, 0, 0, 0);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(rig.h->ReceiveGateMask, 0);
  EXPECT_EQ(rig.h->TransmitGateMask, 0);
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 0);
}

// ---- receive pacing by lines ----

struct PaceCase {
  const char* name;
  std::uint16_t options;
  bool rts;  // which line paces
};

const PaceCase kPaces[] = {{"rts", 0x02, true},
                           {"dtr", 0x01, false},
                           {"rts_level_low", 0x22, true},
                           {"dtr_level_low", 0x11, false}};

class LinePacing : public ::testing::TestWithParam<PaceCase> {};

TEST_P(LinePacing, LineDropsAtTheHighMarkAndRisesBelowTheLow) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.inSize = 200});
  auto line = [&] { return GetParam().rts ? peer->Rts() : peer->Dtr(); };
  auto other = [&] { return GetParam().rts ? peer->Dtr() : peer->Rts(); };
  PortTable.PortSetHardwareFlow(rig.h, true, 100, 50, GetParam().options);
  ASSERT_EQ(PortError, 0);
  peer->Send(Bytes(100, 5));
  rig.Windows();
  EXPECT_TRUE(line());
  peer->Send("!");
  rig.Windows();
  EXPECT_FALSE(line());
  EXPECT_TRUE(other());
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 3);
  while (rig.InUsed() > 0) {
    std::uint8_t c;
    PortTable.PortGetChar(rig.h, c);
    EXPECT_EQ(line(), rig.InUsed() < 50) << rig.InUsed();
    EXPECT_TRUE(other());
  }
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 1);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, LinePacing, ::testing::ValuesIn(kPaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartDriver, HardwareFlowStates) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.inSize = 100});
  PortTable.PortSetHardwareFlow(rig.h, true, 50, 20, 0x0A);
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 1);
  peer->SetCts(false);
  rig.Windows();
  rig.Put("x");
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 2);
  peer->Send(Bytes(51, 6));
  rig.Windows();
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 4);
  peer->SetCts(true);
  rig.Windows();
  EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 3);
}

TEST(UartDriver, RtsPacingLosesNothingOfAHundredKilobytes) {
  auto line = std::make_shared<PacedSender>();
  line->lag = 16;  // a modem stops within a few bytes, not at once
  Rig rig(line, {.inSize = 5000, .outSize = 5000});
  PortTable.PortSetHardwareFlow(rig.h, true, 4000, 500, 0x0A);
  ASSERT_EQ(PortError, 0);
  std::vector<std::pair<bool, std::uint16_t>> toggles;
  line->onRts = [&](bool rts) { toggles.emplace_back(rts, rig.h->InCount); };
  const std::string data = Bytes(100 * 1024, 7);
  line->Queue(data);
  std::string got;
  while (got.size() < data.size()) {
    rig.Windows(2);
    if (PortTable.PortCharReady(rig.h)) {
      std::uint8_t c;
      PortTable.PortGetChar(rig.h, c);
      ASSERT_EQ(PortError, 0) << got.size();
      got += static_cast<char>(c);
    }
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(rig.h->Overflows, 0);
  ASSERT_GE(toggles.size(), 4u);
  for (std::size_t i = 0; i < toggles.size(); ++i) {
    // Dropped as the 4001st byte arrives with 4000 waiting; raised when a
    // read leaves 499.
    EXPECT_EQ(toggles[i].first, i % 2 == 1) << i;
    EXPECT_EQ(toggles[i].second, toggles[i].first ? 499 : 4000) << i;
  }
  line->onRts = nullptr;  // the close moves RTS too
}

// ---- flushing ----

TEST(UartDriver, FlushWhilePausedResumesTheCaller) {
  for (std::uint16_t hardware : {0x02, 0x01}) {
    auto peer = std::make_shared<TestPeer>();
    Rig rig(peer, {.inSize = 200});
    PortTable.PortSetHardwareFlow(rig.h, true, 100, 50, hardware);
    PortTable.PortSetSoftwareFlow(rig.h, true, 100, 50, 0x01);
    peer->Send(Bytes(150, 8));
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "\x13");
    EXPECT_FALSE(hardware == 0x02 ? peer->Rts() : peer->Dtr());
    PortTable.PortFlushBuffers(rig.h, true, false);
    EXPECT_TRUE(peer->Rts());
    EXPECT_TRUE(peer->Dtr());
    EXPECT_FALSE(rig.h->ReceiveBlocked);
    EXPECT_FALSE(PortTable.PortCharReady(rig.h));
    rig.Windows();
    EXPECT_EQ(peer->TakeReceived(), "\x11");
    EXPECT_EQ(PortTable.PortHardwareFlowState(rig.h), 1);
    EXPECT_EQ(PortTable.PortSoftwareFlowState(rig.h), 1);
    EXPECT_EQ(rig.InUsed(), 0);
    // Reading on sends nothing more.
    peer->Send("ok");
    rig.Windows();
    EXPECT_EQ(rig.ReadAll(), "ok");
    EXPECT_EQ(peer->TakeReceived(), "");
  }
}

TEST(UartDriver, FlushingBothWaysStillResumesTheCaller) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer, {.inSize = 200});
  PortTable.PortSetHardwareFlow(rig.h, true, 100, 50, 0x0A);
  PortTable.PortSetSoftwareFlow(rig.h, true, 100, 50, 0x01);
  peer->SetCts(false);
  rig.Windows();
  rig.Put("held back");
  peer->Send(Bytes(120, 9));
  rig.Windows();
  EXPECT_EQ(peer->TakeReceived(), "\x13");  // sent past the ring, whatever CTS says
  PortTable.PortFlushBuffers(rig.h, true, true);
  EXPECT_EQ(rig.OutUsed(), 1);
  peer->SetCts(true);
  rig.Windows();
  EXPECT_EQ(peer->TakeReceived(), "\x11");
  EXPECT_EQ(rig.OutUsed(), 0);
}

TEST(UartDriver, FlushDiscardsUnsentOutput) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  PortTable.PortSetHardwareFlow(rig.h, true, 0, 0, 0x08);
  peer->SetCts(false);
  rig.Windows();
  rig.Put("discarded");
  peer->Send("kept");
  rig.Windows();
  PortTable.PortFlushBuffers(rig.h, false, true);
  EXPECT_EQ(rig.OutUsed(), 0);
  peer->SetCts(true);
  rig.Windows();
  EXPECT_EQ(peer->TakeReceived(), "");
  EXPECT_EQ(rig.ReadAll(), "kept");
  rig.Put("next");
  rig.Windows();
  EXPECT_EQ(peer->TakeReceived(), "next");
}

// ---- opening and closing ----

struct SizeCase {
  std::uint16_t in, out, code;
};

const SizeCase kSizes[] = {{9, 100, 8901},     {100, 9, 8901}, {65522, 100, 8901},
                           {100, 65535, 8901}, {10, 10, 0},    {65521, 65521, 0},
                           {0, 0, 8901}};

class BufferSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BufferSizes, OpenChecksThem) {
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  PortRef h = nullptr;
  PortTable.PortOpen(h, 0, GetParam().in, GetParam().out);
  EXPECT_EQ(PortError, GetParam().code);
  EXPECT_EQ(h != nullptr, GetParam().code == 0);
  EXPECT_EQ(PortRegistry[1], h);
  EXPECT_EQ(UartInterruptSlotInUse(1), GetParam().code == 0);
  PortTable.PortClose(h);
  EXPECT_EQ(PortRegistry[1], nullptr);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, BufferSizes, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(UartDriver, OpenWhereNoUartAnswers) {
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  for (std::uint8_t index : {1, 7, 8, 200}) {
    PortRef h = nullptr;
    PortTable.PortOpen(h, index, 100, 100);
    EXPECT_EQ(PortError, 8906) << int(index);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(PortRegistry[1], nullptr);
    EXPECT_FALSE(UartInterruptSlotInUse(1));
  }
}

TEST(UartDriver, OpenKeepsTheLineAsFoundAndTakesTheInterrupt) {
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  LeaveLineAsTheBbsDid(pc, 12, 0x1A, 0x03);
  const std::uint32_t bios = GetIntVec(0x0C);
  PortRef h = nullptr;
  PortTable.PortOpen(h, 0, 100, 100);
  ASSERT_EQ(PortError, 0);
  std::int32_t speed;
  std::uint8_t parity, dataBits, stopBits;
  PortTable.PortGetLine(h, speed, parity, dataBits, stopBits, false);
  EXPECT_EQ(speed, 9600);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(dataBits, 7);
  EXPECT_EQ(stopBits, 1);
  EXPECT_EQ(pc.uart().Divisor(), 12);
  EXPECT_EQ(pc.In(uart::kLineControl), 0x1A);
  EXPECT_EQ(pc.In(uart::kModemControl), 0x0B);  // DTR and RTS as found, OUT2 added
  EXPECT_EQ(pc.In(uart::kInterruptEnable), 13);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0);
  EXPECT_EQ(GetIntVec(0x0C), HandlerAddress(kUartInterruptEntries[0]));
  EXPECT_EQ(h->SavedState.vector, bios);
  EXPECT_EQ(h->Options, PortOptions::UartDefault);
  EXPECT_EQ(h->XonChar, 17);
  EXPECT_EQ(h->XoffChar, 19);
  EXPECT_TRUE(h->CanPeek);
  EXPECT_TRUE(h->BufferedTransmit);
  EXPECT_EQ(h->CloseProc, PortTable.PortClose);
  PortTable.PortClose(h);
}

struct FullCase {
  const char* name;
  std::uint16_t options;
  bool linesUp;
};

const FullCase kFulls[] = {
    {"raise", 0x0077, true}, {"drop", 0x0037, false}, {"bare", 0x0040, true}};

class OpenFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(OpenFull, SetsLineOptionsAndLines) {
  for (bool secondController : {false, true}) {
    auto peer = std::make_shared<TestPeer>();
    VirtualPcOptions o;
    o.uarts.push_back(UartOn(peer, kCom1, secondController ? 11 : 4));
    VirtualPc pc(std::move(o));
    PortLayerStartup();
    UartDriverStartup();
    if (secondController) PortTable.PortSetAddress(0, 0, 11, 0);
    PortRef h = nullptr;
    // Bit 0x1000 of the argument is the driver's, not the caller's.
    PortTable.PortOpenFull(h, 0, 38400, 2, 7, 1, 100, 100, GetParam().options | 0x1000);
    ASSERT_EQ(PortError, 0);
    EXPECT_EQ(h->Options, GetParam().options | (secondController ? 0x1000 : 0));
    EXPECT_EQ(peer->Divisor(), 3);
    EXPECT_EQ(peer->LineControl(), 0x1A);
    EXPECT_EQ(peer->Dtr(), GetParam().linesUp);
    EXPECT_EQ(peer->Rts(), GetParam().linesUp);
    peer->Send("in");
    for (int i = 0; i < 4; ++i) pc.machine().Window();
    std::uint8_t c;
    PortTable.PortGetChar(h, c);
    EXPECT_EQ(c, 'i');
    PortTable.PortClose(h);
  }
}

INSTANTIATE_TEST_SUITE_P(UartDriver, OpenFull, ::testing::ValuesIn(kFulls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartDriver, OpenFullWithABadSpeedUndoesTheOpen) {
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  const std::uint32_t bios = GetIntVec(0x0C);
  PortRef h = nullptr;
  PortTable.PortOpenFull(h, 0, 115201, 0, 8, 1, 100, 100, 0x77);
  EXPECT_EQ(PortError, 18903);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(PortRegistry[1], nullptr);
  EXPECT_FALSE(UartInterruptSlotInUse(1));
  EXPECT_EQ(GetIntVec(0x0C), bios);
  EXPECT_NE(PortIn(0x21) & 0x10, 0);
  EXPECT_EQ(pc.In(uart::kModemControl) & 0x08, 0);
  EXPECT_EQ(pc.In(uart::kInterruptEnable), 0);
  // The slots are free for the next open.
  PortTable.PortOpenFull(h, 0, 2400, 0, 8, 1, 100, 100, 0x77);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(h->RegistrySlot, 1);
  PortTable.PortClose(h);
}

struct CloseCase {
  const char* name;
  std::uint16_t options;
  bool restored;
  bool linesUp;
};

const CloseCase kCloses[] = {
    {"default", 0x0077, true, false},
    {"kit_keeps_dtr", 0x0057, true, true},
    {"no_restore_drop", 0x0067, false, false},
    {"neither", 0x0047, false, true},
};

class Closes : public ::testing::TestWithParam<CloseCase> {};

TEST_P(Closes, CloseHandsThePortBack) {
  const CloseCase& c = GetParam();
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  // The BBS left the line at 2400 with DTR and RTS up.
  LeaveLineAsTheBbsDid(pc, 48, 0x03, 0x03);
  const std::uint32_t bios = GetIntVec(0x0C);
  PortRef h = nullptr;
  PortTable.PortOpen(h, 0, 100, 100);
  ASSERT_EQ(PortError, 0);
  h->Options = c.options;
  PortTable.PortSetLine(h, 57600, 2, 7, 2);
  PortTable.PortSetModemControl(h, true, true);
  PortTable.PortClose(h);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(PortRegistry[1], nullptr);
  EXPECT_FALSE(UartInterruptSlotInUse(1));
  EXPECT_EQ(GetIntVec(0x0C), bios);
  EXPECT_NE(PortIn(0x21) & 0x10, 0);  // the IRQ stays masked
  EXPECT_EQ(pc.uart().Divisor(), c.restored ? 48 : 2);
  EXPECT_EQ(pc.In(uart::kLineControl), c.restored ? 0x03 : 0x1E);
  EXPECT_EQ(pc.In(uart::kInterruptEnable), 0);
  EXPECT_EQ(pc.peer().Dtr(), c.linesUp);
  EXPECT_EQ(pc.peer().Rts(), c.linesUp);
  EXPECT_EQ(pc.In(uart::kModemControl) & 0x08, 0);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, Closes, ::testing::ValuesIn(kCloses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartDriver, AnotherProgramRunsBetweenSaveAndRestore) {
  auto peer = std::make_shared<TestPeer>();
  Rig rig(peer);
  PortTable.PortSetLine(rig.h, 19200, 0, 8, 1);
  const std::uint32_t bios = rig.h->SavedState.vector;
  PortStateRecord state;
  PortTable.PortSaveState(rig.h, state);
  PortTable.PortDeactivate(rig.h, true);
  EXPECT_EQ(GetIntVec(0x0C), bios);
  EXPECT_EQ(rig.Reg(uart::kInterruptEnable), 0);
  // Meanwhile the child program takes the line for itself.
  peer->Send("child");
  rig.Windows();
  EXPECT_FALSE(PortTable.PortCharReady(rig.h));
  while (rig.Reg(uart::kLineStatus) & uart::kDataReady) rig.Reg(uart::kData);
  rig.SetReg(uart::kLineControl, 0x80);
  rig.SetReg(uart::kDivisorLow, 96);
  rig.SetReg(uart::kLineControl, 0x1B);
  PortTable.PortRestoreState(rig.h, state);
  PortTable.PortActivate(rig.h, true);
  EXPECT_EQ(UartAt(rig.pc.machine(), kCom1)->Divisor(), 6);
  EXPECT_EQ(rig.Reg(uart::kLineControl), 0x03);
  EXPECT_EQ(GetIntVec(0x0C), HandlerAddress(kUartInterruptEntries[0]));
  peer->Send("back");
  rig.Windows();
  EXPECT_EQ(rig.ReadAll(), "back");
  rig.Put("again");
  rig.Windows();
  EXPECT_EQ(peer->TakeReceived(), "again");
}

// ---- stress: random interleavings with fixed seeds ----

// The ring's positions agree with its count and stay inside it.
void ExpectRingConsistent(const std::uint8_t* start, const std::uint8_t* head,
                          const std::uint8_t* tail, const std::uint8_t* end, std::uint16_t count,
                          std::uint16_t size) {
  ASSERT_EQ(end - start, size);
  ASSERT_TRUE(head >= start && head < end);
  ASSERT_TRUE(tail >= start && tail < end);
  ASSERT_LE(count, size);
  const std::ptrdiff_t span = ((head - tail) % size + size) % size;
  ASSERT_EQ(span, count % size);
}

class Stress : public ::testing::TestWithParam<unsigned> {};

TEST_P(Stress, EveryByteOnceInOrderBothWays) {
  std::mt19937 r(GetParam());
  auto line = std::make_shared<PacedSender>();
  line->lag = 8;
  const UartVariant variants[] = {UartVariant::Uart16550A, UartVariant::Uart16450,
                                  UartVariant::Uart8250B};
  Rig rig(line, {.variant = variants[GetParam() % 3], .inSize = 300, .outSize = 200});
  PortTable.PortSetHardwareFlow(rig.h, true, 250, 40, 0x0A);
  PortTable.PortSetSoftwareFlow(rig.h, true, 0, 0, 0x02);
  ASSERT_EQ(PortError, 0);
  std::string peerSent, kitGot, kitSent;
  std::size_t next = 0;
  auto check = [&] {
    const PortRecord& p = *rig.h;
    ExpectRingConsistent(p.InStart, p.InHead, p.InTail, p.InEnd, p.InCount, p.InSize);
    ExpectRingConsistent(p.OutStart, p.OutHead, p.OutTail, p.OutEnd, p.OutCount, p.OutSize);
    ASSERT_EQ(p.Overflows, 0);
    // The far side has seen a prefix of the kit's output, and the kit of
    // the far side's.
    ASSERT_EQ(line->received, kitSent.substr(0, line->received.size()));
    ASSERT_EQ(kitGot, peerSent.substr(0, kitGot.size()));
    ASSERT_EQ(line->received.size() + p.OutCount, kitSent.size());
  };
  for (int step = 0; step < 4000; ++step) {
    switch (r() % 7) {
      case 0: {  // the far side types
        const std::size_t n = r() % 40;
        const std::string s = Bytes(n, r());
        peerSent += s;
        line->Queue(s);
        break;
      }
      case 1: {  // the kit writes what the ring takes
        for (unsigned n = r() % 60; n > 0 && PortTable.PortTransmitReady(rig.h); --n) {
          const std::uint8_t b = static_cast<std::uint8_t>('a' + next++ % 26);
          PortTable.PortPutChar(rig.h, b);
          ASSERT_EQ(PortError, 0);
          kitSent += static_cast<char>(b);
        }
        break;
      }
      case 2: {  // the kit reads a little
        for (unsigned n = r() % 50; n > 0 && PortTable.PortCharReady(rig.h); --n) {
          std::uint8_t b;
          PortTable.PortGetChar(rig.h, b);
          ASSERT_EQ(PortError, 0);
          kitGot += static_cast<char>(b);
        }
        break;
      }
      case 3: line->SetCts(!line->cts); break;
      case 4: line->Queue(r() % 2 ? "\x13" : "\x11"); break;
      default: rig.Windows(static_cast<int>(r() % 4)); break;
    }
    check();
    if (HasFatalFailure()) return;
  }
  line->SetCts(true);
  line->Queue("\x11");
  for (int round = 0; round < 100000 &&
                      (kitGot.size() < peerSent.size() || line->received.size() < kitSent.size());
       ++round) {
    rig.Windows(1);
    kitGot += rig.ReadAll();
  }
  check();
  EXPECT_EQ(kitGot, peerSent);
  EXPECT_EQ(line->received, kitSent);
}

INSTANTIATE_TEST_SUITE_P(UartDriver, Stress, ::testing::Range(1u, 13u));

}  // namespace
