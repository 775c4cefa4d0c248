// DOS memory services on the machine's MCB chain: the layout the program
// starts with, allocation, freeing and resizing as the swap code walks and
// changes the chain.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/intr.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "tests/mcb_chain.h"
#include "tests/virtual_pc.h"

namespace {

Registers Call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t es = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.es = es;
  Intr(0x21, r);
  return r;
}

bool Failed(const Registers& r) { return (r.flags & kCarryFlag) != 0; }

constexpr std::uint16_t kPsp = Dos::kPspSegment;

class DosMemory : public ::testing::Test {
 protected:
  VirtualPc pc;
  Machine& m = pc.machine();
};

TEST_F(DosMemory, ProgramStartsWithItsEnvironmentAndBlockInOneChain) {
  EXPECT_EQ(Call(0x6200).bx, kPsp);
  EXPECT_EQ(m.ReadW(Machine::Linear(kPsp, 0x2C)), Dos::kEnvSegment);
  const std::vector<Block> chain = Chain(m);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[1], (Block{Dos::kEnvSegment - 1, 'M', kPsp, chain[1].size}));
  EXPECT_EQ(chain[2], (Block{kPsp - 1, 'M', kPsp, Dos::kProgramParagraphs}));
  EXPECT_EQ(chain[3].sig, 'Z');
  EXPECT_EQ(chain[3].owner, 0);
  // The chain covers conventional memory up to the video memory.
  EXPECT_EQ(chain[3].mcb + 1 + chain[3].size, Dos::kMemoryTop);
  EXPECT_EQ(chain[1].mcb + 1 + chain[1].size, chain[2].mcb);
}

TEST_F(DosMemory, AllocateSplitsTheFirstFitAndFailureNamesTheLargest) {
  const std::uint16_t freeMcb = Chain(m)[3].mcb, freeSize = Chain(m)[3].size;
  Registers big = Call(0x4800, 0xFFFF);
  ASSERT_TRUE(Failed(big));
  EXPECT_EQ(big.ax, 8);
  EXPECT_EQ(big.bx, freeSize);

  Registers a = Call(0x4800, 0x100);
  ASSERT_FALSE(Failed(a));
  EXPECT_EQ(a.ax, freeMcb + 1);
  Registers b = Call(0x4800, 0x200);
  ASSERT_FALSE(Failed(b));
  EXPECT_EQ(b.ax, freeMcb + 1 + 0x101);
  std::vector<Block> chain = Chain(m);
  ASSERT_EQ(chain.size(), 6u);
  EXPECT_EQ(chain[3], (Block{freeMcb, 'M', kPsp, 0x100}));
  EXPECT_EQ(chain[4], (Block{static_cast<std::uint16_t>(freeMcb + 0x101), 'M', kPsp, 0x200}));
  EXPECT_EQ(chain[5].sig, 'Z');

  // Freed blocks are joined again when DOS walks over them.
  EXPECT_FALSE(Failed(Call(0x4900, 0, a.ax)));
  EXPECT_FALSE(Failed(Call(0x4900, 0, b.ax)));
  Registers all = Call(0x4800, freeSize);
  ASSERT_FALSE(Failed(all));
  EXPECT_EQ(all.ax, freeMcb + 1);
  EXPECT_EQ(Chain(m).size(), 4u);
}

TEST_F(DosMemory, ResizeShrinksGrowsIntoFreeBlocksAndRefusesTooMuch) {
  const std::uint16_t freeSize = Chain(m)[3].size;
  // The program gives memory back and takes it again.
  EXPECT_FALSE(Failed(Call(0x4A00, 0x58, kPsp)));
  std::vector<Block> chain = Chain(m);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[2].size, 0x58);
  EXPECT_EQ(chain[3], (Block{kPsp + 0x58, 'Z', 0, Dos::kMemoryTop - kPsp - 0x58 - 1}));

  // More than there is: nothing changes and BX tells the most.
  Registers too = Call(0x4A00, 0xFFFF, kPsp);
  ASSERT_TRUE(Failed(too));
  EXPECT_EQ(too.ax, 8);
  EXPECT_EQ(too.bx, Dos::kMemoryTop - kPsp);
  EXPECT_EQ(Chain(m), chain);

  EXPECT_FALSE(Failed(Call(0x4A00, Dos::kProgramParagraphs, kPsp)));
  chain = Chain(m);
  ASSERT_EQ(chain.size(), 4u);
  EXPECT_EQ(chain[2].size, Dos::kProgramParagraphs);
  EXPECT_EQ(chain[3].size, freeSize);

  // A used block after it stops the growth.
  Registers a = Call(0x4800, 0x10);
  ASSERT_FALSE(Failed(a));
  EXPECT_TRUE(Failed(Call(0x4A00, Dos::kProgramParagraphs + 1, kPsp)));
}

TEST_F(DosMemory, BrokenChainOrBadBlockIsRefused) {
  EXPECT_EQ(Call(0x4900, 0, 0x5000).ax, 9);
  EXPECT_EQ(Call(0x4A00, 1, 0x5000).ax, 9);
  m.WriteB(Machine::Linear(Chain(m)[3].mcb, 0), 0);
  Registers r = Call(0x4800, 0x10);
  EXPECT_TRUE(Failed(r));
  EXPECT_EQ(r.ax, 7);
}

}  // namespace
