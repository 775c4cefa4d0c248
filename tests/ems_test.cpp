// Expanded memory as the swap code uses it: the driver found by its name at
// the vector's segment, pages allocated, bytes written through the frame
// coming back after other pages were mapped in between.
#include <gtest/gtest.h>

#include <string>

#include "platform/intr.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"

namespace {

std::string NameAtVector(Machine& m) {
  const std::uint16_t seg = static_cast<std::uint16_t>(m.Vector(0x67) >> 16);
  std::string s;
  for (std::uint16_t i = 0; i < 8; ++i)
    s += static_cast<char>(m.ReadB(Machine::Linear(seg, 0x0A + i)));
  return s;
}

Registers Ems(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  Intr(0x67, r);
  return r;
}

struct SizeCase {
  const char* label;
  std::uint16_t pages;
  bool present;
  std::uint8_t allocateStatus;  // asking for 3 pages
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

const SizeCase kSizes[] = {
    {"none", 0, false, 0},
    {"too_small", 2, true, 0x87},
    {"enough", 8, true, 0x00},
};

class EmsSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EmsSizes, DriverAndAllocation) {
  const SizeCase& c = GetParam();
  VirtualPcOptions o;
  o.ems.pages = c.pages;
  VirtualPc pc(std::move(o));
  Machine& m = pc.machine();
  EXPECT_EQ(NameAtVector(m) == "EMMXXXX0", c.present);
  if (!c.present) return;
  EXPECT_EQ(Ems(0x4000).Ah(), 0);
  EXPECT_EQ(Ems(0x4600).Al(), 0x40);
  const Registers a = Ems(0x4300, 3);
  EXPECT_EQ(a.Ah(), c.allocateStatus);
  if (a.Ah() != 0) return;
  const std::uint16_t frame = Ems(0x4100).bx;
  // Every page through physical page 0, each with its own pattern.
  for (std::uint16_t page = 0; page < 3; ++page) {
    ASSERT_EQ(Ems(0x4400, page, a.dx).Ah(), 0);
    for (std::uint32_t i = 0; i < 16384; i += 7)
      m.WriteB(Machine::Linear(frame, 0) + i, static_cast<std::uint8_t>(page * 31 + i));
  }
  EXPECT_EQ(Ems(0x4200).bx, c.pages - 3);
  for (std::uint16_t page : {1, 0, 2}) {
    ASSERT_EQ(Ems(0x4400, page, a.dx).Ah(), 0);
    for (std::uint32_t i = 0; i < 16384; i += 7)
      ASSERT_EQ(m.ReadB(Machine::Linear(frame, 0) + i), static_cast<std::uint8_t>(page * 31 + i))
          << "page " << page << " byte " << i;
  }
  EXPECT_EQ(Ems(0x4400, 3, a.dx).Ah(), 0x8A);
  EXPECT_EQ(Ems(0x4500, 0, a.dx).Ah(), 0);
  EXPECT_EQ(Ems(0x4500, 0, a.dx).Ah(), 0x83);
  EXPECT_EQ(Ems(0x4200).bx, c.pages);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmsSizes, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
