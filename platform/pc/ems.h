// Expanded memory (LIM EMS) on interrupt 67h, its pages kept in host
// memory and copied through the page frame as they are mapped.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/pc/device.h"

class Machine;

struct EmsConfig {
  std::uint16_t pages = 0;      // 16 KB pages; 0: no driver loaded
  std::uint8_t version = 0x40;  // BCD, 4.0
};

class ExpandedMemory final : public Device {
 public:
  static constexpr std::uint16_t kDriverSegment = 0xD000;
  static constexpr std::uint16_t kFrameSegment = 0xE000;
  static constexpr std::uint32_t kPageBytes = 16 * 1024;
  static constexpr std::uint8_t kPhysicalPages = 4;

  ExpandedMemory(Machine& machine, const EmsConfig& config);
  void Interrupt(std::uint8_t n, Registers& r) override;

 private:
  struct Mapped {
    std::uint16_t handle = 0;
    std::uint16_t page = 0xFFFF;  // none
  };
  std::uint16_t FreePages() const;
  void SaveFrame(std::uint8_t physical);
  void Map(Registers& r);
  void Deallocate(Registers& r);

  Machine& m_machine;
  EmsConfig m_config;
  std::map<std::uint16_t, std::vector<std::vector<std::uint8_t>>> m_handles;
  std::uint16_t m_nextHandle = 1;
  Mapped m_frame[kPhysicalPages];
};
