// The one register-level entry to the machine's software interrupts, as a
// real-mode runtime offers it. Buffers and parameter blocks live in the
// machine's memory at segment:offset addresses.
#pragma once

#include <cstdint>

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  std::uint8_t Ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t Al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t Bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t Bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t Ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t Cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t Dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t Dl() const { return static_cast<std::uint8_t>(dx); }
  void SetAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void SetAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void SetBh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
  void SetBl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
  void SetCh(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | (v << 8)); }
  void SetCl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
  void SetDh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | (v << 8)); }
  void SetDl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

inline constexpr std::uint16_t kCarryFlag = 0x0001;
inline constexpr std::uint16_t kZeroFlag = 0x0040;

// Issues software interrupt n with the registers; results come back in them.
void Intr(std::uint8_t n, Registers& regs);

// A far call to segment:offset with the registers, where real code would
// "call far [entry]" into a driver (the XMS entry point); results come back
// in them. An address no driver answers returns at once, as a RETF would.
void CallFar(std::uint16_t segment, std::uint16_t offset, Registers& regs);
