// The kit's FOSSIL driver through the port table, against the machine's
// resident FOSSIL on a test peer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/fossil_driver.h"
#include "comm/port_services.h"
#include "comm/port_table.h"
#include "comm/timers.h"
#include "comm/uart_driver.h"
#include "platform/pc/machine.h"
#include "tests/fossil_rig.h"

namespace {

// Port 0 opened by the FOSSIL driver as the kit opens it.
class FossilPort {
 public:
  explicit FossilPort(FossilRig rig = {}) : fossil(rig) {
    PortLayerStartup();
    DriverInstallFossil();
    PortTable.PortOpen(h, 0, 5000, 5000);
  }
  ~FossilPort() { PortCloseAll(); }

  TestPeer& peer() { return *fossil.peer; }
  // CTS/RTS flow on and CTS low: what is sent stays in the FOSSIL.
  void HoldOutput() {
    PortTable.PortSetHardwareFlow(h, true, 4000, 500, 0x000A);
    peer().SetCts(false);
  }
  void Put(const std::string& s) {
    for (char c : s) PortTable.PortPutChar(h, static_cast<std::uint8_t>(c));
  }
  // The line settings byte the FOSSIL keeps, from its information block.
  std::uint8_t SpeedByte() {
    FossilInfoBlock block;
    FossilInfo(h, block);
    return block.bytes[fossil::info::kSpeed];
  }
  struct Counts {
    std::uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  };
  Counts BufferCounts() {
    Counts c;
    PortTable.PortBufferCounts(h, c.inFree, c.outFree, c.inUsed, c.outUsed);
    return c;
  }

  FossilPc fossil;
  PortRef h = nullptr;
};

FossilRig Transmit(std::uint16_t size) {
  FossilRig r;
  r.transmitSize = size;
  return r;
}
FossilRig Receive(std::uint16_t size) {
  FossilRig r;
  r.receiveSize = size;
  return r;
}
FossilRig NotLoaded() {
  FossilRig r;
  r.loaded = false;
  return r;
}

// ---- the edge cases, each ending with the PortError it leaves ----

struct Edge {
  const char* name;
  FossilRig rig;
  std::function<void(FossilPort&)> act;
  std::uint16_t error;
};
void PrintTo(const Edge& e, std::ostream* os) { *os << e.name; }

class FossilEdge : public ::testing::TestWithParam<Edge> {};

TEST_P(FossilEdge, LeavesItsCode) {
  const Edge& e = GetParam();
  FossilPort p(e.rig);
  e.act(p);
  EXPECT_EQ(PortError, e.error);
}

INSTANTIATE_TEST_SUITE_P(
    Part, FossilEdge,
    ::testing::Values(Edge{"noFossilLeavesTheHandle", NotLoaded(),
                           [](FossilPort&) {
                             PortRecord mine;
                             PortRef handle = &mine;
                             PortTable.PortOpen(handle, 0, 5000, 5000);
                             EXPECT_EQ(handle, &mine);
                           },
                           2950},
                      Edge{"speed57600HasNoCode",
                           {},
                           [](FossilPort& p) {
                             PortTable.PortSetLine(p.h, 57600, 0, 8, 1);
                             EXPECT_EQ(p.peer().Divisor(), 0);
                             EXPECT_EQ(p.h->Speed, 38400);
                           },
                           8903},
                      Edge{"38400EvenEightOneSends3B",
                           {},
                           [](FossilPort& p) {
                             PortTable.PortSetLine(p.h, 38400, 2, 8, 1);
                             const std::uint16_t error = PortError;
                             EXPECT_EQ(p.SpeedByte(), 0x3B);
                             EXPECT_EQ(p.peer().Divisor(), 3);
                             EXPECT_EQ(p.peer().LineControl(), 0x1B);
                             EXPECT_EQ(p.h->Parity, 2);
                             PortError = error;
                           },
                           0},
                      Edge{"markParity",
                           {},
                           [](FossilPort& p) {
                             PortTable.PortSetLine(p.h, 2400, 3, 8, 1);
                             const std::uint16_t error = PortError;
                             EXPECT_EQ(p.SpeedByte(), 0x23);  // as the FOSSIL started
                             EXPECT_EQ(p.h->Parity, 0);
                             PortError = error;
                           },
                           8907},
                      Edge{"peekAtTwo",
                           {},
                           [](FossilPort& p) {
                             p.peer().Send("AB");
                             std::uint8_t c = 0;
                             PortTable.PortPeekChar(p.h, c, 2);
                             EXPECT_EQ(c, 255);
                             EXPECT_EQ(p.fossil.Call(fossil::kPeek).ax, 'A');  // nothing taken
                           },
                           18904},
                      // Function 01h answers with the status, 0Bh with 1: the record
                      // copies what came back.
                      Edge{"defaultOptionsSendWithWait",
                           {},
                           [](FossilPort& p) {
                             PortTable.PortPutChar(p.h, 'a');
                             EXPECT_EQ(p.h->ModemStatus, fossil::kAlwaysSet | fossil::kCarrier |
                                                             fossil::kClearToSend |
                                                             fossil::kDataSetReady);
                             EXPECT_EQ(p.peer().Received(), "a");
                           },
                           0},
                      Edge{"withoutOption2000SendWithoutWait",
                           {},
                           [](FossilPort& p) {
                             PortClearOptions(p.h, PortOptions::FossilTransmitWait);
                             PortTable.PortPutChar(p.h, 'a');
                             EXPECT_EQ(p.h->ModemStatus, 1);
                             EXPECT_EQ(p.h->LineStatus, 0);
                             EXPECT_EQ(p.peer().Received(), "a");
                           },
                           0},
                      Edge{"refusedByteIsLost", Transmit(2),
                           [](FossilPort& p) {
                             PortClearOptions(p.h, PortOptions::FossilTransmitWait);
                             p.HoldOutput();
                             p.Put("abc");
                             const std::uint16_t error = PortError;
                             p.peer().SetCts(true);
                             p.fossil.Windows();
                             EXPECT_EQ(p.peer().Received(), "ab");
                             PortError = error;
                           },
                           12921},
                      Edge{"free1000Of1024IsAllFree", Transmit(1024),
                           [](FossilPort& p) {
                             p.HoldOutput();
                             p.Put(std::string(24, '.'));
                             const FossilPort::Counts c = p.BufferCounts();
                             EXPECT_EQ(c.outFree, 65535);
                             EXPECT_EQ(c.outUsed, 24);
                           },
                           0},
                      Edge{"free900Of1024IsNone", Transmit(1024),
                           [](FossilPort& p) {
                             p.HoldOutput();
                             p.Put(std::string(124, '.'));
                             const FossilPort::Counts c = p.BufferCounts();
                             EXPECT_EQ(c.outFree, 0);
                             EXPECT_EQ(c.outUsed, 124);
                           },
                           0},
                      Edge{"hardwareFlow0008Alone",
                           {},
                           [](FossilPort& p) {
                             PortTable.PortSetHardwareFlow(p.h, true, 4000, 500, 0x0008);
                             const std::uint16_t error = PortError;
                             EXPECT_EQ(PortTable.PortHardwareFlowState(p.h), 0);
                             p.peer().SetCts(false);
                             p.Put("x");
                             EXPECT_EQ(p.peer().Received(), "x");  // CTS gates nothing
                             PortError = error;
                           },
                           8904},
                      Edge{"drainOutputReturnsAtOnce",
                           {},
                           [](FossilPort& p) {
                             p.HoldOutput();
                             p.Put("pending");
                             const std::uint64_t before = p.fossil.pc.clock().MonotonicMicros();
                             PortDrainOutput(p.h, 182);
                             EXPECT_EQ(p.fossil.pc.clock().MonotonicMicros(), before);
                             EXPECT_EQ(p.peer().Received(), "");
                           },
                           0}),
    [](const ::testing::TestParamInfo<Edge>& i) { return std::string(i.param.name); });

// ---- opening and closing ----

TEST(FossilDriverOpen, RecordHasNoRingsAndTheFossilsLine) {
  FossilPort p;
  ASSERT_NE(p.h, nullptr);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(p.h->RegistrySlot, PortRegistryRecord::kFirstFossilSlot);
  EXPECT_EQ(PortRegistry[PortRegistryRecord::kFirstFossilSlot], p.h);
  EXPECT_EQ(p.h->Options, PortOptions::FossilDefault);
  EXPECT_FALSE(p.h->CanPeek);
  EXPECT_FALSE(p.h->BufferedTransmit);
  EXPECT_TRUE(p.h->TransmitIdle);
  EXPECT_EQ(p.h->InSize, 65535);
  EXPECT_EQ(p.h->OutSize, 65535);
  EXPECT_EQ(p.h->InStart, nullptr);
  EXPECT_EQ(p.h->XonChar, 17);
  EXPECT_EQ(p.h->XoffChar, 19);
  EXPECT_TRUE(ResidentFossil::Of(p.fossil.pc.machine())->Initialized(0));
  // The line as the FOSSIL has it, from its information block.
  std::int32_t speed = 0;
  std::uint8_t parity = 9, dataBits = 0, stopBits = 0;
  PortTable.PortGetLine(p.h, speed, parity, dataBits, stopBits, false);
  EXPECT_EQ(speed, 38400);
  EXPECT_EQ(parity, 0);
  EXPECT_EQ(dataBits, 8);
  EXPECT_EQ(stopBits, 1);
  p.fossil.Call(fossil::kSetLine, 0xA3);
  PortTable.PortGetLine(p.h, speed, parity, dataBits, stopBits, false);
  EXPECT_EQ(speed, 38400);
  PortTable.PortGetLine(p.h, speed, parity, dataBits, stopBits, true);
  EXPECT_EQ(speed, 2400);
}

TEST(FossilDriverOpen, TwentyNinthPortFindsNoSlot) {
  FossilPort p;
  std::vector<PortRef> more(27, nullptr);
  for (PortRef& h : more) {
    PortTable.PortOpen(h, 0, 5000, 5000);
    ASSERT_EQ(PortError, 0);
  }
  EXPECT_EQ(more.back()->RegistrySlot, PortRegistryRecord::kSlots);
  PortRef last = nullptr;
  PortTable.PortOpen(last, 0, 5000, 5000);
  EXPECT_EQ(PortError, 2900);
  EXPECT_EQ(last, nullptr);
}

TEST(FossilDriverOpen, FullOpenSetsTheLineOrClosesAgain) {
  struct Case {
    const char* name;
    std::int32_t speed;
    std::uint8_t parity, dataBits, stopBits;
    std::uint16_t error;
    std::uint8_t settings;  // what the FOSSIL keeps afterwards
  } const cases[] = {
      {"9600Odd7Two", 9600, 1, 7, 2, 0, 0xEE},
      {"speedKept", 0, 0, 8, 1, 0, 0x23},
      {"57600", 57600, 0, 8, 1, 8903, 0x23},
      {"space", 9600, 4, 8, 1, 8907, 0x23},
  };
  for (const Case& c : cases) {
    FossilPc f;
    PortLayerStartup();
    DriverInstallFossil();
    PortRef h = nullptr;
    PortTable.PortOpenFull(h, 0, c.speed, c.parity, c.dataBits, c.stopBits, 5000, 5000, 0x0137);
    EXPECT_EQ(PortError, c.error) << c.name;
    EXPECT_EQ(h == nullptr, c.error != 0) << c.name;
    EXPECT_EQ(PortRegistry[PortRegistryRecord::kFirstFossilSlot], h) << c.name;
    if (h != nullptr) {
      EXPECT_EQ(h->Options, 0x0137) << c.name;
    }
    Registers r;
    r.SetAh(fossil::kDriverInfo);
    r.es = 0x3000;
    r.cx = fossil::info::kLength;
    Intr(fossil::kInterrupt, r);
    EXPECT_EQ(f.pc.machine().ReadB(Machine::Linear(0x3000, fossil::info::kSpeed)), c.settings)
        << c.name;
    PortCloseAll();
  }
}

// Function 05h is not issued at close: the FOSSIL stays initialised, with
// DTR up, for the BBS.
TEST(FossilDriverClose, ReleasesTheRecordAndLeavesTheFossilInitialised) {
  FossilPort p;
  PortTable.PortClose(p.h);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(p.h, nullptr);
  EXPECT_EQ(PortRegistry[PortRegistryRecord::kFirstFossilSlot], nullptr);
  EXPECT_TRUE(ResidentFossil::Of(p.fossil.pc.machine())->Initialized(0));
  EXPECT_TRUE(p.peer().Dtr());
  PortError = 77;
  PortTable.PortClose(p.h);
  EXPECT_EQ(PortError, 0);
}

TEST(FossilDriverClose, ExitProcedureClosesEveryFossilPort) {
  FossilPort p;
  PortRef second = nullptr;
  PortTable.PortOpen(second, 0, 5000, 5000);
  ASSERT_NE(second, nullptr);
  PortCloseAll();
  for (std::uint8_t k = 1; k <= PortRegistryRecord::kSlots; ++k)
    EXPECT_EQ(PortRegistry[k], nullptr);
}

// ---- the table ----

TEST(FossilDriverTable, SlotElevenKeepsItsEntry) {
  FossilPc f;
  PortLayerStartup();
  DriverInstallUart();
  const auto uartStart = PortTable.PortStartTransmit;
  DriverInstallFossil();
  EXPECT_EQ(PortTable.PortStartTransmit, uartStart);
}

// The FOSSIL driver installs first at start-up, so the UART driver's
// entries are the ones in force when the kit starts.
TEST(FossilDriverTable, UartDriverWinsAtStartUp) {
  FossilPc f;
  PortTableRecord atStart{};
  f.pc.Run([&] { atStart = PortTable; });
  PortLayerStartup();
  DriverInstallUart();
  EXPECT_EQ(std::memcmp(&atStart, &PortTable, sizeof PortTable), 0);
  DriverInstallFossil();
  EXPECT_NE(std::memcmp(&atStart, &PortTable, sizeof PortTable), 0);
}

// ---- errors ----

std::vector<std::uint16_t> g_seen;
void Record(void*, std::uint16_t& code) { g_seen.push_back(code); }

TEST(FossilDriverErrors, WhatAFossilCannotDoRaises18911) {
  const std::function<void(PortRef)> ops[] = {
      [](PortRef h) { PortTable.PortSendBreak(h); },
      [](PortRef h) { PortTable.PortSetFlowChars(h, 1, 2, true); },
      [](PortRef h) {
        bool dtr = false, rts = false;
        PortTable.PortGetModemControl(h, dtr, rts);
        EXPECT_TRUE(dtr);
        EXPECT_TRUE(rts);
      },
  };
  FossilPort p;
  p.h->ErrorHandler = Record;
  for (const auto& op : ops) {
    g_seen.clear();
    PortError = 0;
    op(p.h);
    EXPECT_EQ(PortError, 18911);
    EXPECT_EQ(g_seen, std::vector<std::uint16_t>{18911});
  }
  g_seen.clear();
  PortTable.PortSetAddress(0, 0x2F8, 3, 0x0B);
  EXPECT_EQ(PortError, 18911);
  EXPECT_TRUE(g_seen.empty());
}

TEST(FossilDriverErrors, NothingReceivedRaises12922AndLeavesTheCharacter) {
  FossilPort p;
  p.h->ErrorHandler = Record;
  g_seen.clear();
  std::uint8_t c = 'z';
  PortTable.PortGetChar(p.h, c);
  EXPECT_EQ(PortError, 12922);
  EXPECT_EQ(c, 'z');
  PortTable.PortPeekChar(p.h, c, 1);
  EXPECT_EQ(PortError, 12922);
  EXPECT_EQ(c, 'z');
  PortTable.PortSetLine(p.h, 110, 0, 8, 1);
  EXPECT_EQ(g_seen, (std::vector<std::uint16_t>{12922, 12922, 8903}));
}

// ---- input and output ----

TEST(FossilDriverIo, BytesBothWaysAndTheStatus) {
  FossilPort p(Transmit(2));
  p.peer().Send("hi");
  EXPECT_TRUE(PortTable.PortCharReady(p.h));
  std::uint8_t c = 0;
  PortTable.PortPeekChar(p.h, c, 1);
  EXPECT_EQ(c, 'h');
  PortTable.PortGetChar(p.h, c);
  EXPECT_EQ(c, 'h');
  PortTable.PortGetChar(p.h, c);
  EXPECT_EQ(c, 'i');
  EXPECT_EQ(PortError, 0);
  EXPECT_FALSE(PortTable.PortCharReady(p.h));
  p.Put("ok");
  EXPECT_EQ(p.peer().Received(), "ok");
  EXPECT_TRUE(PortOutputDrained(p.h));
  p.HoldOutput();
  p.Put("..");
  EXPECT_FALSE(PortTable.PortTransmitReady(p.h));
  EXPECT_FALSE(PortOutputDrained(p.h));
  EXPECT_TRUE(PortCarrier(p.h));
  p.peer().SetCarrier(false);
  EXPECT_FALSE(PortCarrier(p.h));
}

TEST(FossilDriverIo, FlushDropsEachWayApart) {
  FossilPort p;
  p.HoldOutput();
  p.Put("xyz");
  p.peer().Send("abc");
  PortFlushIn(p.h);
  EXPECT_FALSE(PortTable.PortCharReady(p.h));
  p.peer().SetCts(true);
  p.fossil.Windows();
  EXPECT_EQ(p.peer().TakeReceived(), "xyz");
  p.peer().SetCts(false);
  p.Put("gone");
  PortFlushOut(p.h);
  p.peer().SetCts(true);
  p.fossil.Windows();
  EXPECT_EQ(p.peer().Received(), "");
}

TEST(FossilDriverIo, DtrGoesToTheFossilRtsIsOnlyRecorded) {
  FossilPort p;
  PortTable.PortSetModemControl(p.h, false, true);
  EXPECT_FALSE(p.peer().Dtr());
  EXPECT_EQ(p.h->ModemControl, 0x02);
  PortTable.PortSetModemControl(p.h, true, false);
  EXPECT_TRUE(p.peer().Dtr());
  EXPECT_TRUE(p.peer().Rts());
  EXPECT_EQ(p.h->ModemControl, 0x01);
}

// ---- flow control ----

TEST(FossilDriverFlow, HardwareAndSoftwareFlowCombine) {
  FossilPort p;
  p.HoldOutput();
  EXPECT_EQ(PortTable.PortHardwareFlowState(p.h), 1);
  PortTable.PortSetSoftwareFlow(p.h, true, 0, 0, 0x0002);  // obey the caller
  EXPECT_EQ(PortTable.PortSoftwareFlowState(p.h), 1);
  p.Put("a");
  EXPECT_EQ(p.peer().Received(), "");  // CTS still gates
  p.peer().SendByte(19);
  p.peer().SetCts(true);
  p.fossil.Windows();
  EXPECT_EQ(p.peer().Received(), "");  // and so does the caller's XOFF
  p.peer().SendByte(17);
  p.fossil.Windows();
  EXPECT_EQ(p.peer().TakeReceived(), "a");
  PortTable.PortSetSoftwareFlow(p.h, false, 0, 0, 0);
  EXPECT_EQ(PortTable.PortSoftwareFlowState(p.h), 0);
  p.peer().SetCts(false);
  p.Put("b");
  EXPECT_EQ(p.peer().Received(), "");  // CTS/RTS stayed on
  PortTable.PortSetHardwareFlow(p.h, false, 0, 0, 0);
  EXPECT_EQ(PortTable.PortHardwareFlowState(p.h), 0);
  p.fossil.Windows();
  EXPECT_EQ(p.peer().Received(), "b");
}

TEST(FossilDriverFlow, SoftwarePacingSendsXoffAsTheFossilFills) {
  FossilPort p(Receive(8));
  PortTable.PortSetSoftwareFlow(p.h, true, 0, 0, 0x0001);
  p.peer().Send("123456");
  EXPECT_TRUE(PortTable.PortCharReady(p.h));
  EXPECT_EQ(p.peer().Received(), std::string(1, char(19)));
}

// ---- buffer counts ----

TEST(FossilDriverBuffers, CountsByTheOptions) {
  struct Case {
    std::uint16_t options;
    std::size_t pending;
    std::uint16_t outFree, outUsed;
  } const cases[] = {
      {0x0000, 1, 65535, 1},   {0x8000, 1, 65535, 0}, {0x4000, 1, 1023, 1},
      {0xC000, 1, 1024, 0},    {0xC000, 2, 1022, 2},  {0x4000, 0, 1024, 0},
      {0x0000, 92, 65535, 92}, {0x0000, 93, 0, 93},   {0x0000, 1024, 0, 1024},
  };
  for (const Case& c : cases) {
    FossilRig rig;
    rig.receiveSize = 64;
    rig.transmitSize = 1024;
    FossilPort p(rig);
    p.HoldOutput();
    p.Put(std::string(c.pending, '.'));
    p.peer().Send("12345");
    p.h->Options = static_cast<std::uint16_t>((p.h->Options & 0x0FFF) | c.options);
    const FossilPort::Counts n = p.BufferCounts();
    EXPECT_EQ(n.outFree, c.outFree) << c.options << " " << c.pending;
    EXPECT_EQ(n.outUsed, c.outUsed) << c.options << " " << c.pending;
    EXPECT_EQ(n.inFree, 59);
    EXPECT_EQ(n.inUsed, 5);
    EXPECT_EQ(PortInputCount(p.h), 5);
  }
}

}  // namespace
