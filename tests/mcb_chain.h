// The machine's MCB chain as tests read it: every block from DOS's first
// MCB to the "Z" block.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/intr.h"
#include "platform/pc/machine.h"

struct Block {
  std::uint16_t mcb;
  char sig;
  std::uint16_t owner;
  std::uint16_t size;
  friend bool operator==(const Block&, const Block&) = default;
};

inline void PrintTo(const Block& b, std::ostream* os) {
  *os << std::hex << "{" << b.mcb << " " << b.sig << " owner " << b.owner << " size " << b.size
      << "}";
}

inline std::uint16_t FirstMcb(Machine& m) {
  Registers r;
  r.ax = 0x5200;
  Intr(0x21, r);
  return m.ReadW(Machine::Linear(r.es, static_cast<std::uint16_t>(r.bx - 2)));
}

// The chain from DOS's first MCB to the "Z" block.
inline std::vector<Block> Chain(Machine& m) {
  std::vector<Block> out;
  for (std::uint16_t seg = FirstMcb(m);;) {
    const std::uint32_t at = Machine::Linear(seg, 0);
    const Block b{seg, static_cast<char>(m.ReadB(at)), m.ReadW(at + 1), m.ReadW(at + 3)};
    out.push_back(b);
    if (b.sig != 'M' || out.size() > 64) break;
    seg = static_cast<std::uint16_t>(seg + 1 + b.size);
  }
  return out;
}
