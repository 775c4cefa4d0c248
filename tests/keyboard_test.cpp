// The keyboard model: typed keys go to the BIOS buffer one at a time, and
// the buffer is always where its pointers at 0040:0080/0082 put it, for
// the keys handed over and the keys read back alike.
#include <gtest/gtest.h>

#include <vector>

#include "platform/intr.h"
#include "tests/virtual_pc.h"

namespace {

struct BufferCase {
  const char* name;
  std::uint16_t start, end;  // offsets in segment 0040h
  std::uint16_t head;        // where head and tail stand, empty, at the start
};
void PrintTo(const BufferCase& c, std::ostream* os) { *os << c.name; }

class KeyboardBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(KeyboardBuffer, KeysWrapBetweenItsPointersAndComeBackInOrder) {
  const BufferCase& c = GetParam();
  VirtualPc pc;
  Machine& m = pc.machine();
  m.SetBiosWord(bda::kKbdBufferStartPtr, c.start);
  m.SetBiosWord(bda::kKbdBufferEndPtr, c.end);
  m.SetBiosWord(bda::kKbdHead, c.head);
  m.SetBiosWord(bda::kKbdTail, c.head);
  // Where any of the cases puts its buffer, and a word either side: outside
  // the buffer nothing may be written there.
  std::vector<std::uint16_t> outside;
  for (const auto& [from, to] : {std::pair{0x001E, 0x0040}, std::pair{0x00FC, 0x0144}})
    for (int off = from; off < to; off += 2)
      if (off < c.start || off >= c.end) outside.push_back(static_cast<std::uint16_t>(off));
  for (const std::uint16_t off : outside)
    m.SetBiosWord(off, static_cast<std::uint16_t>(0xA500 | off));

  const std::vector<std::uint16_t> typed = {0x1E61, 0x3062, 0x2E63, 0x2064, 0x1265, 0x2166, 0x2267};
  std::vector<host::Keystroke> keys;
  for (std::uint16_t code : typed) keys.push_back({code, 0});
  m.Keys().TypeKeys(keys);

  std::vector<std::uint16_t> read;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    Registers r;
    r.ax = 0x1000;  // read a key, extended codes as they are
    Intr(0x16, r);
    read.push_back(r.ax);
    for (const std::uint16_t at : {bda::kKbdHead, bda::kKbdTail}) {
      const std::uint16_t p = m.BiosWord(at);
      EXPECT_TRUE(p >= c.start && p < c.end) << "key " << i << ": pointer at " << p;
    }
  }
  EXPECT_EQ(read, typed);
  EXPECT_FALSE(m.Keys().KeysQueued());
  for (const std::uint16_t off : outside)
    EXPECT_EQ(m.BiosWord(off), 0xA500 | off) << "written at " << off;
}

INSTANTIATE_TEST_SUITE_P(Places, KeyboardBuffer,
                         ::testing::Values(BufferCase{"usual", bda::kKbdBufferStart,
                                                      bda::kKbdBufferEnd, bda::kKbdBufferStart},
                                           BufferCase{"usualFromItsLastSlot", bda::kKbdBufferStart,
                                                      bda::kKbdBufferEnd, bda::kKbdBufferEnd - 2},
                                           // Shorter: the end pointer is met long before 003Eh.
                                           BufferCase{"fourSlots", 0x001E, 0x0026, 0x0024},
                                           // Moved past the BIOS data, as a larger buffer would be.
                                           BufferCase{"moved", 0x0100, 0x0140, 0x013E}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
