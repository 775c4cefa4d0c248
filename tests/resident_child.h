// A test's child program that stays in memory the door used: it shrinks
// itself as a .COM program does, takes a block and makes the block its
// own, so that the block outlives the child's end (as a TSR's resident
// part does). Run it as the machine's stand-in child (Dos::RunChildrenWith).
#pragma once

#include "platform/pc/machine.h"
#include "shell/dos_call.h"

inline void StayResident() {
  const std::uint16_t self = Dos21(0x6200).bx;
  Dos21(0x4A00, 0x10, 0, self);
  const Registers a = Dos21(0x4800, 0x20);
  if (Failed(a)) return;
  Pc().WriteW(Machine::Linear(static_cast<std::uint16_t>(a.ax - 1), 1), a.ax);
}
