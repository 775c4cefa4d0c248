// The BIOS data area and the video segments at their real-mode addresses,
// and memory access by segment and offset: all the kit sees of the
// machine itself, as on a PC it reads them by address.
#pragma once

#include <cstdint>

// Offsets in segment 0040h.
namespace bda {
inline constexpr std::uint16_t kSegment = 0x0040;
inline constexpr std::uint16_t kShiftFlags = 0x0017;
inline constexpr std::uint16_t kKbdHead = 0x001A;
inline constexpr std::uint16_t kKbdTail = 0x001C;
inline constexpr std::uint16_t kKbdBufferStart = 0x001E;  // 16 words
inline constexpr std::uint16_t kKbdBufferEnd = 0x003E;
inline constexpr std::uint16_t kVideoMode = 0x0049;
inline constexpr std::uint16_t kVideoColumns = 0x004A;
inline constexpr std::uint16_t kVideoPageSize = 0x004C;
inline constexpr std::uint16_t kCursorPos = 0x0050;  // page 0: column, row
inline constexpr std::uint16_t kCursorEnd = 0x0060;
inline constexpr std::uint16_t kCursorStart = 0x0061;
inline constexpr std::uint16_t kActivePage = 0x0062;
inline constexpr std::uint16_t kCrtcPort = 0x0063;
inline constexpr std::uint16_t kTickCount = 0x006C;
inline constexpr std::uint16_t kMidnightFlag = 0x0070;
// Where the keyboard buffer lies: the BIOS reads these, not the fixed
// places above, so a program may move the buffer.
inline constexpr std::uint16_t kKbdBufferStartPtr = 0x0080;
inline constexpr std::uint16_t kKbdBufferEndPtr = 0x0082;
inline constexpr std::uint16_t kVideoRows = 0x0084;  // rows − 1
inline constexpr std::uint16_t kCharHeight = 0x0085;
}  // namespace bda

inline constexpr std::uint16_t kColourVideoSegment = 0xB800;
inline constexpr std::uint16_t kMonoVideoSegment = 0xB000;

// Shift-flag bits of 0040:0017 (the low four; the lock states are above).
inline constexpr std::uint8_t kRightShift = 0x01;
inline constexpr std::uint8_t kLeftShift = 0x02;
inline constexpr std::uint8_t kCtrlKey = 0x04;
inline constexpr std::uint8_t kAltKey = 0x08;
inline constexpr std::uint8_t kShiftKeys = kRightShift | kLeftShift | kCtrlKey | kAltKey;

// Memory by real-mode address, as the kit reads and writes it on a PC. A
// read of BIOS data is an interrupt window; a write to video memory is
// seen on the sysop's screen.
std::uint8_t PeekB(std::uint16_t seg, std::uint16_t off);
std::uint16_t PeekW(std::uint16_t seg, std::uint16_t off);
std::uint32_t PeekD(std::uint16_t seg, std::uint16_t off);
void PokeB(std::uint16_t seg, std::uint16_t off, std::uint8_t v);
void PokeW(std::uint16_t seg, std::uint16_t off, std::uint16_t v);
