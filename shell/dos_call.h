// DOS calls on the register level, as the swap code makes them: its MCB
// walk, parameter block and media work on registers, not on the runtime's
// typed calls (whose transfer area is part of the memory being swapped).
#pragma once

#include <cstdint>

#include "platform/intr.h"

inline Registers Dos21(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                       std::uint16_t es = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.es = es;
  Intr(0x21, r);
  return r;
}

inline bool Failed(const Registers& r) { return (r.flags & kCarryFlag) != 0; }
