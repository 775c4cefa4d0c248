// The resident routine. It is host code, but it works only from what the
// kept area and the swap image hold: every value comes from the PSP's
// first 88 paragraphs, every call goes to DOS, EMS or XMS directly, as the
// routine copied into the kept area would make them.
#include "shell/resident.h"

#include "platform/bios_data.h"
#include "platform/intr.h"
#include "shell/dos_call.h"
#include "shell/kept_area.h"
#include "shell/mcb.h"
#include "shell/swap_medium.h"

namespace {

constexpr std::uint16_t kPspEnvironment = 0x2C;
// What the door's freed memory is overwritten with while it is out: the
// HLT instruction, so nothing of the door survives there.
constexpr std::uint8_t kGone = 0xF4;

void Overwrite(std::uint16_t seg, std::uint32_t paragraphs) {
  for (std::uint32_t p = 0; p < paragraphs; ++p)
    for (std::uint16_t i = 0; i < 16; ++i) PokeB(static_cast<std::uint16_t>(seg + p), i, kGone);
}

// The door's block down to what it keeps; its other blocks freed (the
// environment's reference cleared with it) except a kept environment.
// While swapped, what the door held there is overwritten too.
void GiveUpMemory(std::uint16_t psp, bool swapped) {
  const std::uint16_t doorMcb = PeekW(psp, kept::kDoorMcb);
  const std::uint16_t envMcb = PeekW(psp, kept::kEnvMcb);
  const std::uint16_t keptEnv = PeekW(psp, kept::kKeptEnvMcb);
  const std::uint16_t keptSize = PeekW(psp, kept::kKeptSize);
  const std::uint16_t doorSize = McbAt{doorMcb}.Size();
  Dos21(0x4A00, keptSize, 0, psp);
  if (swapped && doorSize > keptSize)
    Overwrite(static_cast<std::uint16_t>(psp + keptSize + 1), doorSize - keptSize - 1u);
  for (McbAt b{FirstMcb()}; b.Valid(); b = McbAt{b.Next()}) {
    if (b.Owner() == psp && b.seg != doorMcb && b.seg != keptEnv) {
      if (swapped) Overwrite(static_cast<std::uint16_t>(b.seg + 1), b.Size());
      Dos21(0x4900, 0, 0, static_cast<std::uint16_t>(b.seg + 1));
      if (b.seg == envMcb) PokeW(psp, kPspEnvironment, 0);
    }
    if (b.Sig() == McbAt::kLast) break;
  }
}

std::uint16_t Descriptor(std::uint16_t psp, std::uint16_t field) {
  return PeekW(psp, static_cast<std::uint16_t>(kept::kDescriptor + field));
}

[[noreturn]] void Fail(SwapMedium& medium) {
  medium.Release();
  EndProcess(kSwapInFailed);
}

// The door's saved part into place, then for every further block its
// descriptor, the block made again and its paragraphs (its MCB with them).
// Re-creation walks the chain as the program left it, from its start: an
// MCB the door knew before may since have been merged into a free block.
void SwapIn(std::uint16_t psp, SwapMedium& medium) {
  if (!medium.StartReading()) Fail(medium);
  if (!medium.Read(psp, kept::kSwapped, Descriptor(psp, kept::kDescSaved))) Fail(medium);
  const McbAt first{FirstMcb()};
  PokeW(psp, kept::kRemembered,
        first.Sig() == McbAt::kMiddle ? first.seg : PeekW(psp, kept::kDoorMcb));
  for (std::uint16_t left = Descriptor(psp, kept::kDescFollowing); left > 0; --left) {
    if (!medium.Read(psp, kept::kDescriptor, 1)) Fail(medium);
    const std::uint16_t mcb = Descriptor(psp, kept::kDescMcb);
    if (!RecreateBlock(psp, mcb, Descriptor(psp, kept::kDescSize))) Fail(medium);
    if (!medium.Read(mcb, 0, Descriptor(psp, kept::kDescSaved))) Fail(medium);
  }
  medium.Release();
}

}  // namespace

std::uint16_t FirstMcb() {
  const Registers r = Dos21(0x5200);
  return PeekW(r.es, static_cast<std::uint16_t>(r.bx - 2));
}

void StandardHandlesBack(std::uint16_t psp) {
  for (std::uint16_t h = 0; h < 3; ++h) {
    const std::uint16_t copy = PeekW(psp, static_cast<std::uint16_t>(kept::kStdHandles + 2 * h));
    if (copy == 0xFFFF) continue;
    Dos21(0x4600, copy, h);
    Dos21(0x3E00, copy);
  }
}

void EndProcess(std::uint8_t code) {
  Dos21(static_cast<std::uint16_t>(0x4C00 | code));
  for (;;) {
  }  // DOS does not come back
}

bool RecreateBlock(std::uint16_t psp, std::uint16_t s, std::uint16_t n) {
  McbAt b{PeekW(psp, kept::kRemembered)};
  for (;;) {
    if (!b.Valid() || b.seg > s) return false;
    if (b.End() > s) break;
    if (b.Sig() == McbAt::kLast) return false;
    b = McbAt{b.Next()};
  }
  if (b.Owner() != 0) return false;
  if (b.seg < s) {
    const std::uint32_t end = b.End();
    const std::uint8_t sig = b.Sig();
    b.Set(McbAt::kMiddle, 0, static_cast<std::uint16_t>(s - b.seg - 1));
    McbAt{s}.Set(sig, 0, static_cast<std::uint16_t>(end - s - 1));
  }
  const McbAt at{s};
  while (at.Size() < n) {
    if (at.Sig() != McbAt::kMiddle) return false;
    const McbAt next{at.Next()};
    if (!next.Valid() || next.Owner() != 0) return false;
    at.Set(next.Sig(), 0, static_cast<std::uint16_t>(at.Size() + next.Size() + 1));
  }
  if (at.Size() > n) {
    McbAt{static_cast<std::uint16_t>(s + 1 + n)}.Set(at.Sig(), 0,
                                                     static_cast<std::uint16_t>(at.Size() - n - 1));
    at.Set(McbAt::kMiddle, 0, n);
  }
  PokeW(psp, kept::kRemembered, s);
  if (s == PeekW(psp, kept::kEnvMcb))
    PokeW(psp, kPspEnvironment, static_cast<std::uint16_t>(s + 1));
  return true;
}

void ResidentEntry(std::uint16_t psp) {
  const std::uint8_t mode = PeekB(psp, kept::kMode);
  if (mode != kept::kModeInPlace) GiveUpMemory(psp, mode == kept::kModeSwapped);

  Registers ex;
  ex.ax = 0x4B00;
  ex.ds = psp;
  ex.dx = kept::kProgramPath;
  ex.es = psp;
  ex.bx = kept::kParamBlock;
  Intr(0x21, ex);
  PokeW(psp, kept::kExecResult, ex.ax);
  PokeW(psp, kept::kExecFlags, ex.flags);
  StandardHandlesBack(psp);

  if (mode == kept::kModeInPlace) return;
  if (mode == kept::kModeRunAndEnd) EndProcess(Dos21(0x4D00).Al());
  SwapMedium medium(psp);
  if (Failed(Dos21(0x4A00, Descriptor(psp, kept::kDescSize), 0, psp))) Fail(medium);
  SwapIn(psp, medium);
}
