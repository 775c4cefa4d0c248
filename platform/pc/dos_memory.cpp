// DOS memory services on the MCB chain in conventional memory: one
// paragraph before each block, "M" or "Z" (the last), the owner's PSP
// (0 = free) and the block's size in paragraphs.
#include "platform/dos_errors.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

namespace {

constexpr std::uint8_t kMiddle = 'M';
constexpr std::uint8_t kLast = 'Z';
constexpr std::uint16_t kMcbOwner = 1;
constexpr std::uint16_t kMcbSize = 3;
// The owner DOS gives its own blocks.
constexpr std::uint16_t kDosOwner = 0x0008;

struct Mcb {
  Machine& m;
  std::uint16_t seg;
  std::uint32_t At() const { return Machine::Linear(seg, 0); }
  std::uint8_t Sig() const { return m.ReadB(At()); }
  std::uint16_t Owner() const { return m.ReadW(At() + kMcbOwner); }
  std::uint16_t Size() const { return m.ReadW(At() + kMcbSize); }
  bool Valid() const { return Sig() == kMiddle || Sig() == kLast; }
  std::uint16_t Next() const { return static_cast<std::uint16_t>(seg + 1 + Size()); }
  void Set(std::uint8_t sig, std::uint16_t owner, std::uint16_t size) {
    m.WriteB(At(), sig);
    m.WriteW(At() + kMcbOwner, owner);
    m.WriteW(At() + kMcbSize, size);
  }
};

}  // namespace

void Dos::BuildMemory() {
  Machine& m = m_machine;
  m.WriteW(Machine::Linear(kDosDataSegment, kListOfLists - 2), kFirstMcb);
  const std::uint16_t envMcb = kEnvSegment - 1, programMcb = kPspSegment - 1;
  const std::uint16_t freeMcb = kPspSegment + kProgramParagraphs;
  Mcb{m, kFirstMcb}.Set(kMiddle, kDosOwner, static_cast<std::uint16_t>(envMcb - kFirstMcb - 1));
  Mcb{m, envMcb}.Set(kMiddle, kPspSegment, static_cast<std::uint16_t>(programMcb - kEnvSegment));
  Mcb{m, programMcb}.Set(kMiddle, kPspSegment, kProgramParagraphs);
  Mcb{m, freeMcb}.Set(kLast, 0, static_cast<std::uint16_t>(kMemoryTop - freeMcb - 1));
}

bool Dos::JoinFreeAfter(std::uint16_t seg) {
  Mcb b{m_machine, seg};
  while (b.Sig() == kMiddle) {
    Mcb next{m_machine, b.Next()};
    if (!next.Valid()) return false;
    if (next.Owner() != 0) break;
    b.Set(next.Sig(), 0, static_cast<std::uint16_t>(b.Size() + 1 + next.Size()));
  }
  return true;
}

// Function 48h: first fit, as DOS allocates by default; the program owns
// the block. A failure tells the largest block there is.
void Dos::AllocateMemory(Registers& r) {
  std::uint16_t largest = 0;
  for (std::uint16_t seg = m_machine.ReadW(Machine::Linear(kDosDataSegment, kListOfLists - 2));;) {
    Mcb b{m_machine, seg};
    if (!b.Valid()) return Fail(r, dos::kMemoryChainBroken);
    if (b.Owner() == 0) {
      if (!JoinFreeAfter(seg)) return Fail(r, dos::kMemoryChainBroken);
      if (b.Size() >= r.bx) {
        if (b.Size() > r.bx) {
          Mcb{m_machine, static_cast<std::uint16_t>(seg + 1 + r.bx)}.Set(
              b.Sig(), 0, static_cast<std::uint16_t>(b.Size() - r.bx - 1));
          b.Set(kMiddle, m_currentPsp, r.bx);
        } else {
          b.Set(b.Sig(), m_currentPsp, r.bx);
        }
        r.ax = static_cast<std::uint16_t>(seg + 1);
        return Ok(r);
      }
      if (b.Size() > largest) largest = b.Size();
    }
    if (b.Sig() == kLast) break;
    seg = b.Next();
  }
  r.bx = largest;
  Fail(r, dos::kNoMemory);
}

void Dos::FreeOwnedBy(std::uint16_t owner) {
  for (std::uint16_t seg = m_machine.ReadW(Machine::Linear(kDosDataSegment, kListOfLists - 2));;) {
    Mcb b{m_machine, seg};
    if (!b.Valid()) return;
    if (b.Owner() == owner) b.Set(b.Sig(), 0, b.Size());
    if (b.Sig() == kLast) return;
    seg = b.Next();
  }
}

// Function 49h: the block at ES becomes free.
void Dos::FreeMemory(Registers& r) {
  Mcb b{m_machine, static_cast<std::uint16_t>(r.es - 1)};
  if (!b.Valid()) return Fail(r, dos::kBadMemoryBlock);
  b.Set(b.Sig(), 0, b.Size());
  Ok(r);
}

// Function 4Ah: the block at ES gets BX paragraphs; it grows into the free
// blocks after it, and a failure tells the most it could have.
void Dos::ResizeMemory(Registers& r) {
  const std::uint16_t seg = static_cast<std::uint16_t>(r.es - 1);
  Mcb b{m_machine, seg};
  if (!b.Valid()) return Fail(r, dos::kBadMemoryBlock);
  const std::uint16_t owner = b.Owner();
  if (r.bx > b.Size()) {
    std::uint32_t room = b.Size();
    for (std::uint16_t at = seg; Mcb{m_machine, at}.Sig() == kMiddle;) {
      const Mcb n{m_machine, Mcb{m_machine, at}.Next()};
      if (!n.Valid()) return Fail(r, dos::kMemoryChainBroken);
      if (n.Owner() != 0) break;
      room += 1u + n.Size();
      at = n.seg;
    }
    if (r.bx > room) {
      r.bx = static_cast<std::uint16_t>(room > 0xFFFF ? 0xFFFF : room);
      return Fail(r, dos::kNoMemory);
    }
    JoinFreeAfter(seg);
  }
  if (r.bx < b.Size()) {
    Mcb{m_machine, static_cast<std::uint16_t>(seg + 1 + r.bx)}.Set(
        b.Sig(), 0, static_cast<std::uint16_t>(b.Size() - r.bx - 1));
    b.Set(kMiddle, owner, r.bx);
    JoinFreeAfter(static_cast<std::uint16_t>(seg + 1 + r.bx));
  }
  Ok(r);
}
