// The machine's resident FOSSIL at the register level: interrupt 14h as a
// program issues it, the bytes and modem lines on its port's test peer.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/machine.h"
#include "platform/ports.h"
#include "tests/fossil_rig.h"

namespace {

using namespace fossil;

constexpr std::uint16_t kCom1 = 0x3F8;

// A FOSSIL whose port 0 is initialised.
FossilRig Sizes(std::uint16_t receive, std::uint16_t transmit) {
  FossilRig r;
  r.receiveSize = receive;
  r.transmitSize = transmit;
  return r;
}

class Initialised : public FossilPc {
 public:
  explicit Initialised(FossilRig rig = {}) : FossilPc(rig) { Call(kInitialize); }
  // Up to n bytes by the waiting receive, asked only while a byte waits
  // so that a missing one shows as a short result, not a hang.
  std::string Read(int n) {
    std::string s;
    for (int i = 0; i < n && (Call(kStatus).Ah() & kDataReady) != 0; ++i)
      s += static_cast<char>(Call(kReceiveWait).Al());
    return s;
  }
  void Put(const std::string& s) {
    for (char c : s) Call(kTransmitNoWait, static_cast<std::uint8_t>(c));
  }
};

TEST(FossilInitialise, AnswersWithTheSignatureAndRaisesDtrAndRts) {
  FossilPc f;
  EXPECT_FALSE(f.peer->Dtr());
  const Registers r = f.Call(kInitialize);
  EXPECT_EQ(r.ax, kSignature);
  EXPECT_EQ(r.Bh(), kRevision);
  EXPECT_EQ(r.Bl(), kDriverInfo);
  EXPECT_TRUE(f.peer->Dtr());
  EXPECT_TRUE(f.peer->Rts());
  EXPECT_TRUE(ResidentFossil::Of(f.pc.machine())->Initialized(0));
}

// Where no FOSSIL serves the port, every register stays as it was.
TEST(FossilInitialise, NothingAnswersWithoutADriverOrAPort) {
  struct Case {
    const char* name;
    bool loaded;
    std::uint8_t function;
    std::uint16_t port;
  } const cases[] = {
      {"notLoaded", false, kInitialize, 0},
      {"portWithoutLine", true, kInitialize, 1},
      {"farPort", true, kInitialize, 0x00FF},
      {"statusBeforeInitialise", true, kStatus, 0},
      {"sendBeforeInitialise", true, kTransmitNoWait, 0},
  };
  for (const Case& c : cases) {
    FossilRig rig;
    rig.loaded = c.loaded;
    FossilPc f(rig);
    Registers r;
    r.SetAh(c.function);
    r.SetAl('x');
    r.bx = 0x1234;
    r.dx = c.port;
    const Registers before = r;
    Intr(kInterrupt, r);
    EXPECT_EQ(r.ax, before.ax) << c.name;
    EXPECT_EQ(r.bx, before.bx) << c.name;
    EXPECT_EQ(f.peer->Received(), "") << c.name;
    EXPECT_FALSE(f.peer->Dtr()) << c.name;
  }
}

// Function 00h sets the line as the byte says and answers with the status,
// so the registers always come back changed.
TEST(FossilSetLine, TheLineTakesSpeedParityDataAndStopBits) {
  struct Case {
    std::uint8_t settings;
    std::uint16_t divisor;
    std::uint8_t lineControl;
  } const cases[] = {
      {0x3B, 3, 0x1B},    // 38400, even, 8, 1
      {0x83, 96, 0x03},   // 1200, none, 8, 1
      {0xE7, 12, 0x07},   // 9600, none, 8, 2
      {0x0B, 6, 0x0B},    // 19200, odd, 8, 1
      {0xB2, 48, 0x02},   // 2400, parity bits 10 (none), 7, 1
      {0x40, 384, 0x00},  // 300, none, 5, 1
      {0xDA, 24, 0x1A},   // 4800, even, 7, 1
      {0x6F, 192, 0x0F},  // 600, odd, 8, 2
  };
  for (const auto& c : cases) {
    Initialised f;
    Registers r = f.Call(kSetLine, c.settings);
    EXPECT_EQ(f.peer->Divisor(), c.divisor) << int(c.settings);
    EXPECT_EQ(f.peer->LineControl(), c.lineControl) << int(c.settings);
    EXPECT_NE(r.ax, c.settings);
    EXPECT_EQ(r.ax, f.Call(kStatus).ax);
  }
}

TEST(FossilTransmit, BytesGoToTheLineInOrder) {
  Initialised f;
  EXPECT_EQ(f.Call(kTransmitNoWait, 'a').ax, 1);
  const Registers r = f.Call(kTransmitWait, 'b');
  EXPECT_NE(r.Ah() & kRoomToSend, 0);
  EXPECT_NE(r.Al() & kCarrier, 0);
  EXPECT_EQ(f.peer->Received(), "ab");
}

// With CTS/RTS flow on, a low CTS holds the buffer; the no-wait transmit
// refuses once it is full, and the bytes taken go when CTS rises.
TEST(FossilTransmit, CtsHoldsOutputAndAFullBufferRefuses) {
  Initialised f(Sizes(16, 4));
  f.Call(kFlowControl, kCtsRts);
  f.peer->SetCts(false);
  for (char c : std::string("wxyz")) EXPECT_EQ(f.Call(kTransmitNoWait, c).ax, 1);
  EXPECT_EQ(f.Call(kTransmitNoWait, '!').ax, 0);
  const Registers full = f.Call(kStatus);
  EXPECT_EQ(full.Ah() & (kRoomToSend | kOutputEmpty), 0);
  f.Windows();
  EXPECT_EQ(f.peer->Received(), "");
  f.peer->SetCts(true);
  f.Windows();
  EXPECT_EQ(f.peer->Received(), "wxyz");
  EXPECT_EQ(f.Call(kStatus).Ah() & (kRoomToSend | kOutputEmpty), kRoomToSend | kOutputEmpty);
}

TEST(FossilTransmit, WithoutFlowControlCtsHoldsNothing) {
  Initialised f;
  f.peer->SetCts(false);
  f.Put("ok");
  EXPECT_EQ(f.peer->Received(), "ok");
}

// A wait on a line that has gone ends at once rather than hang.
TEST(FossilTransmit, WaitOnAFullBufferEndsWhenTheLineHasGone) {
  Initialised f(Sizes(16, 2));
  f.Call(kFlowControl, kCtsRts);
  f.peer->SetCts(false);
  f.Put("ab");
  f.peer->SetCarrier(false);
  const Registers r = f.Call(kTransmitWait, 'c');
  EXPECT_NE(r.Ah() & kTimedOut, 0);
  EXPECT_EQ(r.Al() & kCarrier, 0);
  f.peer->SetCts(true);
  f.Windows();
  EXPECT_EQ(f.peer->Received(), "ab");
}

TEST(FossilReceive, PeekLeavesTheByteReceiveTakesIt) {
  Initialised f;
  EXPECT_EQ(f.Call(kPeek).ax, kNothingWaiting);
  EXPECT_EQ(f.Call(kStatus).Ah() & kDataReady, 0);
  f.peer->Send("AB");
  EXPECT_NE(f.Call(kStatus).Ah() & kDataReady, 0);
  EXPECT_EQ(f.Call(kPeek).ax, 'A');
  EXPECT_EQ(f.Call(kPeek).ax, 'A');
  EXPECT_EQ(f.Read(2), "AB");
  EXPECT_EQ(f.Call(kPeek).ax, kNothingWaiting);
}

TEST(FossilReceive, WaitOnALineThatHasGoneFails) {
  Initialised f;
  f.peer->SetCarrier(false);
  EXPECT_EQ(f.Call(kReceiveWait).Ah(), kReceiveFailed);
}

// A full buffer leaves a paced line's bytes on the line until there is
// room; a byte that does not wait is lost to an overrun.
TEST(FossilReceive, AFullBufferLeavesBytesOnThePacedLine) {
  Initialised f(Sizes(4, 16));
  f.peer->Send("123456");
  f.Windows();
  EXPECT_EQ(f.peer->Waiting(), 2u);
  EXPECT_EQ(f.Read(6), "123456");
  f.peer->Send("abcd");
  f.peer->InjectOverrun();
  f.peer->Send("e");
  f.Windows();
  EXPECT_EQ(f.Call(kStatus).Ah() & kOverrun, kOverrun);
  EXPECT_EQ(f.Call(kStatus).Ah() & kOverrun, 0);  // reported once
  EXPECT_EQ(f.Read(4), "abcd");
  EXPECT_EQ(f.Call(kPeek).ax, kNothingWaiting);
}

TEST(FossilStatus, ModemBitsFollowTheLineAndBitThreeIsAlwaysSet) {
  struct Case {
    bool carrier, cts, dsr;
    std::uint8_t modem;
  } const cases[] = {
      {true, true, true, kAlwaysSet | kCarrier | kClearToSend | kDataSetReady},
      {false, true, true, kAlwaysSet | kClearToSend | kDataSetReady},
      {true, false, false, kAlwaysSet | kCarrier},
      {false, false, false, kAlwaysSet},
  };
  for (const auto& c : cases) {
    Initialised f;
    f.peer->SetCarrier(c.carrier);
    f.peer->SetCts(c.cts);
    f.peer->SetDsr(c.dsr);
    EXPECT_EQ(f.Call(kStatus).Al(), c.modem);
  }
}

TEST(FossilFlow, ObeyedXoffHoldsOutputUntilXon) {
  Initialised f;
  f.Call(kFlowControl, kObeyXonXoff);
  f.peer->SendByte(kXoff);
  f.Windows();
  f.Put("held");
  f.Windows();
  EXPECT_EQ(f.peer->Received(), "");
  f.peer->SendByte(kXon);
  f.Windows();
  EXPECT_EQ(f.peer->Received(), "held");
  // Obeyed, they are not data.
  EXPECT_EQ(f.Call(kPeek).ax, kNothingWaiting);
}

TEST(FossilFlow, UnobeyedXoffIsData) {
  Initialised f;
  f.peer->SendByte(kXoff);
  f.Put("go");
  EXPECT_EQ(f.peer->Received(), "go");
  EXPECT_EQ(f.Read(1), std::string(1, char(kXoff)));
}

// Receive pacing: RTS drops, or XOFF goes out, at three quarters full; RTS
// rises, or XON goes out, once the buffer is below half.
TEST(FossilFlow, ReceivePacingByRtsAndByXoff) {
  {
    Initialised f(Sizes(8, 16));
    f.Call(kFlowControl, kCtsRts);
    f.peer->Send("12345");
    f.Windows();
    EXPECT_TRUE(f.peer->Rts());
    f.peer->Send("6");
    f.Windows();
    EXPECT_FALSE(f.peer->Rts());
    f.Read(2);
    EXPECT_FALSE(f.peer->Rts());
    f.Read(1);
    EXPECT_TRUE(f.peer->Rts());
    EXPECT_TRUE(f.peer->Dtr());
  }
  {
    Initialised f(Sizes(8, 16));
    f.Call(kFlowControl, kSendXonXoff);
    f.peer->Send("123456");
    f.Windows();
    EXPECT_EQ(f.peer->TakeReceived(), std::string(1, char(kXoff)));
    f.Read(3);
    EXPECT_EQ(f.peer->TakeReceived(), std::string(1, char(kXon)));
    EXPECT_TRUE(f.peer->Rts());
  }
}

TEST(FossilFlow, PacingSwitchedOffReleasesTheCaller) {
  Initialised f(Sizes(8, 16));
  f.Call(kFlowControl, kCtsRts | kSendXonXoff);
  f.peer->Send("123456");
  f.Windows();
  EXPECT_FALSE(f.peer->Rts());
  EXPECT_EQ(f.peer->TakeReceived(), std::string(1, char(kXoff)));
  f.Call(kFlowControl, 0);
  EXPECT_TRUE(f.peer->Rts());
  EXPECT_EQ(f.peer->TakeReceived(), std::string(1, char(kXon)));
}

TEST(FossilPurge, OutputAndInputAreDroppedApart) {
  Initialised f;
  f.Call(kFlowControl, kCtsRts);
  f.peer->SetCts(false);
  f.Put("unsent");
  f.peer->Send("typed");
  f.Windows();
  f.Call(kPurgeOutput);
  EXPECT_EQ(f.Call(kPeek).ax, 't');
  f.Call(kPurgeInput);
  EXPECT_EQ(f.Call(kPeek).ax, kNothingWaiting);
  f.peer->SetCts(true);
  f.Put("!");
  EXPECT_EQ(f.peer->Received(), "!");
}

TEST(FossilDtr, SetByFunctionSixAndKeptByDeinitialise) {
  Initialised f;
  f.Call(kSetDtr, 0);
  EXPECT_FALSE(f.peer->Dtr());
  f.Call(kSetDtr, 1);
  EXPECT_TRUE(f.peer->Dtr());
  f.Call(kDeinitialize);
  EXPECT_TRUE(f.peer->Dtr());
  EXPECT_FALSE(ResidentFossil::Of(f.pc.machine())->Initialized(0));
}

// The information block: real sizes and free counts, the line's settings
// byte, the screen and the driver's name; no more bytes than asked for.
TEST(FossilInfo, BlockHasSizesFreeCountsSpeedAndName) {
  Initialised f(Sizes(1024, 512));
  f.Call(kSetLine, 0xA3);
  f.Call(kFlowControl, kCtsRts);
  f.peer->SetCts(false);
  f.Put("xy");
  f.peer->Send("abc");
  Machine& m = f.pc.machine();
  const std::uint32_t at = Machine::Linear(0x3000, 0x0010);
  const auto info = [&](std::uint16_t size) {
    for (std::uint32_t i = 0; i < 24; ++i) m.WriteB(at + i, 0xEE);
    Registers r;
    r.SetAh(kDriverInfo);
    r.es = 0x3000;
    r.di = 0x0010;
    r.cx = size;
    Intr(kInterrupt, r);
    return r.ax;
  };
  EXPECT_EQ(info(21), info::kLength);
  const auto word = [&](std::uint16_t off) { return m.ReadW(at + off); };
  EXPECT_EQ(word(info::kStructSize), info::kLength);
  EXPECT_EQ(m.ReadB(at + info::kSpecRevision), kRevision);
  EXPECT_EQ(word(info::kReceiveSize), 1024);
  EXPECT_EQ(word(info::kReceiveFree), 1021);
  EXPECT_EQ(word(info::kTransmitSize), 512);
  EXPECT_EQ(word(info::kTransmitFree), 510);
  EXPECT_EQ(m.ReadB(at + info::kScreenWidth), 80);
  EXPECT_EQ(m.ReadB(at + info::kScreenHeight), 25);
  EXPECT_EQ(m.ReadB(at + info::kSpeed), 0xA3);
  EXPECT_EQ(m.ReadB(at + info::kLength), 0xEE);
  std::string name;
  const std::uint32_t ident = m.ReadD(at + info::kIdent);
  for (std::uint32_t p = Machine::Linear(static_cast<std::uint16_t>(ident >> 16),
                                         static_cast<std::uint16_t>(ident));
       m.ReadB(p) != 0 && name.size() < 80; ++p)
    name += static_cast<char>(m.ReadB(p));
  EXPECT_EQ(name, "Virtual PC FOSSIL");
  EXPECT_EQ(info(10), 10);
  EXPECT_EQ(m.ReadB(at + 10), 0xEE);
}

// While the FOSSIL holds its port's line the chip on it hears nothing and
// drives nothing; before and after, the chip has the line.
TEST(FossilLine, TheChipHasTheLineOnlyWhileTheFossilDoesNot) {
  FossilPc f;
  const auto chipByte = [&]() -> int {
    f.Windows();
    if ((PortIn(kCom1 + 5) & 0x01) == 0) return -1;
    return PortIn(kCom1);
  };
  f.peer->Send("Q");
  EXPECT_EQ(chipByte(), 'Q');
  f.Call(kInitialize);
  f.peer->Send("R");
  EXPECT_EQ(chipByte(), -1);
  PortOut(kCom1 + 4, 0x03);  // the chip's DTR and RTS up, then down
  PortOut(kCom1 + 4, 0x00);
  EXPECT_TRUE(f.peer->Dtr());
  EXPECT_EQ(f.Call(kPeek).ax, 'R');
  f.Call(kDeinitialize);
  f.peer->Send("S");
  EXPECT_EQ(chipByte(), 'S');
}

}  // namespace
