#include "comm/shared_routines.h"

#include <cstdlib>

PString<4> WordToHex(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  PString<4> s;
  for (int shift = 12; shift >= 0; shift -= 4) s += kDigits[(value >> shift) & 0x0F];
  return s;
}

String255 UpperCaseString(const String255& s) {
  String255 r = s;
  for (std::size_t i = 0; i < r.Length(); ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<std::uint8_t>(r[i] - 32);
  return r;
}

// The heap answers a failed allocation with nil instead of ending the program.
bool MemAllocate(void*& ref, std::uint16_t size) {
  ref = std::malloc(size == 0 ? 1 : size);
  return ref != nullptr;
}

void MemRelease(void*& ref, std::uint16_t) {
  if (ref == nullptr) return;
  std::free(ref);
  ref = nullptr;
}

bool InRange(std::uint16_t value, std::uint16_t low, std::uint16_t high) {
  return low <= value && value <= high;
}
