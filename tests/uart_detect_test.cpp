// UART detection and addressing: chip types, FIFO control, the COM3/COM4
// address choice, PortSetAddress and the saving and restoring of a chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/port_table.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "platform/ports.h"
#include "tests/serial_pc.h"

namespace {

constexpr std::uint16_t kCom1 = 0x3F8;

void StartLayer() {
  PortLayerStartup();
  UartDriverStartup();
}

// ---- chip types ----

struct TypeCase {
  const char* name;
  bool chip;
  UartVariant variant;
  std::uint8_t type;
  const char* typeName;
};

const TypeCase kTypeCases[] = {
    {"nothing", false, UartVariant::Uart16550A, 0, "No UART"},
    {"uart8250b", true, UartVariant::Uart8250B, 1, "8250B"},
    {"uart16450", true, UartVariant::Uart16450, 2, "8250A/16450"},
    {"uart16550", true, UartVariant::Uart16550, 3, "16550"},
    {"uart16550a", true, UartVariant::Uart16550A, 4, "16550A"},
};

class UartTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(UartTypes, DetectNamesTheChip) {
  const TypeCase& c = GetParam();
  std::vector<SerialPort> ports;
  if (c.chip) ports.push_back({kCom1, 4, c.variant});
  SerialPc pc(ports);
  EXPECT_EQ(UartPresent(kCom1), c.chip);
  const std::uint8_t type = UartDetect(kCom1, true);
  EXPECT_EQ(type, c.type);
  EXPECT_STREQ(kUartTypeNames[type], c.typeName);
  if (c.chip) {
    // The probe leaves the chip's FIFOs off, as it found them.
    EXPECT_FALSE(UartFifoEnabled(kCom1));
    EXPECT_FALSE(pc.uart().FifosOn());
  }
}

INSTANTIATE_TEST_SUITE_P(UartDetect, UartTypes, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UartDetect, ScratchRegisterIsGivenBack) {
  for (UartVariant v : {UartVariant::Uart16450, UartVariant::Uart16550A}) {
    SerialPc pc(v);
    pc.Out(uart::kScratch, 0x5A);
    UartDetect(kCom1, false);
    EXPECT_EQ(pc.In(uart::kScratch), 0x5A);
  }
}

// After n bytes arrive at once: does the chip report received data (its
// trigger level reached) rather than nothing yet?
bool DataAvailableAfter(SerialPc& pc, std::size_t n) {
  pc.peer().Send(std::string(n, 'x'));
  pc.Window();  // the bytes arrive together
  const bool available = (pc.In(uart::kInterruptId) & uart::kCauseMask) == uart::kCauseReceived;
  while (pc.In(uart::kLineStatus) & uart::kDataReady) pc.In(uart::kData);
  return available;
}

TEST(UartDetect, FifosFoundOnStayOnAtTriggerFourteen) {
  SerialPc pc;
  pc.Out(uart::kInterruptEnable, 0x01);
  UartSetFifo(kCom1, true, 1);
  EXPECT_EQ(UartDetect(kCom1, true), 4);
  EXPECT_TRUE(UartFifoEnabled(kCom1));
  EXPECT_FALSE(DataAvailableAfter(pc, 13));
  EXPECT_TRUE(DataAvailableAfter(pc, 14));
}

struct TriggerCase {
  std::uint8_t trigger;
  std::size_t level;
};

const TriggerCase kTriggerCases[] = {{0, 1}, {3, 1},  {4, 4},   {7, 4},
                                     {8, 8}, {13, 8}, {14, 14}, {255, 14}};

class FifoTriggers : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(FifoTriggers, SetFifoPicksTheLevel) {
  SerialPc pc;
  pc.Out(uart::kInterruptEnable, 0x01);
  UartSetFifo(kCom1, true, GetParam().trigger);
  ASSERT_TRUE(UartFifoEnabled(kCom1));
  EXPECT_FALSE(DataAvailableAfter(pc, GetParam().level - 1));
  EXPECT_TRUE(DataAvailableAfter(pc, GetParam().level));
  UartSetFifo(kCom1, false, 0);
  EXPECT_FALSE(UartFifoEnabled(kCom1));
  EXPECT_FALSE(pc.uart().FifosOn());
}

INSTANTIATE_TEST_SUITE_P(UartSetFifo, FifoTriggers, ::testing::ValuesIn(kTriggerCases),
                         [](const auto& info) {
                           return "trigger" + std::to_string(info.param.trigger);
                         });

// ---- the machine class and COM3/COM4 ----

struct MachineCase {
  const char* name;
  std::uint8_t model;
  bool config;
  std::uint8_t submodel;
  bool ps2;
};

const MachineCase kMachineCases[] = {
    {"ps2_model_f8", 0xF8, true, 0x00, true},
    {"ps2_model_fa", 0xFA, true, 0x01, true},
    {"at_fc_submodel_4", 0xFC, true, 0x04, true},
    {"at_fc_submodel_3", 0xFC, true, 0x03, false},
    {"at_fc_submodel_0", 0xFC, true, 0x00, false},
    {"submodel_bit7", 0xF8, true, 0x80, false},
    {"no_config_call", 0xF8, false, 0x00, false},
    {"at_fe", 0xFE, true, 0x00, false},
    {"pc_ff", 0xFF, true, 0x00, false},
    {"xt_fd", 0xFD, true, 0x00, false},
};

class MachineClass : public ::testing::TestWithParam<MachineCase> {};

TEST_P(MachineClass, IsPs2Class) {
  VirtualPcOptions o;
  o.modelByte = GetParam().model;
  o.hasSystemConfig = GetParam().config;
  o.submodel = GetParam().submodel;
  VirtualPc pc(std::move(o));
  EXPECT_EQ(IsPs2Class(), GetParam().ps2);
}

INSTANTIATE_TEST_SUITE_P(UartDetect, MachineClass, ::testing::ValuesIn(kMachineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Com34Case {
  const char* name;
  std::uint8_t model;
  Com34Addressing mode;
  std::uint8_t index;
  ComAddress expect;
};

const Com34Case kCom34Cases[] = {
    {"detect_f8_com3", 0xF8, Com34Addressing::Detect, 2, {0x3220, 3, 0x0B}},
    {"detect_f8_com4", 0xF8, Com34Addressing::Detect, 3, {0x3228, 3, 0x0B}},
    {"detect_fe_com3", 0xFE, Com34Addressing::Detect, 2, {0x3E8, 4, 0x0C}},
    {"detect_fe_com4", 0xFE, Com34Addressing::Detect, 3, {0x2E8, 3, 0x0B}},
    {"alternative_on_fe", 0xFE, Com34Addressing::Alternative, 2, {0x3220, 3, 0x0B}},
    {"standard_on_f8", 0xF8, Com34Addressing::Standard, 3, {0x2E8, 3, 0x0B}},
    {"as_set_on_f8", 0xF8, Com34Addressing::AsSet, 2, {0x3E8, 4, 0x0C}},
};

class Com34Choice : public ::testing::TestWithParam<Com34Case> {};

TEST_P(Com34Choice, OpenUsesThePair) {
  const Com34Case& c = GetParam();
  VirtualPcOptions o;
  o.modelByte = c.model;
  SerialPc pc({{0x3220, 3}, {0x3228, 3}, {0x3E8, 4}, {0x2E8, 3}}, std::move(o));
  StartLayer();
  Com34Mode = c.mode;
  PortRef h = nullptr;
  PortTable.PortOpen(h, c.index, 64, 64);
  ASSERT_EQ(PortError, 0);
  EXPECT_EQ(h->BaseAddress, c.expect.base);
  EXPECT_EQ(h->Irq, c.expect.irq);
  EXPECT_EQ(h->Vector, c.expect.vector);
  EXPECT_EQ(ComBaseTable[c.index], c.expect.base);
  EXPECT_EQ(ComIrqTable[c.index], c.expect.irq);
  EXPECT_EQ(ComVectorTable[c.index], c.expect.vector);
  // The handler sits on the port's vector.
  EXPECT_EQ(GetIntVec(c.expect.vector), HandlerAddress(kUartInterruptEntries[h->IsrSlot - 1]));
  PortTable.PortClose(h);
}

INSTANTIATE_TEST_SUITE_P(UartDetect, Com34Choice, ::testing::ValuesIn(kCom34Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortSetAddress, SetAddressOutlastsTheMachineClass) {
  VirtualPcOptions o;
  o.modelByte = 0xF8;
  SerialPc pc({{0x3E8, 5}, {0x3220, 3}}, std::move(o));
  StartLayer();
  PortTable.PortSetAddress(2, 0x3E8, 5, 0);
  EXPECT_EQ(Com34Mode, Com34Addressing::AsSet);
  for (int open = 0; open < 2; ++open) {
    PortRef h = nullptr;
    PortTable.PortOpen(h, 2, 64, 64);
    ASSERT_EQ(PortError, 0);
    EXPECT_EQ(h->BaseAddress, 0x3E8);
    EXPECT_EQ(h->Irq, 5);
    EXPECT_EQ(h->Vector, 0x0D);
    // IRQ 5 unmasked on the first controller while the port is open.
    EXPECT_EQ(PortIn(0x21) & 0x20, 0);
    PortTable.PortClose(h);
    EXPECT_EQ(Com34Mode, Com34Addressing::AsSet);
  }
}

struct AddressCase {
  const char* name;
  std::uint8_t index;
  std::uint16_t base;
  std::uint8_t irq;
  std::uint8_t vector;
  ComAddress expect;
  Com34Addressing mode;
};

const AddressCase kAddressCases[] = {
    {"com3_base_and_irq5", 2, 0x3E8, 5, 0, {0x3E8, 5, 0x0D}, Com34Addressing::AsSet},
    {"irq10_gives_vector_72", 0, 0, 10, 0, {0x3F8, 10, 0x72}, Com34Addressing::Detect},
    {"vector_72_gives_irq10", 0, 0, 0, 0x72, {0x3F8, 10, 0x72}, Com34Addressing::Detect},
    {"irq7_gives_vector_0f", 1, 0, 7, 0, {0x2F8, 7, 0x0F}, Com34Addressing::Detect},
    {"vector_0f_gives_irq7", 1, 0, 0, 0x0F, {0x2F8, 7, 0x0F}, Com34Addressing::Detect},
    {"irq15_gives_vector_77", 5, 0, 15, 0, {0x4228, 15, 0x77}, Com34Addressing::Detect},
    {"both_given_kept", 7, 0, 9, 0x0B, {0x5228, 9, 0x0B}, Com34Addressing::Detect},
    {"base_only", 0, 0x2E8, 0, 0, {0x2E8, 4, 0x0C}, Com34Addressing::Detect},
    {"nothing_keeps", 4, 0, 0, 0, {0x4220, 3, 0x0B}, Com34Addressing::Detect},
    {"com4_vector_only", 3, 0, 0, 0x0C, {0x2E8, 4, 0x0C}, Com34Addressing::AsSet},
};

class Addresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Addresses, SetAddressFillsTheTables) {
  const AddressCase& c = GetParam();
  ComTablesReset();
  Com34Mode = Com34Addressing::Detect;
  PortError = 12922;
  PortSetAddress(c.index, c.base, c.irq, c.vector);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(ComBaseTable[c.index], c.expect.base);
  EXPECT_EQ(ComIrqTable[c.index], c.expect.irq);
  EXPECT_EQ(ComVectorTable[c.index], c.expect.vector);
  EXPECT_EQ(Com34Mode, c.mode);
  // Only the one index changes.
  for (std::uint8_t i = 0; i < kComIndexes; ++i) {
    if (i == c.index) continue;
    EXPECT_EQ(ComBaseTable[i], kComBaseStart[i]);
    EXPECT_EQ(ComIrqTable[i], kComIrqStart[i]);
    EXPECT_EQ(ComVectorTable[i], kComVectorStart[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(PortSetAddress, Addresses, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- saving and restoring a chip ----

struct ChipState {
  std::uint8_t ier, mcr, lcr;
  std::uint16_t divisor;
  bool fifos;
};

void SetChip(SerialPc& pc, const ChipState& s) {
  pc.Out(uart::kLineControl, 0x80);
  pc.Out(uart::kDivisorLow, static_cast<std::uint8_t>(s.divisor));
  pc.Out(uart::kDivisorHigh, static_cast<std::uint8_t>(s.divisor >> 8));
  pc.Out(uart::kLineControl, s.lcr);
  pc.Out(uart::kInterruptEnable, s.ier);
  pc.Out(uart::kModemControl, s.mcr);
  UartSetFifo(kCom1, s.fifos, 8);
}

struct SaveCase {
  const char* name;
  UartVariant variant;
  ChipState found;
};

const SaveCase kSaveCases[] = {
    {"uart16550a_fifos_on", UartVariant::Uart16550A, {0x05, 0x0B, 0x1B, 384, true}},
    {"uart16550a_fifos_off", UartVariant::Uart16550A, {0x01, 0x03, 0x07, 12, false}},
    {"uart16450", UartVariant::Uart16450, {0x0D, 0x09, 0x3A, 1, false}},
};

class SaveRestore : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveRestore, RestorePutsTheChipBackAsFound) {
  const SaveCase& c = GetParam();
  SerialPc pc(c.variant);
  ComTablesReset();
  // A second index at the same base: the restore sets its vector too.
  PortSetAddress(4, kCom1, 5, 0);
  SetChip(pc, c.found);
  SetIntVec(0x0C, 0x12345678);
  PortStateRecord state;
  state.interruptId = 0x5A;  // a chip without working FIFOs leaves it alone
  UartSaveRegisters(kCom1, state);
  EXPECT_EQ(state.interruptEnable, c.found.ier);
  EXPECT_EQ(state.modemControl, c.found.mcr);
  EXPECT_EQ(state.lineControl, c.found.lcr);
  EXPECT_EQ(state.divisorLow | (state.divisorHigh << 8), c.found.divisor);
  EXPECT_EQ(state.vector, 0x12345678u);
  if (c.variant == UartVariant::Uart16550A)
    EXPECT_EQ((state.interruptId & 0xC0) == 0xC0, c.found.fifos);
  else
    EXPECT_EQ(state.interruptId, 0x5A);

  SetChip(pc, {0x00, 0x00, 0x03, 0x0123, !c.found.fifos});
  SetIntVec(0x0C, 0);
  SetIntVec(0x0D, 0);
  UartRestoreRegisters(kCom1, state);
  EXPECT_EQ(pc.In(uart::kInterruptEnable), c.found.ier);
  EXPECT_EQ(pc.In(uart::kModemControl), c.found.mcr);
  EXPECT_EQ(pc.In(uart::kLineControl), c.found.lcr);
  EXPECT_EQ(pc.uart().Divisor(), c.found.divisor);
  EXPECT_EQ(pc.uart().FifosOn(), c.found.fifos && c.variant == UartVariant::Uart16550A);
  EXPECT_EQ(GetIntVec(0x0C), 0x12345678u);
  EXPECT_EQ(GetIntVec(0x0D), 0x12345678u);
  ComTablesReset();
}

INSTANTIATE_TEST_SUITE_P(UartSaveRegisters, SaveRestore, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
