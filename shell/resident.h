// The resident routine: what runs from the kept area while the door is
// out of memory. It shrinks the door and frees its other blocks, starts the
// program, and afterwards re-creates every block at its old address and
// reads the swap image back; a failure ends the process with 255.
#pragma once

#include <cstdint>

// The entry, with the door's PSP; everything else it reads from the kept
// area there and from the swap medium.
void ResidentEntry(std::uint16_t psp);

// Block re-creation: the block of N paragraphs with its MCB at S made
// again in the free memory that now holds it; false when it cannot be.
bool RecreateBlock(std::uint16_t psp, std::uint16_t mcb, std::uint16_t size);

// The kept copies of redirected standard handles (kept area) forced back
// onto handles 0..2 and closed.
void StandardHandlesBack(std::uint16_t psp);

// The process's end with an exit code, straight through DOS (4Ch).
[[noreturn]] void EndProcess(std::uint8_t code);

// What the process ends with when the door's memory cannot come back.
inline constexpr std::uint8_t kSwapInFailed = 255;
