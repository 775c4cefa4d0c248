// File control blocks: function 29h parses a file name into one, as a
// program's start-up parses its command tail into the PSP's two.
#include <cctype>
#include <string_view>

#include "platform/pc/dos.h"
#include "platform/pc/machine.h"

namespace {

// AL bits of function 29h.
constexpr std::uint8_t kSkipSeparators = 0x01;
constexpr std::uint8_t kKeepDrive = 0x02;
constexpr std::uint8_t kKeepName = 0x04;
constexpr std::uint8_t kKeepExtension = 0x08;
// AL on return.
constexpr std::uint8_t kNoWildcards = 0x00;
constexpr std::uint8_t kWildcards = 0x01;
constexpr std::uint8_t kBadDrive = 0xFF;

constexpr std::uint16_t kFcbName = 1;
constexpr std::uint16_t kFcbExtension = 9;
constexpr std::uint16_t kNameRoom = 8;
constexpr std::uint16_t kExtensionRoom = 3;

// What a leading separator is, and what ends a name, as DOS parses them.
constexpr std::string_view kSeparators = ":.;,=+ \t";
constexpr std::string_view kTerminators = ".\"/\\[]:|<>+=;, \t";

bool Ends(std::uint8_t c) {
  return c < ' ' || kTerminators.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

// Function 29h: DS:SI the text, ES:DI the FCB; SI comes back past the
// name.
void Dos::ParseFileName(Registers& r) {
  Machine& m = m_machine;
  const auto at = [&](std::uint16_t i) {
    return m.ReadB(Machine::Linear(r.ds, static_cast<std::uint16_t>(r.si + i)));
  };
  const std::uint32_t fcb = Machine::Linear(r.es, r.di);
  std::uint16_t i = 0;
  while (at(i) == ' ' || at(i) == '\t') ++i;
  if (r.Al() & kSkipSeparators)
    while (at(i) != 0 && kSeparators.find(static_cast<char>(at(i))) != std::string_view::npos) ++i;
  std::uint8_t result = kNoWildcards;
  const std::uint8_t flags = r.Al();
  if (std::isalpha(at(i)) && at(i + 1) == ':') {
    const char letter = static_cast<char>(std::toupper(at(i)));
    m.WriteB(fcb, static_cast<std::uint8_t>(letter - 'A' + 1));
    if (m_drives.RootOf(letter).empty()) result = kBadDrive;
    i += 2;
  } else if (!(flags & kKeepDrive)) {
    m.WriteB(fcb, 0);
  }
  // A part of the name: up to its room, "*" filling the rest with "?",
  // blanks after it unless the caller keeps what the FCB held.
  const auto part = [&](std::uint16_t offset, std::uint16_t room, bool keep) {
    std::uint16_t n = 0;
    bool given = false;
    for (; !Ends(at(i)); ++i) {
      given = true;
      std::uint8_t c = static_cast<std::uint8_t>(std::toupper(at(i)));
      if (c == '*') {
        for (; n < room; ++n) m.WriteB(fcb + offset + n, '?');
        continue;
      }
      if (n < room) m.WriteB(fcb + offset + n++, c);
    }
    if (given || !keep)
      for (; n < room; ++n) m.WriteB(fcb + offset + n, ' ');
  };
  part(kFcbName, kNameRoom, flags & kKeepName);
  if (at(i) == '.') {
    ++i;
    part(kFcbExtension, kExtensionRoom, flags & kKeepExtension);
  } else if (!(flags & kKeepExtension)) {
    for (std::uint16_t n = 0; n < kExtensionRoom; ++n) m.WriteB(fcb + kFcbExtension + n, ' ');
  }
  for (std::uint16_t n = kFcbName; n < kFcbExtension + kExtensionRoom; ++n)
    if (m.ReadB(fcb + n) == '?' && result != kBadDrive) result = kWildcards;
  r.si = static_cast<std::uint16_t>(r.si + i);
  r.SetAl(result);
}

// Load-and-execute puts the parameter block's two FCBs into the child's
// PSP, where its start-up finds them (the second over the first one's
// last bytes, as DOS lays them), and the command tail at 80h.
void Dos::HandFcbs(std::uint32_t block, std::uint16_t childPsp) {
  Machine& m = m_machine;
  constexpr std::uint16_t kPspFcbs[] = {0x5C, 0x6C};
  constexpr std::uint16_t kFcbSize = 16;
  constexpr std::uint16_t kPspTail = 0x80;
  constexpr std::uint16_t kTailRoom = 128;
  for (int k = 0; k < 2; ++k) {
    const std::uint32_t from =
        Machine::Linear(m.ReadW(block + 8 + 4 * k), m.ReadW(block + 6 + 4 * k));
    for (std::uint16_t n = 0; n < kFcbSize; ++n)
      m.WriteB(Machine::Linear(childPsp, static_cast<std::uint16_t>(kPspFcbs[k] + n)),
               m.ReadB(from + n));
  }
  const std::uint32_t tail = Machine::Linear(m.ReadW(block + 4), m.ReadW(block + 2));
  for (std::uint16_t n = 0; n < kTailRoom; ++n)
    m.WriteB(Machine::Linear(childPsp, static_cast<std::uint16_t>(kPspTail + n)),
             m.ReadB(tail + n));
}
