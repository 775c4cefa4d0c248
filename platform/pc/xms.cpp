#include "platform/pc/xms.h"

#include <cstring>

#include "platform/pc/machine.h"

namespace {

constexpr std::uint8_t kXmsFunctions = 0x43;
constexpr std::uint8_t kInstallCheck = 0x00;
constexpr std::uint8_t kEntryPoint = 0x10;
constexpr std::uint8_t kInstalled = 0x80;

// XMS 3.0, as function 00h reports it (BCD).
constexpr std::uint16_t kVersion = 0x0300;
constexpr std::uint16_t kRevision = 0x0001;

// Error codes in BL.
constexpr std::uint8_t kNotImplemented = 0x80;
constexpr std::uint8_t kAllAllocated = 0xA0;
constexpr std::uint8_t kBadHandle = 0xA2;
constexpr std::uint8_t kBadSourceHandle = 0xA3;
constexpr std::uint8_t kBadSourceOffset = 0xA4;
constexpr std::uint8_t kBadDestHandle = 0xA5;
constexpr std::uint8_t kBadDestOffset = 0xA6;
constexpr std::uint8_t kBadLength = 0xA7;

// The move structure at DS:SI.
constexpr std::uint16_t kMoveLength = 0;
constexpr std::uint16_t kMoveSourceHandle = 4;
constexpr std::uint16_t kMoveSourceOffset = 6;
constexpr std::uint16_t kMoveDestHandle = 10;
constexpr std::uint16_t kMoveDestOffset = 12;

constexpr std::uint32_t kKilobyte = 1024;

void Succeed(Registers& r) { r.ax = 1; }
void Fail(Registers& r, std::uint8_t error) {
  r.ax = 0;
  r.SetBl(error);
}

}  // namespace

ExtendedMemory::ExtendedMemory(Machine& machine, const XmsConfig& config, Device* previousMultiplex)
    : m_machine(machine), m_config(config), m_previous(previousMultiplex) {}

void ExtendedMemory::Interrupt(std::uint8_t n, Registers& r) {
  if (r.Ah() != kXmsFunctions) {
    if (m_previous) m_previous->Interrupt(n, r);
    return;
  }
  if (r.Al() == kInstallCheck) return r.SetAl(kInstalled);
  if (r.Al() == kEntryPoint) {
    r.es = kDriverSegment;
    r.bx = kEntryOffset;
  }
}

std::uint32_t ExtendedMemory::FreeKilobytes() const {
  std::uint32_t used = 0;
  for (const auto& [handle, bytes] : m_blocks)
    used += static_cast<std::uint32_t>(bytes.size() / kKilobyte);
  return m_config.kilobytes - used;
}

void ExtendedMemory::FarCall(std::uint32_t, Registers& r) {
  switch (r.Ah()) {
    case 0x00:
      r.ax = kVersion;
      r.bx = kRevision;
      r.dx = 0;  // no high memory area
      return;
    case 0x08: {
      const std::uint32_t free = FreeKilobytes();
      r.ax = static_cast<std::uint16_t>(free > 0xFFFF ? 0xFFFF : free);
      r.dx = r.ax;
      if (free == 0) r.SetBl(kAllAllocated);
      return;
    }
    case 0x09: return Allocate(r);
    case 0x0A: return Free(r);
    case 0x0B: return Move(r);
    default: return Fail(r, kNotImplemented);
  }
}

// Function 09h: DX kilobytes; the handle comes back in DX.
void ExtendedMemory::Allocate(Registers& r) {
  if (r.dx > FreeKilobytes()) return Fail(r, kAllAllocated);
  m_blocks[m_nextHandle].assign(static_cast<std::size_t>(r.dx) * kKilobyte, 0);
  r.dx = m_nextHandle++;
  Succeed(r);
}

void ExtendedMemory::Free(Registers& r) {
  if (m_blocks.erase(r.dx) == 0) return Fail(r, kBadHandle);
  Succeed(r);
}

// Function 0Bh: the structure at DS:SI; handle 0 means conventional memory
// and its offset is then a segment:offset. The length must be even.
void ExtendedMemory::Move(Registers& r) {
  Machine& m = m_machine;
  const std::uint32_t at = Machine::Linear(r.ds, r.si);
  const std::uint32_t length = m.ReadD(at + kMoveLength);
  if (length & 1) return Fail(r, kBadLength);
  const auto resolve = [&](std::uint16_t handleAt, std::uint16_t offsetAt, std::uint8_t badHandle,
                           std::uint8_t badOffset, std::uint8_t& error) -> std::uint8_t* {
    const std::uint16_t handle = m.ReadW(at + handleAt);
    const std::uint32_t offset = m.ReadD(at + offsetAt);
    if (handle == 0) {
      const std::uint32_t linear = Machine::Linear(static_cast<std::uint16_t>(offset >> 16),
                                                   static_cast<std::uint16_t>(offset));
      if (linear + length > Machine::kMemorySize) {
        error = kBadLength;
        return nullptr;
      }
      return m.Memory() + linear;
    }
    const auto b = m_blocks.find(handle);
    if (b == m_blocks.end()) {
      error = badHandle;
      return nullptr;
    }
    if (offset > b->second.size() || length > b->second.size() - offset) {
      error = offset > b->second.size() ? badOffset : kBadLength;
      return nullptr;
    }
    return b->second.data() + offset;
  };
  std::uint8_t error = 0;
  std::uint8_t* source =
      resolve(kMoveSourceHandle, kMoveSourceOffset, kBadSourceHandle, kBadSourceOffset, error);
  if (!source) return Fail(r, error);
  std::uint8_t* dest =
      resolve(kMoveDestHandle, kMoveDestOffset, kBadDestHandle, kBadDestOffset, error);
  if (!dest) return Fail(r, error);
  std::memmove(dest, source, length);
  Succeed(r);
}
