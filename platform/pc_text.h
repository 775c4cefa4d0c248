// What every layer shares of PC text: the control characters the kit, its
// console and the host bridges act on, the CP437 line the kit draws its
// rules and title bars with, and the order of the PC's colours against
// ANSI's.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kBel = 7;
inline constexpr std::uint8_t kLf = 10;
inline constexpr std::uint8_t kFf = 12;
inline constexpr std::uint8_t kEsc = 27;

inline constexpr char kBoxHorizontal = static_cast<char>(196);  // CP437 single line

// PC colour 0-7 → ANSI colour digit (SGR 3n foreground, 4n background): the
// PC numbers its colours blue-green-red from bit 0, ANSI red-green-blue.
inline constexpr char AnsiColorDigits[] = "04261537";

// A colour number in the other order, either way: swapping red and blue
// twice gives the colour back.
constexpr std::uint8_t OtherColourOrder(std::uint8_t colour) {
  return static_cast<std::uint8_t>(AnsiColorDigits[colour & 7] - '0');
}
