// An extended-memory driver (XMS): found through interrupt 2Fh (4300h
// installed, 4310h its entry point) and called far at that entry. Its
// blocks live in host memory; moves copy between them and conventional
// memory (handle 0, a segment:offset).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/pc/device.h"

class Machine;

struct XmsConfig {
  std::uint32_t kilobytes = 0;  // 0: no driver loaded
};

class ExtendedMemory final : public Device {
 public:
  // The driver's entry point, in its own resident code.
  static constexpr std::uint16_t kDriverSegment = 0xC800;
  static constexpr std::uint16_t kEntryOffset = 0x0010;

  // The driver hooks interrupt 2Fh as a resident driver does: its own
  // functions are answered, every other goes on to the one before it.
  ExtendedMemory(Machine& machine, const XmsConfig& config, Device* previousMultiplex);
  void Interrupt(std::uint8_t n, Registers& r) override;
  void FarCall(std::uint32_t entry, Registers& r) override;

 private:
  std::uint32_t FreeKilobytes() const;
  void Allocate(Registers& r);
  void Free(Registers& r);
  void Move(Registers& r);

  Machine& m_machine;
  XmsConfig m_config;
  Device* m_previous;
  std::map<std::uint16_t, std::vector<std::uint8_t>> m_blocks;
  std::uint16_t m_nextHandle = 1;
};
