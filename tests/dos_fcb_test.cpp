// DOS file-name parsing into a file control block (29h), as the swap code
// fills the two FCBs from a program's parameters, and the child's PSP
// getting them from the load-and-execute parameter block.
#include <gtest/gtest.h>

#include <string>

#include "platform/intr.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"

namespace {

constexpr std::uint16_t kTextSeg = 0x5000, kFcbSeg = 0x5100;

struct ParseCase {
  const char* label;
  const char* text;
  std::uint8_t flags;
  std::uint8_t al;
  std::uint8_t drive;
  const char* name;  // the 11 characters of name and extension
  std::uint16_t consumed;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.label; }

// clang-format off
const ParseCase kCases[] = {
    {"plain",          "foo.txt rest",    0x01, 0x00, 0, "FOO     TXT", 7},
    {"driveWildcard",  "  c:bar*.c x",    0x01, 0x01, 3, "BAR?????C  ", 10},
    {"separators",     ",;=foo",          0x01, 0x00, 0, "FOO        ", 6},
    {"noSkip",         ",foo",            0x00, 0x00, 0, "           ", 0},
    {"empty",          "",                0x01, 0x00, 0, "           ", 0},
    {"unmappedDrive",  "q:foo",           0x01, 0xFF, 17, "FOO        ", 5},
    {"longParts",      "longername.text", 0x01, 0x00, 0, "LONGERNATEX", 15},
    {"question",       "a?b",             0x01, 0x01, 0, "A?B        ", 3},
    {"stopsAtSwitch",  "x/y",             0x01, 0x00, 0, "X          ", 1},
};
// clang-format on

class ParseFileName : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseFileName, FillsTheFcbAndMovesPastTheName) {
  const ParseCase& c = GetParam();
  VirtualPc pc;
  Machine& m = pc.machine();
  const std::string text = c.text;
  for (std::size_t i = 0; i <= text.size(); ++i)
    m.WriteB(Machine::Linear(kTextSeg, static_cast<std::uint16_t>(i)),
             i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  for (std::uint16_t i = 0; i < 16; ++i) m.WriteB(Machine::Linear(kFcbSeg, i), 0xEE);
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x2900 | c.flags);
  r.ds = kTextSeg;
  r.es = kFcbSeg;
  Intr(0x21, r);
  EXPECT_EQ(r.Al(), c.al);
  EXPECT_EQ(r.si, c.consumed);
  EXPECT_EQ(m.ReadB(Machine::Linear(kFcbSeg, 0)), c.drive);
  std::string name;
  for (std::uint16_t i = 1; i < 12; ++i)
    name += static_cast<char>(m.ReadB(Machine::Linear(kFcbSeg, i)));
  EXPECT_EQ(name, c.name);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseFileName, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
