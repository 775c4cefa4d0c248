// The port dispatch layer: the table's defaults before a driver, the
// registry, the error report path and the closing of every port at exit.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comm/fossil_driver.h"
#include "comm/port_services.h"
#include "comm/port_table.h"
#include "comm/uart_driver.h"
#include "kit/startup/door_settings.h"
#include "platform/runtime.h"
#include "tests/serial_pc.h"
#include "tests/virtual_pc.h"

namespace {

// ---- defaults before any driver ----

struct DefaultCase {
  const char* slot;
  // Calls the slot and gives its result (0 for a procedure).
  std::function<int(PortRef&)> call;
};

// clang-format off
const DefaultCase kDefaultCases[] = {
    {"PortOpenFull", [](PortRef& h) { PortTable.PortOpenFull(h, 0, 19200, 0, 8, 1, 100, 100, 0x77); return 0; }},
    {"PortOpen", [](PortRef& h) { PortTable.PortOpen(h, 0, 100, 100); return 0; }},
    {"PortClose", [](PortRef& h) { PortTable.PortClose(h); return 0; }},
    {"PortSetLine", [](PortRef& h) { PortTable.PortSetLine(h, 2400, 0, 8, 1); return 0; }},
    {"PortGetLine",
     [](PortRef& h) {
       std::int32_t s = 7;
       std::uint8_t p = 7, d = 7, b = 7;
       PortTable.PortGetLine(h, s, p, d, b, true);
       return s == 7 && p == 7 && d == 7 && b == 7 ? 0 : 1;
     }},
    {"PortSetModemControl", [](PortRef& h) { PortTable.PortSetModemControl(h, true, true); return 0; }},
    {"PortGetModemControl",
     [](PortRef& h) {
       bool dtr = false, rts = false;
       PortTable.PortGetModemControl(h, dtr, rts);
       return dtr || rts ? 1 : 0;
     }},
    {"PortGetChar", [](PortRef& h) { std::uint8_t c = 0; PortTable.PortGetChar(h, c); return c; }},
    {"PortPeekChar", [](PortRef& h) { std::uint8_t c = 0; PortTable.PortPeekChar(h, c, 1); return c; }},
    {"PortPutChar", [](PortRef& h) { PortTable.PortPutChar(h, 'x'); return 0; }},
    {"PortStartTransmit", [](PortRef& h) { PortTable.PortStartTransmit(h); return 0; }},
    {"PortCharReady", [](PortRef& h) { return static_cast<int>(PortTable.PortCharReady(h)); }},
    {"PortTransmitReady", [](PortRef& h) { return static_cast<int>(PortTable.PortTransmitReady(h)); }},
    {"PortSendBreak", [](PortRef& h) { PortTable.PortSendBreak(h); return 0; }},
    {"PortActivate", [](PortRef& h) { PortTable.PortActivate(h, true); return 0; }},
    {"PortDeactivate", [](PortRef& h) { PortTable.PortDeactivate(h, true); return 0; }},
    {"PortSaveState", [](PortRef& h) { PortStateRecord s; PortTable.PortSaveState(h, s); return 0; }},
    {"PortRestoreState", [](PortRef& h) { PortTable.PortRestoreState(h, PortStateRecord{}); return 0; }},
    {"PortLineStatus", [](PortRef& h) { return static_cast<int>(PortTable.PortLineStatus(h)); }},
    {"PortModemStatus", [](PortRef& h) { return static_cast<int>(PortTable.PortModemStatus(h)); }},
    {"PortSetHardwareFlow", [](PortRef& h) { PortTable.PortSetHardwareFlow(h, true, 40, 20, 0x0A); return 0; }},
    {"PortHardwareFlowState", [](PortRef& h) { return static_cast<int>(PortTable.PortHardwareFlowState(h)); }},
    {"PortSetSoftwareFlow", [](PortRef& h) { PortTable.PortSetSoftwareFlow(h, true, 40, 20, 3); return 0; }},
    {"PortSoftwareFlowState", [](PortRef& h) { return static_cast<int>(PortTable.PortSoftwareFlowState(h)); }},
    {"PortSetFlowChars", [](PortRef& h) { PortTable.PortSetFlowChars(h, 17, 19, true); return 0; }},
    {"PortBufferCounts",
     [](PortRef& h) {
       std::uint16_t a = 0, b = 0, c = 0, d = 0;
       PortTable.PortBufferCounts(h, a, b, c, d);
       return a + b + c + d;
     }},
    {"PortFlushBuffers", [](PortRef& h) { PortTable.PortFlushBuffers(h, true, true); return 0; }},
    {"PortSetAddress", [](PortRef&) { PortTable.PortSetAddress(0, 0x2F8, 3, 0); return 0; }},
};
// clang-format on

class DefaultSlots : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultSlots, SetNoDriverAndAnswerFalse) {
  VirtualPc pc;
  PortLayerStartup();
  PortRecord record;
  PortRef handle = &record;
  PortError = 0;
  EXPECT_EQ(GetParam().call(handle), 0);
  EXPECT_EQ(PortError, 8905);
  // Nothing else happens: a handle given in stays as it was.
  EXPECT_EQ(handle, &record);
}

INSTANTIATE_TEST_SUITE_P(PortLayer, DefaultSlots, ::testing::ValuesIn(kDefaultCases),
                         [](const auto& info) { return std::string(info.param.slot); });

TEST(PortLayer, EveryDefaultIsInstalledAndTheErrorReportOnlySetsItsCode) {
  VirtualPc pc;
  PortLayerStartup();
  EXPECT_EQ(std::size(kDefaultCases) + 1, sizeof(PortTableRecord) / sizeof(void (*)()));
  PortTable.PortReportError(nullptr, 12923);
  EXPECT_EQ(PortError, 12923);
}

TEST(PortLayer, StartUpEmptiesTheRegistryAndSetsTheCom34Mode) {
  VirtualPc pc;
  PortRecord record;
  PortRegistry[5] = &record;
  Com34Mode = Com34Addressing::AsSet;
  PortSetError(2922);
  PortLayerStartup();
  for (std::uint8_t slot = 1; slot <= PortRegistryRecord::kSlots; ++slot)
    EXPECT_EQ(PortRegistry[slot], nullptr);
  EXPECT_EQ(Com34Mode, Com34Addressing::Detect);
  EXPECT_EQ(PortGetError(), 0);
  PortSetError(12924);
  EXPECT_EQ(PortError, 12924);
}

// ---- the error report ----

struct HandlerLog {
  std::vector<std::uint16_t> seen;
};

void LoggingHandler(void* data, std::uint16_t& code) {
  static_cast<HandlerLog*>(data)->seen.push_back(code);
  code = 1;  // what a handler does with its copy is its own business
}

TEST(PortReportError, DefaultHandlerOnlySetsPortError) {
  PortRecord record;
  PortError = 0;
  PortReportError(&record, 12921);
  EXPECT_EQ(PortError, 12921);
  EXPECT_EQ(record.ErrorHandler, PortIgnoreError);
  EXPECT_EQ(record.ErrorData, nullptr);
  EXPECT_FALSE(record.AbortCheck());
}

TEST(PortReportError, InstalledHandlerSeesEveryCodeOnce) {
  PortRecord record;
  HandlerLog log;
  record.ErrorHandler = LoggingHandler;
  record.ErrorData = &log;
  const std::uint16_t codes[] = {12922, 12901, 18903, 12922};
  for (std::uint16_t c : codes) {
    PortReportError(&record, c);
    // The raiser keeps what it raised, whatever the handler made of it.
    EXPECT_EQ(PortError, c);
  }
  EXPECT_EQ(log.seen, std::vector<std::uint16_t>(std::begin(codes), std::end(codes)));
}

TEST(PortReportError, EmptyUartPortGivesNoDataAndTheHandlerSeesClassOne) {
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  PortRef h = nullptr;
  PortTable.PortOpen(h, 0, 100, 100);
  ASSERT_EQ(PortError, 0);
  HandlerLog log;
  h->ErrorHandler = LoggingHandler;
  h->ErrorData = &log;
  std::uint8_t c = 0;
  PortTable.PortGetChar(h, c);
  EXPECT_EQ(c, 255);
  EXPECT_EQ(PortError, 2922);
  EXPECT_EQ(log.seen, std::vector<std::uint16_t>{12922});
  PortTable.PortClose(h);
}

// ---- closing every port at exit ----

std::vector<std::uint8_t> g_closed;

void LoggingClose(PortRef& handle) {
  g_closed.push_back(handle->RegistrySlot);
  const std::uint8_t slot = handle->RegistrySlot;
  handle = nullptr;
  PortRegistry[slot] = nullptr;
}

void EarlierExitProc() {}

TEST(PortCloseAll, RestoresThePreviousProcedureAndClosesInSlotOrderOnce) {
  VirtualPc pc;
  SetExitProc(EarlierExitProc);
  PortLayerStartup();
  EXPECT_EQ(GetExitProc(), PortCloseAll);
  PortRecord late, early;
  late.RegistrySlot = 30;
  late.CloseProc = LoggingClose;
  early.RegistrySlot = 4;
  early.CloseProc = LoggingClose;
  PortRegistry[30] = &late;
  PortRegistry[4] = &early;
  g_closed.clear();
  SetExitProc(nullptr);  // as the runtime does before it runs a procedure
  PortCloseAll();
  EXPECT_EQ(GetExitProc(), EarlierExitProc);
  EXPECT_EQ(g_closed, (std::vector<std::uint8_t>{4, 30}));
  EXPECT_EQ(PortRegistry[4], nullptr);
  EXPECT_EQ(PortRegistry[30], nullptr);
}

TEST(PortCloseAll, ProgramEndClosesTwoOpenUartPorts) {
  SerialPc pc({{0x3F8, 4}, {0x2F8, 3}});
  const std::uint32_t biosCom1 = GetIntVec(0x0C);
  const std::uint32_t biosCom2 = GetIntVec(0x0B);
  std::uint8_t slots[2] = {};
  pc.pc().Run([&] {
    PortRef com2 = nullptr, com1 = nullptr;
    PortTable.PortOpen(com2, 1, 100, 100);
    PortTable.PortOpen(com1, 0, 100, 100);
    ASSERT_NE(com1, nullptr);
    ASSERT_NE(com2, nullptr);
    slots[0] = com2->RegistrySlot;
    slots[1] = com1->RegistrySlot;
    PortTable.PortSetModemControl(com1, true, true);
    PortTable.PortSetModemControl(com2, true, true);
    RunError(204);  // a failure with both ports still open
  });
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[1], 2);
  for (std::uint8_t slot = 1; slot <= PortRegistryRecord::kSlots; ++slot)
    EXPECT_EQ(PortRegistry[slot], nullptr);
  for (std::uint8_t k = 1; k <= kUartInterruptSlots; ++k) EXPECT_FALSE(UartInterruptSlotInUse(k));
  // Each close ran: the vectors are the BIOS's again, DTR and RTS dropped
  // (the default options), OUT2 off.
  EXPECT_EQ(GetIntVec(0x0C), biosCom1);
  EXPECT_EQ(GetIntVec(0x0B), biosCom2);
  for (std::size_t port = 0; port < 2; ++port) {
    EXPECT_FALSE(pc.peer(port).Dtr());
    EXPECT_FALSE(pc.peer(port).Rts());
    EXPECT_EQ(pc.In(4, port) & 0x08, 0);
  }
}

TEST(PortClose, NilHandleChangesNothing) {
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  PortRef h = nullptr;
  PortError = 12922;
  PortTable.PortClose(h);
  EXPECT_EQ(PortError, 0);
  EXPECT_EQ(h, nullptr);
}

// ---- registry slots ----

// Eight UARTs at the eight COM addresses.
std::vector<SerialPort> EightPorts() {
  std::vector<SerialPort> ports;
  for (std::uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228})
    ports.push_back({base, static_cast<std::uint8_t>(base == 0x3F8 || base == 0x3E8 ? 4 : 3)});
  return ports;
}

TEST(PortRegistry, NinthUartPortFindsNoSlot) {
  SerialPc pc(EightPorts());
  PortLayerStartup();
  UartDriverStartup();
  PortRef open[8] = {};
  for (std::uint8_t i = 0; i < 8; ++i) {
    PortTable.PortOpen(open[i], i, 64, 64);
    ASSERT_EQ(PortError, 0) << "index " << int(i);
    EXPECT_EQ(open[i]->RegistrySlot, i + 1);
    EXPECT_EQ(open[i]->IsrSlot, i + 1);
    EXPECT_EQ(PortRegistry[static_cast<std::uint8_t>(i + 1)], open[i]);
  }
  PortRef ninth = nullptr;
  PortTable.PortOpen(ninth, 0, 64, 64);
  EXPECT_EQ(PortError, 2900);
  EXPECT_EQ(ninth, nullptr);
  EXPECT_EQ(PortRegistry[9], nullptr);
  // A freed slot is taken again, lowest first.
  PortTable.PortClose(open[2]);
  PortTable.PortOpen(ninth, 2, 64, 64);
  ASSERT_EQ(PortError, 0);
  EXPECT_EQ(ninth->RegistrySlot, 3);
  PortTable.PortClose(ninth);
  for (PortRef& h : open) PortTable.PortClose(h);
}

// No FOSSIL signs on at interrupt 14h: the open answers 2950 and the
// handle is not touched. The FOSSIL driver fills every slot but the
// transmit start, which it never uses, so nothing of the UART driver
// installed before it answers in such a run.
TEST(PortLayer, FossilDriverWithNoneResidentAnswers2950AndReplacesEveryUartSlot) {
  SerialPc pc;
  PortLayerStartup();
  UartDriverStartup();
  const PortTableRecord uart = PortTable;
  DriverInstallFossil();
  PortRecord record;
  PortRef handle = &record;
  PortTable.PortOpen(handle, 0, 5000, 5000);
  EXPECT_EQ(PortError, PortErrorCode::NoFossil);
  EXPECT_EQ(handle, &record);  // not touched
  // Slot by slot, as the bytes of the two tables hold them.
  constexpr std::size_t kSlot = sizeof(void (*)());
  const auto* before = reinterpret_cast<const unsigned char*>(&uart);
  const auto* after = reinterpret_cast<const unsigned char*>(&PortTable);
  for (std::size_t at = 0; at < sizeof(PortTableRecord); at += kSlot) {
    const bool kept = at == offsetof(PortTableRecord, PortStartTransmit) ||
                      at == offsetof(PortTableRecord, PortReportError);
    EXPECT_EQ(std::memcmp(before + at, after + at, kSlot) == 0, kept) << "slot " << at / kSlot + 1;
  }
  EXPECT_FALSE(pc.peer().Dtr());
}

}  // namespace
