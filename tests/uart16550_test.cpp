// The 16550 model and its relatives, through the bus as a driver sees
// them: the divisor latch, interrupt identification and its priorities,
// FIFO trigger levels and the character timeout, the transmitter-empty
// interrupt, line and modem status, OUT2, loopback, the scratch register
// and FIFO identification per chip, a port with no chip, and the chip's
// interrupt reaching a handler through the 8259.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/uart16550.h"
#include "platform/ports.h"
#include "tests/serial_pc.h"

namespace {

using namespace pc16550;

const char* NameOf(UartVariant v) {
  switch (v) {
    case UartVariant::Uart8250B: return "8250B";
    case UartVariant::Uart16450: return "16450";
    case UartVariant::Uart16550: return "16550";
    case UartVariant::Uart16550A: return "16550A";
  }
  return "?";
}

// ---- divisor latch ----

class Divisor : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Divisor, LatchedWithDlabAndApartFromDataAndInterruptEnable) {
  SerialPc pc;
  const std::uint16_t divisor = static_cast<std::uint16_t>(115200 / GetParam());
  const auto lo = static_cast<std::uint8_t>(divisor & 0xFF);
  const auto hi = static_cast<std::uint8_t>(divisor >> 8);
  pc.Out(kLineControl, kLcrDlab | 0x03);
  pc.Out(kData, lo);
  pc.Out(kInterruptEnable, hi);
  pc.Out(kLineControl, 0x03);
  EXPECT_EQ(pc.uart().Divisor(), divisor);
  EXPECT_EQ(pc.peer().Divisor(), divisor);
  EXPECT_EQ(pc.peer().LineControl(), 0x03);
  // With DLAB clear the same offsets are the data and interrupt enable.
  EXPECT_EQ(pc.In(kInterruptEnable), 0);
  pc.Out(kData, 'x');
  pc.Out(kInterruptEnable, 0x00);
  EXPECT_EQ(pc.peer().TakeReceived(), "x");
  pc.Out(kLineControl, kLcrDlab | 0x03);
  EXPECT_EQ(pc.In(kData), lo);
  EXPECT_EQ(pc.In(kInterruptEnable), hi);
  EXPECT_EQ(pc.In(kLineControl), kLcrDlab | 0x03);
}

INSTANTIATE_TEST_SUITE_P(Uart, Divisor,
                         ::testing::Values(50u, 110u, 300u, 1200u, 2400u, 9600u, 19200u, 38400u,
                                           57600u, 115200u));

// ---- interrupt identification: priority and what clears each source ----

enum class Act { None, ReadLsr, ReadRbr, ReadMsr, WriteThr, IerOff, IerOn };

struct Step {
  Act act;
  std::uint8_t iir;  // source bits expected after the action
};

struct IirCase {
  const char* name;
  friend void PrintTo(const IirCase& c, std::ostream* os) { *os << c.name; }
  UartVariant variant;
  std::uint8_t fcr;
  std::uint8_t fifoBits;  // IIR bits 7-6 expected
  std::uint8_t ier;
  std::vector<Step> steps;
};

void Perform(SerialPc& pc, Act a, std::uint8_t ier) {
  switch (a) {
    case Act::None: break;
    case Act::ReadLsr: pc.In(kLineStatus); break;
    case Act::ReadRbr: pc.In(kData); break;
    case Act::ReadMsr: pc.In(kModemStatus); break;
    case Act::WriteThr: pc.Out(kData, 'T'); break;
    case Act::IerOff: pc.Out(kInterruptEnable, 0); break;
    case Act::IerOn: pc.Out(kInterruptEnable, ier); break;
  }
}

class InterruptId : public ::testing::TestWithParam<IirCase> {};

TEST_P(InterruptId, ReportsTheHighestSourceAndEachClearsAsTheChipSays) {
  const IirCase& c = GetParam();
  SerialPc pc(c.variant);
  pc.Out(kInterruptId, c.fcr);
  pc.Out(kInterruptEnable, c.ier);
  // Every source at once: a byte with a parity error, THR empty, carrier lost.
  pc.peer().InjectLineError(LineError::Parity);
  pc.peer().Send("a");
  pc.peer().SetCarrier(false);
  pc.Window();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    Perform(pc, c.steps[i].act, c.ier);
    EXPECT_EQ(pc.In(kInterruptId), c.steps[i].iir | c.fifoBits) << "step " << i;
  }
}

constexpr std::uint8_t kFifoOnTrigger1 = kFcrEnable | kFcrResetReceive | kFcrResetTransmit;

INSTANTIATE_TEST_SUITE_P(
    Uart, InterruptId,
    // clang-format off
    ::testing::Values(
        IirCase{"priorityOrderWithFifos", UartVariant::Uart16550A, kFifoOnTrigger1, 0xC0, 0x0F,
                {{Act::None, kIirLineStatus},
                 {Act::ReadLsr, kIirReceivedData},
                 {Act::ReadRbr, kIirTransmitEmpty},
                 {Act::None, kIirModemStatus},  // the read that showed THRE ended it
                 {Act::ReadMsr, kIirNonePending}}},
        IirCase{"priorityOrderWithoutFifo", UartVariant::Uart16450, 0x00, 0x00, 0x0F,
                {{Act::None, kIirLineStatus},
                 {Act::ReadLsr, kIirReceivedData},
                 {Act::ReadRbr, kIirTransmitEmpty},
                 {Act::None, kIirModemStatus},
                 {Act::ReadMsr, kIirNonePending}}},
        IirCase{"lowerOnesClearedFirst", UartVariant::Uart16550A, kFifoOnTrigger1, 0xC0, 0x0F,
                {{Act::ReadMsr, kIirLineStatus},
                 {Act::ReadRbr, kIirLineStatus},  // the error stays until LSR is read
                 {Act::ReadLsr, kIirTransmitEmpty},
                 {Act::None, kIirNonePending}}},
        IirCase{"onlyEnabledSourcesShow", UartVariant::Uart16550A, kFifoOnTrigger1, 0xC0,
                kIerTransmitEmpty | kIerModemStatus,
                {{Act::None, kIirTransmitEmpty},
                 {Act::None, kIirModemStatus},
                 {Act::ReadMsr, kIirNonePending}}},
        IirCase{"receivedDataAlone", UartVariant::Uart16450, 0x00, 0x00, kIerReceivedData,
                {{Act::None, kIirReceivedData}, {Act::ReadRbr, kIirNonePending}}},
        IirCase{"transmitEmptyComesBackAfterAByteAndOnReenable", UartVariant::Uart16550A,
                kFifoOnTrigger1, 0xC0, kIerTransmitEmpty,
                {{Act::None, kIirTransmitEmpty},
                 {Act::None, kIirNonePending},
                 {Act::WriteThr, kIirTransmitEmpty},
                 {Act::None, kIirNonePending},
                 {Act::IerOff, kIirNonePending},
                 {Act::IerOn, kIirTransmitEmpty},
                 {Act::IerOn, kIirNonePending}}}),  // no new edge without a 0 in between
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// ---- interrupt enable: masking a pending source, window by window ----

// A chip left with one source pending while IER masks everything.
enum class Pending { None, LineStatus, ReceivedData, CharTimeout, TransmitEmpty, ModemStatus };

struct MaskCase {
  const char* name;
  friend void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }
  Pending pending;
  std::uint8_t ier;  // the enable bit that unmasks it
  std::uint8_t iir;  // the source IIR reports once unmasked
};

void MakePending(SerialPc& pc, Pending p) {
  switch (p) {
    case Pending::None:
    case Pending::TransmitEmpty: break;  // enabling it with THR empty raises it
    case Pending::LineStatus:
      pc.peer().InjectLineError(LineError::Parity);
      pc.peer().Send("a");
      break;
    case Pending::ReceivedData: pc.peer().Send("a"); break;
    case Pending::CharTimeout:
      pc.Out(kInterruptId, kFcrEnable | 0x40);  // trigger level 4
      pc.peer().Send("a");
      break;
    case Pending::ModemStatus: pc.peer().SetCts(false); break;
  }
  for (int i = 0; i < 3; ++i) pc.Window();
}

class InterruptMask : public ::testing::TestWithParam<MaskCase> {};

// Register accesses made straight to the chip, with no window after them:
// IIR answers for the mask at once, the IRQ line moves at the next window,
// both ways.
TEST_P(InterruptMask, IirAnswersAtOnceAndTheIrqFollowsAtTheNextWindow) {
  const MaskCase& c = GetParam();
  SerialPc pc;
  pc.Out(kModemControl, kMcrOut2);
  MakePending(pc, c.pending);
  Uart16550& chip = pc.uart();
  const bool raised = c.iir != kIirNonePending;
  EXPECT_FALSE(chip.IrqOutput());

  chip.Write(kInterruptEnable, c.ier);
  EXPECT_FALSE(chip.IrqOutput()) << "before the window";
  pc.Window();
  EXPECT_EQ(chip.IrqOutput(), raised);

  chip.Write(kInterruptEnable, 0);
  EXPECT_EQ(chip.IrqOutput(), raised) << "before the window";
  EXPECT_EQ(chip.Read(kInterruptId) & kIirSourceMask, kIirNonePending);
  pc.Window();
  EXPECT_FALSE(chip.IrqOutput());

  chip.Write(kInterruptEnable, c.ier);
  EXPECT_EQ(chip.Read(kInterruptId) & kIirSourceMask, c.iir);
  // Masked again with nothing left to show, the chip stays quiet.
  chip.Write(kInterruptEnable, 0);
  EXPECT_EQ(chip.Read(kInterruptId) & kIirSourceMask, kIirNonePending);
  pc.Window();
  EXPECT_FALSE(chip.IrqOutput());
}

INSTANTIATE_TEST_SUITE_P(
    Uart, InterruptMask,
    ::testing::Values(
        MaskCase{"nothingPending", Pending::None,
                 kIerReceivedData | kIerLineStatus | kIerModemStatus, kIirNonePending},
        MaskCase{"lineStatus", Pending::LineStatus, kIerLineStatus, kIirLineStatus},
        MaskCase{"receivedData", Pending::ReceivedData, kIerReceivedData, kIirReceivedData},
        MaskCase{"charTimeout", Pending::CharTimeout, kIerReceivedData, kIirCharTimeout},
        MaskCase{"transmitEmpty", Pending::TransmitEmpty, kIerTransmitEmpty, kIirTransmitEmpty},
        MaskCase{"modemStatus", Pending::ModemStatus, kIerModemStatus, kIirModemStatus}),
    [](const auto& info) { return std::string(info.param.name); });

// On a line of the default pace a byte written through the bus is on the
// line at the window after its write, and the transmitter is empty again.
TEST(UartTransmit, ThroughTheBusEachByteReachesTheLineAtTheWindowAfterItsWrite) {
  SerialPc pc;
  for (char c : std::string("ATZ\r")) {
    const std::uint8_t before = pc.In(kLineStatus);
    EXPECT_EQ(before & (kLsrTransmitEmpty | kLsrTransmitterIdle),
              kLsrTransmitEmpty | kLsrTransmitterIdle);
    pc.Out(kData, static_cast<std::uint8_t>(c));
    EXPECT_EQ(pc.peer().Received().back(), c);
  }
  EXPECT_EQ(pc.peer().TakeReceived(), "ATZ\r");
}

// ---- transmitter: holding and shift registers, transmit FIFO ----

// A script run on the chip itself, so that no window comes between two
// steps unless the script asks for one.
enum class TxOp { Write, Windows, FifoControl, InterruptEnable, InterruptId };

struct TxStep {
  TxOp op;
  std::string bytes;       // Write: each to THR in turn
  int count = 0;           // Windows
  std::uint8_t value = 0;  // FifoControl, InterruptEnable; InterruptId: the source expected
  std::uint8_t lsr = 0;    // THRE and TEMT after the step
  std::string wire;        // what the line has got by then
};

TxStep Write(std::string bytes, std::uint8_t lsr, std::string wire) {
  return {TxOp::Write, std::move(bytes), 0, 0, lsr, std::move(wire)};
}
TxStep Windows(int n, std::uint8_t lsr, std::string wire) {
  return {TxOp::Windows, "", n, 0, lsr, std::move(wire)};
}
TxStep Fcr(std::uint8_t v, std::uint8_t lsr, std::string wire) {
  return {TxOp::FifoControl, "", 0, v, lsr, std::move(wire)};
}
TxStep Ier(std::uint8_t v) { return {TxOp::InterruptEnable, "", 0, v, 0, ""}; }
TxStep Iir(std::uint8_t source) { return {TxOp::InterruptId, "", 0, source, 0, ""}; }

constexpr std::uint8_t kThre = kLsrTransmitEmpty;
constexpr std::uint8_t kIdle = kLsrTransmitEmpty | kLsrTransmitterIdle;

struct TxCase {
  const char* name;
  friend void PrintTo(const TxCase& c, std::ostream* os) { *os << c.name; }
  UartVariant variant;
  std::uint8_t fcr;
  std::uint32_t characterWindows;  // the line's pace
  std::vector<TxStep> steps;
};

class Transmitter : public ::testing::TestWithParam<TxCase> {};

TEST_P(Transmitter, HoldingAndShiftRegistersAsTheDataSheetHasThem) {
  const TxCase& c = GetParam();
  SerialPc pc(c.variant);
  pc.Out(kInterruptId, c.fcr);
  pc.peer().SetCharacterWindows(c.characterWindows);
  Uart16550& chip = pc.uart();
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const TxStep& s = c.steps[i];
    switch (s.op) {
      case TxOp::Write:
        for (char b : s.bytes) chip.Write(kData, static_cast<std::uint8_t>(b));
        break;
      case TxOp::Windows:
        for (int n = 0; n < s.count; ++n) pc.Window();
        break;
      case TxOp::FifoControl: chip.Write(kInterruptId, s.value); break;
      case TxOp::InterruptEnable: chip.Write(kInterruptEnable, s.value); continue;
      case TxOp::InterruptId:
        EXPECT_EQ(chip.Read(kInterruptId) & kIirSourceMask, s.value) << "step " << i;
        continue;
    }
    EXPECT_EQ(chip.Read(kLineStatus) & kIdle, s.lsr) << "step " << i;
    EXPECT_EQ(pc.peer().Received(), s.wire) << "step " << i;
  }
}

const std::string kEighteen = "abcdefghijklmnopqr";

INSTANTIATE_TEST_SUITE_P(
    Uart, Transmitter,
    // clang-format off
    ::testing::Values(
        TxCase{"idleShiftRegisterTakesTheByteAtOnce", UartVariant::Uart16450, 0x00, 3,
               {Write("a", kThre, ""), Windows(2, kThre, ""), Windows(1, kIdle, "a")}},
        TxCase{"holdingRegisterWaitsForTheShiftRegister", UartVariant::Uart16450, 0x00, 3,
               {Write("ab", 0, ""), Windows(2, 0, ""), Windows(1, kThre, "a"),
                Windows(2, kThre, "a"), Windows(1, kIdle, "ab")}},
        TxCase{"defaultPaceOneWindowPerByte", UartVariant::Uart16450, 0x00, 1,
               {Write("ab", 0, ""), Windows(1, kThre, "a"), Windows(1, kIdle, "ab")}},
        // Written without waiting for THRE: the waiting byte is replaced.
        TxCase{"writeOverAFullHoldingRegister16450", UartVariant::Uart16450, 0x00, 3,
               {Write("abc", 0, ""), Windows(6, kIdle, "ac")}},
        TxCase{"writeOverAFullHoldingRegister8250B", UartVariant::Uart8250B, 0x00, 3,
               {Write("abc", 0, ""), Windows(6, kIdle, "ac")}},
        TxCase{"writeOverAFullHoldingRegisterFifoOff", UartVariant::Uart16550A, 0x00, 3,
               {Write("abc", 0, ""), Windows(6, kIdle, "ac")}},
        TxCase{"writeOverAFullHoldingRegisterUnusableFifo", UartVariant::Uart16550, 0x01, 3,
               {Write("abc", 0, ""), Windows(6, kIdle, "ac")}},
        // One byte shifting and sixteen queued; the eighteenth finds the
        // FIFO full and is lost.
        TxCase{"transmitFifoHoldsSixteen", UartVariant::Uart16550A, kFcrEnable, 2,
               {Write(kEighteen, 0, ""), Windows(2, 0, "a"), Windows(30, kThre, kEighteen.substr(0, 16)),
                Windows(2, kIdle, kEighteen.substr(0, 17))}},
        // The reset empties the FIFO, not the shift register.
        TxCase{"fifoResetKeepsTheShiftingByte", UartVariant::Uart16550A, kFcrEnable, 3,
               {Write("abc", 0, ""), Fcr(kFcrEnable | kFcrResetTransmit, kThre, ""),
                Windows(3, kIdle, "a")}},
        // Turning the FIFOs off empties them too, and the holding register
        // is one byte again.
        TxCase{"fifosOffEmptyTheQueue", UartVariant::Uart16550A, kFcrEnable, 3,
               {Write("abc", 0, ""), Fcr(0x00, kThre, ""), Write("xy", 0, ""),
                Windows(6, kIdle, "ay")}},
        // The interrupt follows THRE: raised when the holding register
        // empties (or the interrupt is enabled while it is empty), ended by
        // a THR write or by the IIR read that reports it.
        TxCase{"transmitEmptyInterruptFollowsThre", UartVariant::Uart16450, 0x00, 3,
               {Ier(kIerTransmitEmpty), Iir(kIirTransmitEmpty), Iir(kIirNonePending),
                Write("a", kThre, ""), Iir(kIirTransmitEmpty),  // 'a' went on at once
                Write("b", 0, ""), Iir(kIirNonePending), Windows(2, 0, ""), Iir(kIirNonePending),
                Windows(1, kThre, "a"), Iir(kIirTransmitEmpty), Iir(kIirNonePending),
                Windows(3, kIdle, "ab"), Iir(kIirNonePending),  // TEMT raises none
                Write("c", kThre, "ab"), Write("d", 0, "ab"), Windows(3, kThre, "abc"),
                Write("e", 0, "abc"), Iir(kIirNonePending)}},  // ended by the write
        TxCase{"transmitEmptyInterruptWhenTheFifoEmpties", UartVariant::Uart16550A, kFcrEnable,
               2,
               {Ier(kIerTransmitEmpty), Iir(kIirTransmitEmpty), Write("abc", 0, ""),
                Iir(kIirNonePending), Windows(2, 0, "a"), Iir(kIirNonePending),
                Windows(2, kThre, "ab"), Iir(kIirTransmitEmpty), Windows(2, kIdle, "abc"),
                Iir(kIirNonePending)}}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// Waiting on THRE or TEMT through the bus is a run of windows, each of
// which moves the transmitter on, so the wait ends whatever the pace.
TEST(UartTransmit, BusyWaitsOnThreAndTemtEndWithTheLinesPace) {
  for (std::uint32_t pace : {1u, 4u, 50u}) {
    SerialPc pc(UartVariant::Uart16450);
    pc.peer().SetCharacterWindows(pace);
    const std::string sent = "slow line";
    int accesses = 0;  // each one a window
    auto lsr = [&] {
      ++accesses;
      return pc.In(kLineStatus);
    };
    for (char c : sent) {
      while ((lsr() & kLsrTransmitEmpty) == 0) {
      }
      pc.Out(kData, static_cast<std::uint8_t>(c));
      ++accesses;
    }
    while ((lsr() & kLsrTransmitterIdle) == 0) {
    }
    EXPECT_EQ(pc.peer().TakeReceived(), sent) << pace;
    // No byte leaves before its character time; the waits cost a few
    // windows more.
    const int n = static_cast<int>(sent.size());
    EXPECT_GE(accesses, n * static_cast<int>(pace)) << pace;
    EXPECT_LE(accesses, n * static_cast<int>(pace) + 2 * n) << pace;
  }
}

// In loopback the byte reaches the receiver once it has shifted out.
TEST(UartTransmit, LoopbackDeliversAfterTheCharacterTime) {
  SerialPc pc(UartVariant::Uart16450);
  pc.peer().SetCharacterWindows(5);
  pc.Out(kModemControl, kMcrLoopback);
  pc.Out(kData, 'L');  // with its window: four to go
  for (int w = 0; w < 4; ++w) EXPECT_EQ(pc.In(kLineStatus) & kLsrDataReady, 0) << w;
  EXPECT_NE(pc.In(kLineStatus) & kLsrDataReady, 0);
  EXPECT_EQ(pc.In(kData), 'L');
  EXPECT_EQ(pc.peer().Received(), "");
}

// ---- receive FIFO: trigger levels, room, character timeout ----

struct TriggerCase {
  const char* name;
  friend void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }
  std::uint8_t fcr;
  std::size_t level;
};

class Trigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(Trigger, ReceivedDataInterruptFromTheTriggerLevelOfASixteenByteBurst) {
  const TriggerCase& c = GetParam();
  SerialPc pc;
  pc.Out(kInterruptId, c.fcr);
  pc.Out(kInterruptEnable, kIerReceivedData);
  std::string sent;
  for (std::size_t n = 1; n <= kFifoSize; ++n) {
    const auto b = static_cast<std::uint8_t>('a' + n - 1);
    sent += static_cast<char>(b);
    pc.peer().SendByte(b);
    pc.Window();
    const std::uint8_t expected = n >= c.level ? kIirReceivedData : kIirNonePending;
    EXPECT_EQ(pc.In(kInterruptId), expected | kIirFifosEnabled) << n << " bytes in";
  }
  std::string got;
  for (std::size_t left = kFifoSize; left > 0; --left) {
    got += static_cast<char>(pc.In(kData));
    const std::uint8_t expected = left - 1 >= c.level ? kIirReceivedData : kIirNonePending;
    EXPECT_EQ(pc.In(kInterruptId), expected | kIirFifosEnabled) << left - 1 << " bytes left";
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(pc.In(kLineStatus) & kLsrDataReady, 0);
}

INSTANTIATE_TEST_SUITE_P(Uart, Trigger,
                         ::testing::Values(TriggerCase{"one", 0x01, 1},
                                           TriggerCase{"four", 0x41, 4},
                                           TriggerCase{"eight", 0x81, 8},
                                           TriggerCase{"fourteen", 0xC1, 14}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RoomCase {
  const char* name;
  friend void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }
  UartVariant variant;
  std::uint8_t fcr;
  std::size_t room;
};

class Room : public ::testing::TestWithParam<RoomCase> {};

TEST_P(Room, BytesBeyondTheReceiversRoomWaitOnTheLineWithoutLoss) {
  const RoomCase& c = GetParam();
  SerialPc pc(c.variant);
  pc.Out(kInterruptId, c.fcr);
  const std::string sent = "The quick brown fox jumps";
  pc.peer().Send(sent);
  pc.Window();
  EXPECT_EQ(pc.peer().Waiting(), sent.size() - c.room);
  EXPECT_EQ(pc.In(kLineStatus) & kLsrOverrun, 0);
  std::string got;
  for (int polls = 0; polls < 200 && got.size() < sent.size(); ++polls)
    if (pc.In(kLineStatus) & kLsrDataReady) got += static_cast<char>(pc.In(kData));
  EXPECT_EQ(got, sent);
}

INSTANTIATE_TEST_SUITE_P(
    Uart, Room,
    ::testing::Values(RoomCase{"fifoOn", UartVariant::Uart16550A, 0x01, 16},
                      RoomCase{"fifoOff", UartVariant::Uart16550A, 0x00, 1},
                      RoomCase{"unusableFifo", UartVariant::Uart16550, 0x01, 1},
                      RoomCase{"noFifo16450", UartVariant::Uart16450, 0x01, 1},
                      RoomCase{"noFifo8250B", UartVariant::Uart8250B, 0x01, 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeoutCase {
  const char* name;
  friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
  UartVariant variant;
  std::uint8_t fcr;
  std::size_t burst;
  std::uint8_t onArrival, afterQuietWindow, afterOneRead;
};

class CharTimeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(CharTimeout, FewerBytesThanTheTriggerAreReportedOnceTheLineGoesQuiet) {
  const TimeoutCase& c = GetParam();
  SerialPc pc(c.variant);
  pc.Out(kInterruptId, c.fcr);
  pc.Out(kInterruptEnable, kIerReceivedData);
  const std::uint8_t fifoBits = pc.uart().FifosOn() ? kIirFifosEnabled : 0;
  pc.peer().Send(std::string(c.burst, 'z'));
  pc.Window();
  EXPECT_EQ(pc.In(kInterruptId), c.onArrival | fifoBits);
  EXPECT_EQ(pc.In(kInterruptId), c.afterQuietWindow | fifoBits);
  EXPECT_EQ(pc.In(kData), 'z');
  EXPECT_EQ(pc.In(kInterruptId), c.afterOneRead | fifoBits);
}

INSTANTIATE_TEST_SUITE_P(
    Uart, CharTimeout,
    ::testing::Values(TimeoutCase{"threeOfEight", UartVariant::Uart16550A, 0x81, 3, kIirNonePending,
                                  kIirCharTimeout, kIirNonePending},
                      TimeoutCase{"thirteenOfFourteen", UartVariant::Uart16550A, 0xC1, 13,
                                  kIirNonePending, kIirCharTimeout, kIirNonePending},
                      TimeoutCase{"eightOfEight", UartVariant::Uart16550A, 0x81, 8,
                                  kIirReceivedData, kIirReceivedData, kIirNonePending},
                      TimeoutCase{"oneOfOne", UartVariant::Uart16550A, 0x01, 1, kIirReceivedData,
                                  kIirReceivedData, kIirNonePending},
                      TimeoutCase{"noTimeoutWithoutFifo", UartVariant::Uart16450, 0x00, 2,
                                  kIirReceivedData, kIirReceivedData, kIirReceivedData}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- line status ----

struct LineErrorCase {
  const char* name;
  friend void PrintTo(const LineErrorCase& c, std::ostream* os) { *os << c.name; }
  UartVariant variant;
  std::uint8_t fcr;
  LineError error;
  std::uint8_t errorBit;
  std::uint8_t received;
};

class LineStatusErrors : public ::testing::TestWithParam<LineErrorCase> {};

TEST_P(LineStatusErrors, FlaggedWithTheirByteAndClearedByReadingStatus) {
  const LineErrorCase& c = GetParam();
  SerialPc pc(c.variant);
  pc.Out(kInterruptId, c.fcr);
  pc.Out(kInterruptEnable, kIerLineStatus);
  const std::uint8_t fifoBits = pc.uart().FifosOn() ? kIirFifosEnabled : 0;
  const std::uint8_t fifoError = pc.uart().FifosOn() ? kLsrFifoError : 0;
  const std::uint8_t idle = kLsrTransmitEmpty | kLsrTransmitterIdle;
  pc.peer().InjectLineError(c.error);
  pc.peer().Send("q");
  pc.Window();
  EXPECT_EQ(pc.In(kInterruptId), kIirLineStatus | fifoBits);
  EXPECT_EQ(pc.In(kLineStatus), kLsrDataReady | c.errorBit | idle | fifoError);
  EXPECT_EQ(pc.In(kLineStatus), kLsrDataReady | idle);
  EXPECT_EQ(pc.In(kInterruptId), kIirNonePending | fifoBits);
  EXPECT_EQ(pc.In(kData), c.received);
}

INSTANTIATE_TEST_SUITE_P(
    Uart, LineStatusErrors,
    ::testing::Values(LineErrorCase{"parityFifo", UartVariant::Uart16550A, 0x01, LineError::Parity,
                                    kLsrParity, 'q'},
                      LineErrorCase{"framingFifo", UartVariant::Uart16550A, 0x01,
                                    LineError::Framing, kLsrFraming, 'q'},
                      LineErrorCase{"breakFifo", UartVariant::Uart16550A, 0x01, LineError::Break,
                                    kLsrBreak, 0},
                      LineErrorCase{"parity16450", UartVariant::Uart16450, 0x00, LineError::Parity,
                                    kLsrParity, 'q'},
                      LineErrorCase{"framing8250B", UartVariant::Uart8250B, 0x00,
                                    LineError::Framing, kLsrFraming, 'q'},
                      LineErrorCase{"breakWithoutFifo", UartVariant::Uart16550A, 0x00,
                                    LineError::Break, kLsrBreak, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UartLineStatus, AnErrorShowsWhenItsByteReachesTheTopOfTheFifo) {
  SerialPc pc;
  pc.Out(kInterruptId, 0x01);
  const std::uint8_t idle = kLsrTransmitEmpty | kLsrTransmitterIdle;
  pc.peer().Send("a");
  pc.peer().InjectLineError(LineError::Framing);
  pc.peer().Send("bc");
  pc.Window();
  EXPECT_EQ(pc.In(kLineStatus), kLsrDataReady | idle | kLsrFifoError);
  EXPECT_EQ(pc.In(kData), 'a');
  EXPECT_EQ(pc.In(kLineStatus), kLsrDataReady | kLsrFraming | idle | kLsrFifoError);
  EXPECT_EQ(pc.In(kLineStatus), kLsrDataReady | idle);
  EXPECT_EQ(pc.In(kData), 'b');
  EXPECT_EQ(pc.In(kLineStatus), kLsrDataReady | idle);
  EXPECT_EQ(pc.In(kData), 'c');
}

struct OverrunCase {
  const char* name;
  friend void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.name; }
  UartVariant variant;
  std::uint8_t fcr;
  std::string before;    // waiting in the receiver
  std::string received;  // what the program reads afterwards
  bool overrun;
};

class Overrun : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(Overrun, AByteFindingTheReceiverFullIsLostAndFlagged) {
  const OverrunCase& c = GetParam();
  SerialPc pc(c.variant);
  pc.Out(kInterruptId, c.fcr);
  pc.Out(kInterruptEnable, kIerLineStatus);
  pc.peer().Send(c.before);
  pc.Window();
  pc.peer().InjectOverrun();
  pc.peer().Send("!");
  pc.Window();
  EXPECT_EQ(pc.peer().Waiting(), 0u);
  EXPECT_EQ((pc.In(kInterruptId) & kIirSourceMask) == kIirLineStatus, c.overrun);
  EXPECT_EQ((pc.In(kLineStatus) & kLsrOverrun) != 0, c.overrun);
  EXPECT_EQ(pc.In(kLineStatus) & kLsrOverrun, 0);
  std::string got;
  while (pc.In(kLineStatus) & kLsrDataReady) got += static_cast<char>(pc.In(kData));
  EXPECT_EQ(got, c.received);
}

INSTANTIATE_TEST_SUITE_P(
    Uart, Overrun,
    ::testing::Values(
        // With FIFOs the byte in the shift register is the one lost.
        OverrunCase{"fullFifo", UartVariant::Uart16550A, 0x01, "0123456789abcdef",
                    "0123456789abcdef", true},
        // Without, the new byte overwrites the unread one.
        OverrunCase{"holdingRegister", UartVariant::Uart16450, 0x00, "a", "!", true},
        OverrunCase{"unusableFifo", UartVariant::Uart16550, 0x01, "a", "!", true},
        OverrunCase{"roomLeft", UartVariant::Uart16550A, 0x01, "abc", "abc!", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- modem status ----

struct ModemCase {
  const char* name;
  friend void PrintTo(const ModemCase& c, std::ostream* os) { *os << c.name; }
  void (TestPeer::*set)(bool);
  std::uint8_t level, delta;
};

class ModemStatus : public ::testing::TestWithParam<ModemCase> {};

TEST_P(ModemStatus, ALineChangeSetsItsDeltaAndInterruptUntilStatusIsRead) {
  const ModemCase& c = GetParam();
  SerialPc pc(UartVariant::Uart16450);
  const std::uint8_t all = kMsrCts | kMsrDsr | kMsrDcd;
  EXPECT_EQ(pc.In(kModemStatus), all);  // the peer's line: connected, open, ready
  pc.Out(kInterruptEnable, kIerModemStatus);
  EXPECT_EQ(pc.In(kInterruptId), kIirNonePending);
  for (bool on : {false, true}) {
    (pc.peer().*c.set)(on);
    pc.Window();
    EXPECT_EQ(pc.In(kInterruptId), kIirModemStatus) << on;
    const std::uint8_t levels = on ? all : static_cast<std::uint8_t>(all & ~c.level);
    EXPECT_EQ(pc.In(kModemStatus), levels | c.delta) << on;
    EXPECT_EQ(pc.In(kModemStatus), levels) << on;
    EXPECT_EQ(pc.In(kInterruptId), kIirNonePending) << on;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Uart, ModemStatus,
    ::testing::Values(ModemCase{"carrier", &TestPeer::SetCarrier, kMsrDcd, kMsrDeltaDcd},
                      ModemCase{"clearToSend", &TestPeer::SetCts, kMsrCts, kMsrDeltaCts},
                      ModemCase{"dataSetReady", &TestPeer::SetDsr, kMsrDsr, kMsrDeltaDsr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- modem control: the line's DTR and RTS, OUT2, loopback ----

struct OutputCase {
  std::uint8_t mcr;
  bool dtr, rts;
};

TEST(UartModemControl, DtrAndRtsReachTheLineExceptInLoopback) {
  const OutputCase cases[] = {{0x00, false, false},
                              {kMcrDtr, true, false},
                              {kMcrRts, false, true},
                              {kMcrDtr | kMcrRts | kMcrOut2, true, true},
                              {kMcrDtr | kMcrRts | kMcrLoopback, false, false}};
  for (const OutputCase& c : cases) {
    SerialPc pc;
    pc.Out(kModemControl, c.mcr);
    EXPECT_EQ(pc.In(kModemControl), c.mcr);
    EXPECT_EQ(pc.peer().Dtr(), c.dtr) << int(c.mcr);
    EXPECT_EQ(pc.peer().Rts(), c.rts) << int(c.mcr);
  }
  SerialPc pc;
  pc.Out(kModemControl, 0xFF);
  EXPECT_EQ(pc.In(kModemControl), kMcrMask);  // bits 7-5 read 0
  pc.Out(kLineControl, 0x03 | kLcrBreak);
  EXPECT_FALSE(pc.peer().BreakOn());  // loopback keeps the line quiet
  pc.Out(kModemControl, kMcrDtr);
  EXPECT_TRUE(pc.peer().BreakOn());
  pc.Out(kLineControl, 0x03);
  EXPECT_FALSE(pc.peer().BreakOn());
}

// What a driver's interrupt handler on IRQ 4 sees.
struct Serial {
  std::uint16_t base = 0x3F8;
  int entries = 0;
  std::string received;
  std::vector<std::uint8_t> sources;
};
Serial g_serial;

// Serves every pending source, then ends the interrupt and rewrites IER so
// that a source still pending makes a new edge, as the kit's handler does.
void SerialHandler() {
  ++g_serial.entries;
  const std::uint16_t b = g_serial.base;
  for (;;) {
    const std::uint8_t iir = PortIn(b + kInterruptId);
    if (iir & kIirNonePending) break;
    const std::uint8_t source = iir & kIirSourceMask;
    g_serial.sources.push_back(source);
    if (source == kIirReceivedData || source == kIirCharTimeout) {
      while (PortIn(b + kLineStatus) & kLsrDataReady)
        g_serial.received += static_cast<char>(PortIn(b + kData));
    } else if (source == kIirLineStatus) {
      PortIn(b + kLineStatus);
    } else if (source == kIirModemStatus) {
      PortIn(b + kModemStatus);
    } else if (source == kIirTransmitEmpty) {
      // Nothing to send: the transmitter interrupt goes off until there is.
      PortOut(b + kInterruptEnable, PortIn(b + kInterruptEnable) & ~kIerTransmitEmpty);
    }
  }
  PortOut(0x20, 0x20);
  const std::uint8_t ier = PortIn(b + kInterruptEnable);
  PortOut(b + kInterruptEnable, 0);
  PortOut(b + kInterruptEnable, ier);
}

struct GateCase {
  const char* name;
  friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
  std::uint8_t mcr;
  std::uint8_t ier;
  bool delivered;
  bool heldUntilOpened;
};

class Out2Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Out2Gate, TheIrqReachesTheControllerOnlyWithOut2AndNotInLoopback) {
  const GateCase& c = GetParam();
  g_serial = Serial{};
  SerialPc pc;
  pc.InstallHandler(4, &SerialHandler);
  const bool was = DisableInterrupts();
  pc.Out(kModemControl, c.mcr);
  pc.Out(kInterruptEnable, c.ier);
  EXPECT_EQ(pc.uart().IrqOutput(), c.delivered);
  PortOut(0x20, 0x0A);  // read IRR
  EXPECT_EQ((PortIn(0x20) & 0x10) != 0, c.delivered);
  RestoreInterrupts(was);
  EXPECT_EQ(g_serial.entries, c.delivered ? 1 : 0);
  // A source held back by the gate comes through when it opens.
  g_serial = Serial{};
  pc.Out(kModemControl, kMcrOut2);
  EXPECT_EQ(g_serial.sources, c.heldUntilOpened ? std::vector<std::uint8_t>{kIirTransmitEmpty}
                                                : std::vector<std::uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    Uart, Out2Gate,
    ::testing::Values(GateCase{"out2", kMcrOut2, kIerTransmitEmpty, true, false},
                      GateCase{"out2WithDtrRts", kMcrOut2 | kMcrDtr | kMcrRts, kIerTransmitEmpty,
                               true, false},
                      GateCase{"noOut2", 0x00, kIerTransmitEmpty, false, true},
                      GateCase{"dtrRtsOnly", kMcrDtr | kMcrRts, kIerTransmitEmpty, false, true},
                      GateCase{"out1NotOut2", kMcrOut1, kIerTransmitEmpty, false, true},
                      GateCase{"loopback", kMcrOut2 | kMcrLoopback, kIerTransmitEmpty, false, true},
                      GateCase{"nothingEnabled", kMcrOut2, 0x00, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UartLoopback, OutputsBecomeInputsForEveryCombination) {
  struct Wire {
    std::uint8_t out, in, delta;
  };
  const Wire wires[] = {{kMcrRts, kMsrCts, kMsrDeltaCts},
                        {kMcrDtr, kMsrDsr, kMsrDeltaDsr},
                        {kMcrOut1, kMsrRing, kMsrTrailingRing},
                        {kMcrOut2, kMsrDcd, kMsrDeltaDcd}};
  SerialPc pc;
  for (std::uint8_t from = 0; from < 16; ++from) {
    for (std::uint8_t to = 0; to < 16; ++to) {
      pc.Out(kModemControl, kMcrLoopback | from);
      pc.In(kModemStatus);
      pc.Out(kModemControl, kMcrLoopback | to);
      std::uint8_t expected = 0;
      for (const Wire& w : wires) {
        const bool was = from & w.out, now = to & w.out;
        if (now) expected |= w.in;
        // Ring counts only its trailing edge.
        const bool counts = w.out == kMcrOut1 ? (was && !now) : was != now;
        if (counts) expected |= w.delta;
      }
      EXPECT_EQ(pc.In(kModemStatus), expected) << int(from) << " -> " << int(to);
    }
  }
}

TEST(UartLoopback, TransmitterFeedsTheReceiverAndNothingReachesTheLine) {
  for (UartVariant v : {UartVariant::Uart16550A, UartVariant::Uart16450}) {
    SerialPc pc(v);
    pc.Out(kInterruptId, 0x01);
    pc.Out(kModemControl, kMcrLoopback);
    pc.peer().Send("from the line");
    std::string got;
    for (char c : std::string("Hi!")) {
      pc.Out(kData, static_cast<std::uint8_t>(c));
      ASSERT_NE(pc.In(kLineStatus) & kLsrDataReady, 0) << NameOf(v);
      got += static_cast<char>(pc.In(kData));
    }
    EXPECT_EQ(got, "Hi!") << NameOf(v);
    EXPECT_EQ(pc.peer().Received(), "") << NameOf(v);
    EXPECT_EQ(pc.peer().Waiting(), 13u) << NameOf(v);  // the receiver is cut off from the line
    pc.Out(kModemControl, 0);
    EXPECT_EQ(pc.In(kData), 'f') << NameOf(v);
  }
}

// ---- per chip: scratch register and FIFO identification ----

struct ChipCase {
  UartVariant variant;
  bool scratch;
  std::uint8_t fifoBitsWhenEnabled;
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << NameOf(c.variant); }

class Chip : public ::testing::TestWithParam<ChipCase> {};

TEST_P(Chip, ScratchAndFifoBitsTellTheChipsApart) {
  const ChipCase& c = GetParam();
  SerialPc pc(c.variant);
  for (std::uint8_t v : {std::uint8_t{0xF0}, std::uint8_t{0x0F}, std::uint8_t{0x5A}}) {
    pc.Out(kScratch, v);
    EXPECT_EQ(pc.In(kScratch) == v, c.scratch) << int(v);
  }
  // The family's presence marks: unused bits read 0.
  EXPECT_EQ(pc.In(kInterruptEnable) & 0xF0, 0);
  EXPECT_EQ(pc.In(kInterruptId) & 0x30, 0);
  EXPECT_EQ(pc.In(kModemControl) & 0xE0, 0);
  EXPECT_EQ(pc.In(kInterruptId) & kIirFifosEnabled, 0);
  pc.Out(kInterruptId, 0xC1);
  EXPECT_EQ(pc.In(kInterruptId) & kIirFifosEnabled, c.fifoBitsWhenEnabled);
  pc.Out(kInterruptId, 0x00);
  EXPECT_EQ(pc.In(kInterruptId) & kIirFifosEnabled, 0);
}

INSTANTIATE_TEST_SUITE_P(Uart, Chip,
                         ::testing::Values(ChipCase{UartVariant::Uart8250B, false, 0x00},
                                           ChipCase{UartVariant::Uart16450, true, 0x00},
                                           ChipCase{UartVariant::Uart16550, true, kIirFifoUnusable},
                                           ChipCase{UartVariant::Uart16550A, true,
                                                    kIirFifosEnabled}),
                         [](const auto& info) { return std::string(NameOf(info.param.variant)); });

// ---- a port with no chip ----

TEST(UartBus, AnAddressWithoutAChipFloats) {
  VirtualPcOptions options;
  options.uarts = {UartOn(std::make_shared<TestPeer>()), UartOn(nullptr, 0x2F8, 3)};
  VirtualPc pc(std::move(options));
  EXPECT_NE(UartAt(pc.machine(), 0x3F8), nullptr);
  EXPECT_EQ(UartAt(pc.machine(), 0x2F8), nullptr);
  for (std::uint16_t base : {std::uint16_t{0x2F8}, std::uint16_t{0x3E8}, std::uint16_t{0x2E8}}) {
    for (std::uint16_t r = 0; r < 8; ++r) {
      const auto port = static_cast<std::uint16_t>(base + r);
      PortOut(port, 0x00);
      EXPECT_EQ(PortIn(port), 0xFF) << std::hex << port;
    }
  }
  // The chip next door still answers.
  PortOut(0x3F8 + kScratch, 0x42);
  EXPECT_EQ(PortIn(0x3F8 + kScratch), 0x42);
}

// A chip above the range the board decodes at once is still found.
TEST(UartBus, AChipAboveTheIsaRangeAnswers) {
  VirtualPcOptions options;
  options.uarts = {UartOn(std::make_shared<TestPeer>(), 0x4220, 5)};
  VirtualPc pc(std::move(options));
  PortOut(0x4220 + kScratch, 0x5A);
  EXPECT_EQ(PortIn(0x4220 + kScratch), 0x5A);
  EXPECT_EQ(PortIn(0x0220 + kScratch), 0xFF);  // no alias in the low range
}

// ---- what a window asks of the line ----

// A far side that counts how often the chip looks at it.
class CountingLine final : public SerialLine {
 public:
  std::string toChip;
  int looks = 0;  // Peek and Inputs calls
  void Send(const std::string& bytes) {
    toChip += bytes;
    Changed();
  }
  void Transmit(std::uint8_t) override {}
  bool Peek(WireByte& b) override {
    ++looks;
    if (toChip.empty()) return false;
    b = WireByte{};
    b.value = static_cast<std::uint8_t>(toChip.front());
    return true;
  }
  void Pop() override { toChip.erase(0, 1); }
  ModemInputs Inputs() override {
    ++looks;
    return {true, true, true, false};
  }
  void SetOutputs(bool, bool) override {}
};

// Quiet windows cost the line nothing; news, or room for a byte left
// waiting, makes the chip look again, and nothing is lost either way.
TEST(UartWindows, TheLineIsAskedOnlyOnNewsOrRoom) {
  auto line = std::make_shared<CountingLine>();
  VirtualPcOptions options;
  options.uarts = {UartOn(line)};
  VirtualPc pc(std::move(options));
  const std::uint16_t base = 0x3F8;
  PortOut(base + kInterruptId, kFcrEnable);
  PortOut(base + kModemControl, kMcrLoopback);
  line->Send("ab");  // arrives while the receiver is cut off
  for (int i = 0; i < 5; ++i) pc.machine().Window();
  EXPECT_EQ(PortIn(base + kLineStatus) & kLsrDataReady, 0);
  PortOut(base + kModemControl, 0);
  EXPECT_EQ(PortIn(base + kData), 'a');
  EXPECT_EQ(PortIn(base + kData), 'b');

  for (int i = 0; i < 5; ++i) pc.machine().Window();
  int before = line->looks;
  for (int i = 0; i < 100; ++i) pc.machine().Window();
  EXPECT_EQ(line->looks, before) << "quiet windows";

  line->Send(std::string(20, 'x'));
  pc.machine().Window();
  EXPECT_GT(line->looks, before);
  EXPECT_EQ(line->toChip.size(), 4u);  // the FIFO took 16
  before = line->looks;
  for (int i = 0; i < 100; ++i) pc.machine().Window();
  EXPECT_EQ(line->looks, before) << "a full receiver does not ask";

  std::string got;
  for (int polls = 0; polls < 100 && got.size() < 20; ++polls)
    if (PortIn(base + kLineStatus) & kLsrDataReady) got += static_cast<char>(PortIn(base + kData));
  EXPECT_EQ(got, std::string(20, 'x'));
  EXPECT_TRUE(line->toChip.empty());
}

// ---- the chip's interrupt through the controller ----

struct DeliveryCase {
  const char* name;
  friend void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }
  std::string message;
  std::uint8_t fcr;
  int windows;  // quiet windows before the handler has it all
};

class Delivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(Delivery, ReceivedBytesRunTheHandlerThroughIrq4AtAWindow) {
  const DeliveryCase& c = GetParam();
  g_serial = Serial{};
  SerialPc pc;
  pc.InstallHandler(4, &SerialHandler);
  pc.Out(kInterruptId, c.fcr);
  pc.Out(kInterruptEnable, kIerReceivedData | kIerLineStatus | kIerModemStatus);
  pc.Out(kModemControl, kMcrOut2 | kMcrDtr | kMcrRts);
  pc.peer().Send(c.message);
  EXPECT_EQ(g_serial.received, "");
  // With interrupts off the bytes wait in the chip.
  const bool was = DisableInterrupts();
  for (int i = 0; i < 4; ++i) pc.Window();
  EXPECT_EQ(g_serial.received, "");
  RestoreInterrupts(was);
  for (int i = 0; i < c.windows; ++i) pc.Window();
  // Each entry takes what the FIFO holds; a longer message needs a few.
  for (int i = 0; i < 16 && g_serial.received.size() < c.message.size(); ++i) pc.Window();
  EXPECT_EQ(g_serial.received, c.message);
  EXPECT_GT(g_serial.entries, 0);
  EXPECT_EQ(pc.In(kInterruptId) & kIirNonePending, kIirNonePending);
  // A carrier drop comes the same way.
  g_serial.sources.clear();
  pc.peer().SetCarrier(false);
  PeekB(0x40, 0x6C);
  EXPECT_EQ(g_serial.sources, std::vector<std::uint8_t>{kIirModemStatus});
}

INSTANTIATE_TEST_SUITE_P(
    Uart, Delivery,
    ::testing::Values(DeliveryCase{"aboveTrigger", "hello, world", 0x81, 0},
                      DeliveryCase{"belowTriggerByTimeout", "hi", 0x81, 1},
                      DeliveryCase{"longerThanTheFifo", std::string(100, 'x') + "end", 0xC1, 0},
                      DeliveryCase{"withoutFifo", "one byte at a time", 0x00, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
