// A DOS memory control block, one paragraph before its block, read and
// changed in place: "M" or "Z" (the last), the owner's PSP (0 = free) and
// the block's size in paragraphs.
#pragma once

#include <cstdint>

#include "platform/bios_data.h"

struct McbAt {
  static constexpr std::uint8_t kMiddle = 'M';
  static constexpr std::uint8_t kLast = 'Z';

  std::uint16_t seg;
  std::uint8_t Sig() const { return PeekB(seg, 0); }
  std::uint16_t Owner() const { return PeekW(seg, 1); }
  std::uint16_t Size() const { return PeekW(seg, 3); }
  bool Valid() const { return Sig() == kMiddle || Sig() == kLast; }
  std::uint16_t Next() const { return static_cast<std::uint16_t>(seg + 1 + Size()); }
  // Where the block ends: the paragraph after it, which may lie past 64 K.
  std::uint32_t End() const { return static_cast<std::uint32_t>(seg) + 1 + Size(); }
  void Set(std::uint8_t sig, std::uint16_t owner, std::uint16_t size) const {
    PokeB(seg, 0, sig);
    PokeW(seg, 1, owner);
    PokeW(seg, 3, size);
  }
};

// DOS's first MCB: the word just before the list of lists (52h).
std::uint16_t FirstMcb();
