// Extended memory as the swap code uses it: the driver found through
// interrupt 2Fh, called far at its entry point, blocks allocated and bytes
// moved out of conventional memory and back, the multiplex functions of
// the BIOS still answered behind it.
#include <gtest/gtest.h>

#include <string>

#include "platform/intr.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"

namespace {

Registers Multiplex(std::uint16_t ax) {
  Registers r;
  r.ax = ax;
  Intr(0x2F, r);
  return r;
}

struct Driver {
  std::uint16_t seg = 0, off = 0;
  Registers Call(std::uint16_t ax, std::uint16_t dx = 0, std::uint16_t ds = 0,
                 std::uint16_t si = 0) const {
    Registers r;
    r.ax = ax;
    r.dx = dx;
    r.ds = ds;
    r.si = si;
    CallFar(seg, off, r);
    return r;
  }
};

// A move structure at 5000:0000.
constexpr std::uint16_t kMoveSeg = 0x5000;
void PutMove(Machine& m, std::uint32_t length, std::uint16_t srcHandle, std::uint32_t srcOffset,
             std::uint16_t dstHandle, std::uint32_t dstOffset) {
  const std::uint32_t at = Machine::Linear(kMoveSeg, 0);
  m.WriteD(at, length);
  m.WriteW(at + 4, srcHandle);
  m.WriteD(at + 6, srcOffset);
  m.WriteW(at + 10, dstHandle);
  m.WriteD(at + 12, dstOffset);
}
std::uint32_t FarPtr(std::uint16_t seg, std::uint16_t off) {
  return static_cast<std::uint32_t>(seg) << 16 | off;
}

struct SizeCase {
  const char* label;
  std::uint32_t kilobytes;
  bool present;
  std::uint16_t allocateResult;  // asking for 96 KB
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

const SizeCase kSizes[] = {
    {"none", 0, false, 0},
    {"too_small", 64, true, 0},
    {"enough", 256, true, 1},
};

class XmsSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(XmsSizes, DriverAllocationAndMoves) {
  const SizeCase& c = GetParam();
  VirtualPcOptions o;
  o.xms.kilobytes = c.kilobytes;
  VirtualPc pc(std::move(o));
  Machine& m = pc.machine();
  // The BIOS's time-slice release stays answered whether or not the
  // driver hooked the interrupt.
  EXPECT_EQ(Multiplex(0x1680).Al(), 0x00);
  EXPECT_EQ(Multiplex(0x4300).Al() == 0x80, c.present);
  if (!c.present) return;
  const Registers e = Multiplex(0x4310);
  const Driver xms{e.es, e.bx};
  EXPECT_EQ(xms.Call(0x0000).ax, 0x0300);
  const Registers a = xms.Call(0x0900, 96);
  ASSERT_EQ(a.ax, c.allocateResult);
  if (a.ax != 1) {
    EXPECT_EQ(a.Bl(), 0xA0);
    return;
  }
  const std::uint16_t handle = a.dx;
  // 64 KB out of 6000:0000 at offset 16 KB of the block, then back into
  // 7000:0000.
  for (std::uint32_t i = 0; i < 0x10000; ++i)
    m.WriteB(Machine::Linear(0x6000, 0) + i, static_cast<std::uint8_t>(i * 7 + (i >> 8)));
  PutMove(m, 0x10000, 0, FarPtr(0x6000, 0), handle, 0x4000);
  ASSERT_EQ(xms.Call(0x0B00, 0, kMoveSeg, 0).ax, 1);
  PutMove(m, 0x10000, handle, 0x4000, 0, FarPtr(0x7000, 0));
  ASSERT_EQ(xms.Call(0x0B00, 0, kMoveSeg, 0).ax, 1);
  for (std::uint32_t i = 0; i < 0x10000; ++i)
    ASSERT_EQ(m.ReadB(Machine::Linear(0x7000, 0) + i), static_cast<std::uint8_t>(i * 7 + (i >> 8)))
        << "byte " << i;

  // Bad moves are refused with their codes.
  const struct {
    std::uint32_t length;
    std::uint16_t srcHandle;
    std::uint32_t srcOffset;
    std::uint16_t dstHandle;
    std::uint8_t error;
  } kBad[] = {
      {3, 0, FarPtr(0x6000, 0), handle, 0xA7}, {16, 99, 0, handle, 0xA3},
      {16, handle, 97 * 1024, 0, 0xA4},        {16, 0, FarPtr(0x6000, 0), 99, 0xA5},
      {0x20, handle, 96 * 1024 - 16, 0, 0xA7},
  };
  for (const auto& b : kBad) {
    PutMove(m, b.length, b.srcHandle, b.srcOffset, b.dstHandle,
            b.dstHandle == 0 ? FarPtr(0x7000, 0) : 0);
    const Registers r = xms.Call(0x0B00, 0, kMoveSeg, 0);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.Bl(), b.error) << "length " << b.length << " source " << b.srcHandle;
  }
  EXPECT_EQ(xms.Call(0x0A00, handle).ax, 1);
  const Registers again = xms.Call(0x0A00, handle);
  EXPECT_EQ(again.ax, 0);
  EXPECT_EQ(again.Bl(), 0xA2);
  // Freed memory can be had again, all of it.
  EXPECT_EQ(xms.Call(0x0900, static_cast<std::uint16_t>(c.kilobytes)).ax, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, XmsSizes, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FarCall, AnAddressNoDriverAnswersReturnsUntouched) {
  VirtualPc pc;
  Registers r;
  r.ax = 0x0900;
  r.dx = 7;
  CallFar(ExtendedMemory::kDriverSegment, ExtendedMemory::kEntryOffset, r);
  EXPECT_EQ(r.ax, 0x0900);
  EXPECT_EQ(r.dx, 7);
}

}  // namespace
