// The board's interrupt path: the 8259 pair (masks, priority, in-service
// blocking, end of interrupt, the cascade on IRQ 2), delivery at interrupt
// windows with the CPU flag, the vector table, and the BIOS's model byte
// and system-configuration call that go with the board.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/intr.h"
#include "platform/pc/machine.h"
#include "platform/pc/pic8259.h"
#include "platform/ports.h"
#include "tests/virtual_pc.h"

namespace {

constexpr std::uint16_t kMasterCmd = 0x20, kMasterMask = 0x21;
constexpr std::uint16_t kSlaveCmd = 0xA0, kSlaveMask = 0xA1;
constexpr std::uint8_t kEoi = 0x20;
constexpr std::uint8_t kReadIrr = 0x0A, kReadIsr = 0x0B;

std::uint8_t VectorOf(int irq) {
  return static_cast<std::uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
}

// Handlers are plain interrupt entries; what they see comes back to the
// test through this record, reset for every test.
struct Trace {
  std::vector<int> taken;               // IRQs in the order their handlers ran
  std::vector<bool> flagInside;         // IF as each handler found it
  std::vector<std::uint8_t> isrInside;  // master ISR, then slave ISR, per handler
  bool endInterrupt = true;
  bool endAtSlave = true;  // for IRQ 8-15: EOI to the slave as well
  bool endAtMaster = true;
  std::uint32_t source = 0;
};
Trace g_trace;

std::uint8_t ReadIsr(std::uint16_t cmd) {
  PortOut(cmd, kReadIsr);
  return PortIn(cmd);
}

template <int Irq>
void Handler() {
  g_trace.taken.push_back(Irq);
  g_trace.flagInside.push_back(InterruptsEnabled());
  g_trace.isrInside.push_back(ReadIsr(kMasterCmd));
  g_trace.isrInside.push_back(ReadIsr(kSlaveCmd));
  // The device is served: its request line goes down.
  Pc().SetIrq(static_cast<std::uint8_t>(Irq), g_trace.source, false);
  if (!g_trace.endInterrupt) return;
  if (Irq >= 8 && g_trace.endAtSlave) PortOut(kSlaveCmd, kEoi);
  if (Irq < 8 || g_trace.endAtMaster) PortOut(kMasterCmd, kEoi);
}

template <std::size_t... I>
constexpr std::array<InterruptHandler, 16> MakeHandlers(std::index_sequence<I...>) {
  return {&Handler<static_cast<int>(I)>...};
}
constexpr std::array<InterruptHandler, 16> kHandlers = MakeHandlers(std::make_index_sequence<16>{});

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace = Trace{};
    g_trace.source = pc.machine().NewIrqSource();
    for (int irq = 0; irq < 16; ++irq)
      SetIntVec(VectorOf(irq), HandlerAddress(kHandlers[static_cast<std::size_t>(irq)]));
    PortOut(kMasterMask, 0x00);
    PortOut(kSlaveMask, 0x00);
  }
  void Raise(int irq) { pc.machine().SetIrq(static_cast<std::uint8_t>(irq), g_trace.source, true); }
  void Lower(int irq) {
    pc.machine().SetIrq(static_cast<std::uint8_t>(irq), g_trace.source, false);
  }
  // Raises them all with interrupts off, then lets them in.
  void RaiseTogether(const std::vector<int>& irqs) {
    const bool was = DisableInterrupts();
    for (int irq : irqs) Raise(irq);
    RestoreInterrupts(was);
  }
  std::uint8_t ReadIrr(std::uint16_t cmd) {
    PortOut(cmd, kReadIrr);
    return PortIn(cmd);
  }
  void EndAll() {
    for (int i = 0; i < 8; ++i) {
      PortOut(kSlaveCmd, kEoi);
      PortOut(kMasterCmd, kEoi);
    }
  }

  VirtualPc pc;
};

// ---- priority ----

struct PriorityCase {
  const char* name;
  friend void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }
  std::vector<int> raised;
  std::vector<int> order;
};

class Priority : public Board, public ::testing::WithParamInterface<PriorityCase> {};

TEST_P(Priority, PendingRequestsAreTakenHighestFirst) {
  RaiseTogether(GetParam().raised);
  EXPECT_EQ(g_trace.taken, GetParam().order);
  EXPECT_EQ(ReadIsr(kMasterCmd), 0);
  EXPECT_EQ(ReadIsr(kSlaveCmd), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Board, Priority,
    ::testing::Values(PriorityCase{"masterOnly", {7, 3, 5, 0}, {0, 3, 5, 7}},
                      PriorityCase{"slaveInPlaceOfTwo", {3, 9, 1, 15, 8}, {1, 8, 9, 15, 3}},
                      PriorityCase{"keyboardBeforeSlave", {10, 1}, {1, 10}},
                      PriorityCase{"slaveBeforeSerial", {4, 3, 12}, {12, 3, 4}},
                      PriorityCase{"lowestLast", {7, 14}, {14, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- masks ----

struct MaskCase {
  const char* name;
  friend void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }
  std::uint8_t masterMask, slaveMask;
  std::vector<int> raised;
  std::vector<int> whileMasked;  // taken with the masks in place
  std::vector<int> afterUnmask;  // taken once everything is unmasked
};

class Masks : public Board, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(Masks, MaskedRequestsWaitInIrrUntilUnmasked) {
  const MaskCase& c = GetParam();
  PortOut(kMasterMask, c.masterMask);
  PortOut(kSlaveMask, c.slaveMask);
  EXPECT_EQ(PortIn(kMasterMask), c.masterMask);
  EXPECT_EQ(PortIn(kSlaveMask), c.slaveMask);
  RaiseTogether(c.raised);
  EXPECT_EQ(g_trace.taken, c.whileMasked);
  for (int irq : c.afterUnmask) {
    const std::uint16_t cmd = irq < 8 ? kMasterCmd : kSlaveCmd;
    EXPECT_NE(ReadIrr(cmd) & (1u << (irq & 7)), 0u) << irq;
  }
  g_trace.taken.clear();
  PortOut(kSlaveMask, 0x00);
  PortOut(kMasterMask, 0x00);
  EXPECT_EQ(g_trace.taken, c.afterUnmask);
}

INSTANTIATE_TEST_SUITE_P(
    Board, Masks,
    ::testing::Values(MaskCase{"oneUnmasked", 0xEF, 0x00, {3, 4}, {4}, {3}},
                      MaskCase{"cascadeMasked", 0x04, 0x00, {9, 5}, {5}, {9}},
                      MaskCase{"slaveLineMasked", 0x00, 0x10, {12, 11}, {11}, {12}},
                      MaskCase{"allMasked", 0xFF, 0xFF, {4, 10}, {}, {10, 4}},
                      MaskCase{"noneMasked", 0x00, 0x00, {6, 13}, {13, 6}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardStart, AsTheBiosLeavesItWithOnlyTimerKeyboardAndCascadeOpen) {
  VirtualPc fresh;
  const std::uint8_t master = PortIn(kMasterMask);
  EXPECT_EQ(master & 0x07, 0);     // IRQ 0, 1, 2
  EXPECT_EQ(master & 0xF8, 0xF8);  // serial, printer and the rest masked
  EXPECT_EQ(PortIn(kSlaveMask) & 0xFC, 0xFC);
  EXPECT_EQ(GetIntVec(0x0C), Machine::kBiosDefaultHandler);
}

// ---- in-service blocking and end of interrupt ----

struct NestCase {
  const char* name;
  friend void PrintTo(const NestCase& c, std::ostream* os) { *os << c.name; }
  int first, second;
  bool nests;  // taken while the first is still in service
};

class InService : public Board, public ::testing::WithParamInterface<NestCase> {};

TEST_P(InService, OnlyAHigherLevelGetsInUntilTheEndOfInterrupt) {
  const NestCase& c = GetParam();
  g_trace.endInterrupt = false;
  Raise(c.first);
  PortIn(kMasterMask);
  ASSERT_EQ(g_trace.taken, std::vector<int>{c.first});
  Raise(c.second);
  PortIn(kMasterMask);
  EXPECT_EQ(g_trace.taken.size(), c.nests ? 2u : 1u);
  g_trace.endInterrupt = true;
  EndAll();
  ASSERT_EQ(g_trace.taken.size(), 2u);
  EXPECT_EQ(g_trace.taken[1], c.second);
}

INSTANTIATE_TEST_SUITE_P(Board, InService,
                         ::testing::Values(NestCase{"higherNests", 4, 3, true},
                                           NestCase{"lowerWaits", 3, 4, false},
                                           NestCase{"sameLevelWaits", 4, 4, false},
                                           NestCase{"masterAboveSlave", 9, 1, true},
                                           NestCase{"slaveHeldByCascade", 9, 8, false},
                                           NestCase{"belowCascadeWaits", 9, 3, false},
                                           NestCase{"slaveAboveSerial", 3, 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EoiCase {
  const char* name;
  friend void PrintTo(const EoiCase& c, std::ostream* os) { *os << c.name; }
  std::uint8_t command;
  std::uint8_t isrAfter;
};

class EndOfInterrupt : public Board, public ::testing::WithParamInterface<EoiCase> {};

TEST_P(EndOfInterrupt, ClearsTheRightInServiceBit) {
  g_trace.endInterrupt = false;
  Raise(5);
  PortIn(kMasterMask);
  Raise(3);  // nests inside 5
  PortIn(kMasterMask);
  ASSERT_EQ(g_trace.taken, (std::vector<int>{5, 3}));
  ASSERT_EQ(ReadIsr(kMasterCmd), 0x28);
  PortOut(kMasterCmd, GetParam().command);
  EXPECT_EQ(ReadIsr(kMasterCmd), GetParam().isrAfter);
}

INSTANTIATE_TEST_SUITE_P(Board, EndOfInterrupt,
                         ::testing::Values(EoiCase{"nonSpecificTakesTheHighest", 0x20, 0x20},
                                           EoiCase{"specificFive", 0x65, 0x08},
                                           EoiCase{"specificThree", 0x63, 0x20},
                                           EoiCase{"specificNotInService", 0x62, 0x28},
                                           EoiCase{"noOperation", 0x40, 0x28}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Board, IrrShowsARaisedLineAndLosesItWhenTheLineDropsFirst) {
  PortOut(kMasterMask, 0xFF);
  Raise(6);
  EXPECT_EQ(ReadIrr(kMasterCmd), 0x40);
  Lower(6);
  EXPECT_EQ(ReadIrr(kMasterCmd), 0x00);
  PortOut(kMasterMask, 0x00);
  EXPECT_TRUE(g_trace.taken.empty());
}

// ---- the cascade ----

struct CascadeCase {
  const char* name;
  friend void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }
  int first;
  bool eoiSlave, eoiMaster;
  int second;
  bool secondTaken;
};

class Cascade : public Board, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(Cascade, SlaveLevelsNeedTheEndOfInterruptAtBothControllers) {
  const CascadeCase& c = GetParam();
  g_trace.endAtSlave = c.eoiSlave;
  g_trace.endAtMaster = c.eoiMaster;
  Raise(c.first);
  PortIn(kMasterMask);
  ASSERT_EQ(g_trace.taken, std::vector<int>{c.first});
  // Inside the handler both controllers had the level in service.
  EXPECT_EQ(g_trace.isrInside[0], 0x04);
  EXPECT_EQ(g_trace.isrInside[1], 1u << (c.first - 8));
  g_trace.endAtSlave = g_trace.endAtMaster = true;
  Raise(c.second);
  PortIn(kMasterMask);
  EXPECT_EQ(g_trace.taken.size(), c.secondTaken ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Board, Cascade,
    ::testing::Values(CascadeCase{"bothEnded", 10, true, true, 11, true},
                      CascadeCase{"masterNotEnded", 10, true, false, 11, false},
                      CascadeCase{"slaveNotEnded", 10, false, true, 11, false},
                      CascadeCase{"higherSlaveLevelPassesSlaveIsr", 10, false, true, 9, true},
                      CascadeCase{"masterNotEndedHoldsLowerMaster", 10, true, false, 3, false},
                      CascadeCase{"masterNotEndedLetsHigherMaster", 10, true, false, 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Board, EachSlaveLevelRunsItsOwnVector) {
  for (int irq = 8; irq < 16; ++irq) {
    Raise(irq);
    PortIn(kMasterMask);
  }
  EXPECT_EQ(g_trace.taken, (std::vector<int>{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(ReadIsr(kMasterCmd), 0);
  EXPECT_EQ(ReadIsr(kSlaveCmd), 0);
}

TEST_F(Board, ABusCardOnIrqTwoArrivesOnItsVectorThroughIrqNine) {
  // IRQ 9's vector left to the BIOS, which hands the interrupt on as 0Ah.
  SetIntVec(0x71, Machine::kBiosDefaultHandler);
  Raise(2);
  PortIn(kMasterMask);
  EXPECT_EQ(g_trace.taken, std::vector<int>{2});
  EXPECT_EQ(ReadIsr(kMasterCmd), 0);
  EXPECT_EQ(ReadIsr(kSlaveCmd), 0);
}

TEST_F(Board, ReinitialisedMasterMovesItsVectors) {
  PortOut(kMasterCmd, 0x11);             // ICW1: edge, cascade, ICW4 follows
  PortOut(kMasterMask, 0x50);            // ICW2
  PortOut(kMasterMask, 0x04);            // ICW3: slave on IR2
  PortOut(kMasterMask, 0x01);            // ICW4: 8086 mode
  EXPECT_EQ(PortIn(kMasterMask), 0x00);  // initialisation clears the mask
  SetIntVec(0x53, HandlerAddress(&Handler<13>));
  Raise(3);
  PortIn(kMasterMask);
  EXPECT_EQ(g_trace.taken, std::vector<int>{13});  // the handler at 53h ran
}

// ---- delivery at windows and the CPU flag ----

struct WindowCase {
  const char* name;
  friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
  void (*window)(Machine&);
  bool setsTheFlag;  // the window itself turns interrupts on
};

class Windows : public Board, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Windows, DeliverOnlyWithTheFlagSetAndRunTheHandlerWithItClear) {
  const WindowCase& c = GetParam();
  DisableInterrupts();
  Raise(4);
  if (!c.setsTheFlag) {
    c.window(pc.machine());
    EXPECT_TRUE(g_trace.taken.empty()) << "taken with interrupts off";
    EXPECT_FALSE(InterruptsEnabled());
    EnableInterrupts();
    EXPECT_EQ(g_trace.taken, std::vector<int>{4});
    g_trace.taken.clear();
    g_trace.flagInside.clear();
    Raise(4);
  }
  EXPECT_TRUE(g_trace.taken.empty()) << "taken without a window";
  c.window(pc.machine());
  EXPECT_EQ(g_trace.taken, std::vector<int>{4});
  EXPECT_EQ(g_trace.flagInside, std::vector<bool>{false});
  EXPECT_TRUE(InterruptsEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Board, Windows,
    ::testing::Values(WindowCase{"portIn", [](Machine&) { PortIn(0x3F8); }, false},
                      WindowCase{"portOut", [](Machine&) { PortOut(0x80, 0); }, false},
                      WindowCase{"biosDataRead", [](Machine&) { PeekW(0x40, 0x6C); }, false},
                      WindowCase{"idle", [](Machine& m) { m.Idle(); }, false},
                      WindowCase{"restoreInterrupts", [](Machine&) { RestoreInterrupts(true); },
                                 true},
                      WindowCase{"enableInterrupts", [](Machine&) { EnableInterrupts(); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Board, DisableInterruptsGivesTheOldFlagForRestore) {
  EXPECT_TRUE(InterruptsEnabled());
  const bool outer = DisableInterrupts();
  const bool inner = DisableInterrupts();
  EXPECT_TRUE(outer);
  EXPECT_FALSE(inner);
  RestoreInterrupts(inner);
  EXPECT_FALSE(InterruptsEnabled());
  RestoreInterrupts(outer);
  EXPECT_TRUE(InterruptsEnabled());
}

// ---- vectors ----

TEST_F(Board, VectorsAreFarPointersInLowMemoryAndComeBackAsWritten) {
  const std::uint32_t original = GetIntVec(0x0B);
  EXPECT_EQ(pc.machine().ReadD(0x0B * 4), original);
  const std::uint32_t mine = HandlerAddress(&Handler<7>);
  EXPECT_EQ(HandlerAddress(&Handler<7>), mine);
  EXPECT_NE(HandlerAddress(&Handler<6>), mine);
  SetIntVec(0x0B, mine);
  EXPECT_EQ(GetIntVec(0x0B), mine);
  EXPECT_EQ(pc.machine().ReadW(0x0B * 4), mine & 0xFFFF);   // offset first
  EXPECT_EQ(pc.machine().ReadW(0x0B * 4 + 2), mine >> 16);  // then segment
  Raise(3);
  PortIn(kMasterMask);
  EXPECT_EQ(g_trace.taken, std::vector<int>{7});
}

struct PutBackCase {
  const char* name;
  friend void PrintTo(const PutBackCase& c, std::ostream* os) { *os << c.name; }
  int irq;
};

class PutBack : public Board, public ::testing::WithParamInterface<PutBackCase> {};

TEST_P(PutBack, AVectorPutBackToTheBiosEndsTheInterruptForUs) {
  const int irq = GetParam().irq;
  SetIntVec(VectorOf(irq), Machine::kBiosDefaultHandler);
  for (int round = 0; round < 2; ++round) {
    Raise(irq);
    PortIn(kMasterMask);
    Lower(irq);
    EXPECT_EQ(ReadIsr(kMasterCmd), 0) << round;
    EXPECT_EQ(ReadIsr(kSlaveCmd), 0) << round;
    EXPECT_EQ(ReadIrr(irq < 8 ? kMasterCmd : kSlaveCmd), 0) << round;
  }
  EXPECT_TRUE(g_trace.taken.empty());
  // An address no handler has is treated the same way.
  SetIntVec(VectorOf(irq), 0x12345678);
  Raise(irq);
  PortIn(kMasterMask);
  EXPECT_EQ(ReadIsr(kMasterCmd), 0);
  EXPECT_EQ(ReadIsr(kSlaveCmd), 0);
  // And the handler's own address, written back, is the handler again.
  SetIntVec(VectorOf(irq), HandlerAddress(kHandlers[static_cast<std::size_t>(irq)]));
  Lower(irq);
  Raise(irq);
  PortIn(kMasterMask);
  EXPECT_EQ(g_trace.taken, std::vector<int>{irq});
}

INSTANTIATE_TEST_SUITE_P(Board, PutBack,
                         ::testing::Values(PutBackCase{"master", 4}, PutBackCase{"slave", 11}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- model byte and system configuration ----

struct ModelCase {
  const char* name;
  friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
  std::uint8_t model;
  bool table;
  std::uint8_t submodel;
};

class SystemConfiguration : public ::testing::TestWithParam<ModelCase> {};

TEST_P(SystemConfiguration, ModelByteAndInt15C0AgreeWithTheMachine) {
  const ModelCase& c = GetParam();
  VirtualPcOptions o;
  o.modelByte = c.model;
  o.hasSystemConfig = c.table;
  o.submodel = c.submodel;
  VirtualPc pc(std::move(o));
  EXPECT_EQ(PeekB(0xF000, 0xFFFE), c.model);
  Registers r;
  r.ax = 0xC000;
  r.flags = 0;
  Intr(0x15, r);
  if (!c.table) {
    EXPECT_NE(r.flags & kCarryFlag, 0);
    EXPECT_EQ(r.Ah(), 0x86);
    return;
  }
  EXPECT_EQ(r.flags & kCarryFlag, 0);
  EXPECT_EQ(r.Ah(), 0x00);
  EXPECT_FALSE(r.es == 0 && r.bx == 0);
  EXPECT_GE(PeekW(r.es, r.bx), 3);  // the table's length covers model and submodel
  EXPECT_EQ(PeekB(r.es, static_cast<std::uint16_t>(r.bx + 2)), c.model);
  EXPECT_EQ(PeekB(r.es, static_cast<std::uint16_t>(r.bx + 3)), c.submodel);
}

INSTANTIATE_TEST_SUITE_P(Board, SystemConfiguration,
                         ::testing::Values(ModelCase{"at", 0xFC, true, 0x00},
                                           ModelCase{"ps2Model50", 0xFC, true, 0x04},
                                           ModelCase{"ps2Model80", 0xF8, true, 0x00},
                                           ModelCase{"notPs2", 0xFC, true, 0x81},
                                           ModelCase{"olderAt", 0xFC, false, 0x00},
                                           ModelCase{"xt", 0xFE, false, 0x00}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
