// The caller's port as DoorInit opens it: the driver the caller's record
// names, the board's own address and line, the chip's FIFO, the failures
// with their messages and exit codes, and the line prepared for the call.
#include <gtest/gtest.h>

#include "comm/port_services.h"
#include "comm/timers.h"
#include "comm/uart_detect.h"
#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/ports.h"
#include "tests/remote_board.h"

namespace {

namespace cf = caller_field;
namespace bf = config_field;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kOtherBase = 0x2E0;

// ---- the board's address and line ----

struct AddressCase {
  const char* name;
  std::uint16_t portBase;  // as the board's configuration gives them
  std::uint8_t portIrq;
  std::uint16_t lineBase;  // where the caller's line really is
  std::uint8_t lineIrq;
  std::uint8_t vector;  // the vector the driver must take
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class BoardAddress : public ::testing::TestWithParam<AddressCase> {};

// A second chip answers at the other address on another line, so a door
// on the wrong chip or the wrong interrupt line shows.
TEST_P(BoardAddress, TheCallerIsReachedOnTheChipTheBoardNames) {
  const AddressCase& c = GetParam();
  RemoteBoard board;
  SetRecordNumber(board.config, bf::PortBase, c.portBase);
  SetRecordNumber(board.config, bf::PortIrq, c.portIrq);
  auto decoy = std::make_shared<CallerLine>();
  const bool standard = c.lineBase == kCom1;
  board.uarts = {UartOn(board.line, c.lineBase, c.lineIrq),
                 standard ? UartOn(decoy, kOtherBase, 5) : UartOn(decoy, kCom1, 4)};
  VirtualPc pc(board.Options());
  std::uint8_t key = 0;
  std::uint16_t base = 0;
  std::uint8_t irq = 0, vector = 0;
  const int status = board.Run(pc, [&] {
    base = PortHandle->BaseAddress;
    irq = PortHandle->Irq;
    vector = PortHandle->Vector;
    DoorWrite("hi");
    board.line->Send("k");
    key = DoorGetKey();
  });
  EXPECT_EQ(status, 0) << pc.out();
  EXPECT_EQ(base, c.lineBase);
  EXPECT_EQ(irq, c.lineIrq);
  EXPECT_EQ(vector, c.vector);
  EXPECT_EQ(board.line->Received(), "hi");
  EXPECT_EQ(decoy->Received(), "");
  EXPECT_EQ(key, 'k');  // through the interrupt of the right line
}

INSTANTIATE_TEST_SUITE_P(
    PortOpen, BoardAddress,
    ::testing::Values(AddressCase{"boardAddress", kOtherBase, 5, kOtherBase, 5, 0x0D},
                      AddressCase{"secondController", kOtherBase, 11, kOtherBase, 11, 0x73},
                      AddressCase{"baseWithoutIrq", kOtherBase, 0, kCom1, 4, 0x0C},
                      AddressCase{"irqWithoutBase", 0, 5, kCom1, 4, 0x0C},
                      // Settings that cannot be right count as not given.
                      AddressCase{"irqOne", kOtherBase, 1, kCom1, 4, 0x0C},
                      AddressCase{"irqSixteen", kOtherBase, 16, kCom1, 4, 0x0C},
                      AddressCase{"irqFarOutside", kOtherBase, 200, kCom1, 4, 0x0C},
                      AddressCase{"baseOnTheInterruptController", 0x0020, 5, kCom1, 4, 0x0C},
                      AddressCase{"baseOffAnEightPortBoundary", kOtherBase + 4, 5, kCom1, 4, 0x0C},
                      AddressCase{"baseRunningOffTheBus", 0xFFFC, 5, kCom1, 4, 0x0C}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the FOSSIL driver ----

TEST(PortOpen, FossilAskedForWithNoneResidentFailsWith2950AndLeavesTheUartAlone) {
  RemoteBoard board;
  SetRecordNumber(board.caller, cf::CommDriver, kCommDriverFossil);
  // Ignored for the FOSSIL.
  SetRecordNumber(board.config, bf::PortBase, kOtherBase);
  SetRecordNumber(board.config, bf::PortIrq, 5);
  VirtualPc pc(board.Options());
  bool ran = false;
  std::uint16_t com1Base = 0;
  const int status = board.Run(pc, [&] { ran = true; });
  com1Base = ComBaseTable[0];
  EXPECT_EQ(status, 2950 % 256);
  EXPECT_FALSE(ran);
  EXPECT_EQ(pc.out(), "\r\nFailed to open port...\a\r\nError code: 134\r\n");
  EXPECT_FALSE(UartInUse);
  EXPECT_EQ(PortHandle, nullptr);
  EXPECT_EQ(com1Base, kCom1);
  EXPECT_FALSE(UartAt(pc.machine(), kCom1)->FifosOn());
  // Only the BBS's own raising of DTR: the door never touched the line.
  EXPECT_EQ(board.line->DtrChanges().size(), 1u);
  EXPECT_FALSE(board.line->HungUp());
}

// ---- failures ----

struct FailureCase {
  const char* name;
  std::function<void(RemoteBoard&)> setup;
  int status;
  std::string out;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, EndsTheDoorWithItsMessageAndCode) {
  const FailureCase& c = GetParam();
  RemoteBoard board;
  c.setup(board);
  VirtualPc pc(board.Options());
  bool ran = false;
  const int status = board.Run(pc, [&] { ran = true; });
  EXPECT_EQ(status, c.status);
  EXPECT_FALSE(ran);
  EXPECT_EQ(pc.out(), c.out);
  // The records go back all the same, and no port is left open.
  EXPECT_EQ(RecordNumber(board.CallerOnDisk(), cf::MinutesLeft), 30);
  EXPECT_TRUE(NoPortOpen());
}

const std::string kNoUart = "\r\nFailed to open port...\a\r\nError code: 202\r\n";

INSTANTIATE_TEST_SUITE_P(
    PortOpen, Failure,
    ::testing::Values(FailureCase{"noUartAtCom1", [](RemoteBoard& b) { b.uarts.clear(); }, 202,
                                  kNoUart},
                      FailureCase{"comPortZero",
                                  [](RemoteBoard& b) { SetRecordNumber(b.caller, cf::ComPort, 0); },
                                  202, kNoUart},
                      FailureCase{"comPortNine",
                                  [](RemoteBoard& b) { SetRecordNumber(b.caller, cf::ComPort, 9); },
                                  202, kNoUart},
                      FailureCase{"noCarrier", [](RemoteBoard& b) { b.line->SetCarrier(false); },
                                  99, "\r\nNo carrier...\a\r\nError code: 99\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortOpen, WithoutCarrierCheckTheDoorRunsAndSendsAllTheSame) {
  RemoteBoard board;
  board.params = {"-C"};
  board.line->SetCarrier(false);
  VirtualPc pc(board.Options());
  const int status = board.Run(pc, [] { DoorWrite("anyone?"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pc.out(), "");
  EXPECT_EQ(board.line->Received(), "anyone?");
}

TEST(PortOpen, LocalSwitchNeverTouchesThePort) {
  RemoteBoard board;
  board.params = {"-L"};
  board.lineLeftUp = false;
  VirtualPc pc(board.Options());
  const int status = board.Run(pc, [] { DoorWrite("local"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(PortHandle, nullptr);
  EXPECT_EQ(board.line->Received(), "");
  EXPECT_TRUE(board.line->DtrChanges().empty());
}

// ---- the line prepared ----

TEST(PortOpen, LineIsRaisedPacedAndLeftUpForTheBbs) {
  RemoteBoard board;
  board.lineLeftUp = false;
  VirtualPc pc(board.Options());
  bool dtr = false, rts = false, dropOnClose = true, modemOnPort = false;
  std::string heldByCts = "?";
  bool rtsAfterFlood = true;
  const int status = board.Run(pc, [&] {
    dtr = board.line->Dtr();
    rts = board.line->Rts();
    dropOnClose = PortOptionsSet(PortHandle, PortOptions::DropOnClose);
    modemOnPort = DoorModem != nullptr && DoorModem->Port == PortHandle;
    // Sent only while CTS is up.
    board.line->SetCts(false);
    DoorWrite("held");
    for (int i = 0; i < 20; ++i) ReleaseTimeSlice();
    heldByCts = board.line->Received();
    board.line->SetCts(true);
    for (int i = 0; i < 5; ++i) ReleaseTimeSlice();
    // The caller paced with RTS once 4000 bytes wait unread.
    board.line->Send(std::string(4100, 'x'));
    for (int i = 0; i < 200; ++i) ReleaseTimeSlice();
    rtsAfterFlood = board.line->Rts();
    DoorFlushInput();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(UartInUse);
  EXPECT_TRUE(dtr);
  EXPECT_TRUE(rts);
  EXPECT_FALSE(dropOnClose);
  EXPECT_TRUE(modemOnPort);
  EXPECT_EQ(heldByCts, "");
  EXPECT_EQ(board.line->Received(), "held");
  EXPECT_FALSE(rtsAfterFlood);
}

// ---- the chip's FIFO ----

struct FifoCase {
  const char* name;
  UartVariant variant;
  bool fifoOnBefore;
  bool fifoOnAfter;
  std::uint8_t comPort = 1;
  std::uint16_t base = kCom1;
  std::uint8_t irq = 4;
  std::uint8_t modelByte = 0xFC;
};
void PrintTo(const FifoCase& c, std::ostream* os) { *os << c.name; }

class Fifo : public ::testing::TestWithParam<FifoCase> {};

TEST_P(Fifo, OnBeforeThePortOpensWhateverTheChip) {
  const FifoCase& c = GetParam();
  RemoteBoard board;
  SetRecordNumber(board.caller, cf::ComPort, c.comPort);
  board.modelByte = c.modelByte;
  board.uarts = {UartOn(board.line, c.base, c.irq, c.variant)};
  if (c.fifoOnBefore)
    board.beforeInit = [&c] { PortOut(c.base + uart::kFifoControl, uart::kFifoProbe); };
  VirtualPc pc(board.Options());
  bool fifoOn = !c.fifoOnAfter;
  const int status = board.Run(pc, [&] {
    fifoOn = UartAt(pc.machine(), c.base)->FifosOn();
    DoorWrite("through");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fifoOn, c.fifoOnAfter);
  EXPECT_EQ(board.line->Received(), "through");
}

INSTANTIATE_TEST_SUITE_P(
    PortOpen, Fifo,
    ::testing::Values(FifoCase{"off16550A", UartVariant::Uart16550A, false, true},
                      FifoCase{"alreadyOn16550A", UartVariant::Uart16550A, true, true},
                      FifoCase{"uart16450", UartVariant::Uart16450, false, false},
                      // COM3 of a PS/2 is at its alternative address: that chip is set.
                      FifoCase{"com3OfAPs2", UartVariant::Uart16550A, false, true, 3, 0x3220, 3,
                               0xF8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
