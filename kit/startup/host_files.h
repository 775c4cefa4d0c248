// The BBS's per-node records: the caller's drop file and the board's
// configuration, kept whole as byte blocks and read through accessors at
// their offsets, so every byte the kit does not use is carried through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pstring.h"

inline constexpr std::size_t kCallerRecordSize = 1704;
inline constexpr std::size_t kBbsConfigSize = 15211;

using CallerRecordBlock = std::array<std::uint8_t, kCallerRecordSize>;
using BbsConfigBlock = std::array<std::uint8_t, kBbsConfigSize>;

extern CallerRecordBlock CallerRecord;
extern BbsConfigBlock BbsConfig;

// BbsConfig offsets of the colour texts (each at most 10 characters).
namespace config_field {
inline constexpr std::size_t kColorText1 = 1920;
inline constexpr std::size_t kColorText2 = 1931;
inline constexpr std::size_t kColorText3 = 1942;
inline constexpr std::size_t kColorText4 = 1953;
inline constexpr std::size_t kSysopChatColor = 3662;
inline constexpr std::size_t kCallerChatColor = 3673;
inline constexpr std::size_t kColourTextRoom = 10;
}  // namespace config_field

// A length-prefixed string stored at an offset with room for `room`
// characters; a length byte larger than the room reads as the room.
template <std::size_t Size>
String255 RecordString(const std::array<std::uint8_t, Size>& block, std::size_t offset,
                       std::size_t room) {
  std::size_t len = block[offset];
  if (len > room) len = room;
  if (offset + 1 + len > Size) len = Size - offset - 1;
  return String255(std::string_view(reinterpret_cast<const char*>(block.data() + offset + 1), len));
}
template <std::size_t Size>
void SetRecordString(std::array<std::uint8_t, Size>& block, std::size_t offset, std::size_t room,
                     const String255& value) {
  std::size_t len = value.Length() < room ? value.Length() : room;
  block[offset] = static_cast<std::uint8_t>(len);
  for (std::size_t i = 0; i < len; ++i) block[offset + 1 + i] = value[i];
}

void SetHomeDir();
// Reading the host records arrives with the host-file support; until then
// neither record is read and every call is local.
void ReadDropFile();
void ReadBbsConfig();
// The six colour texts a missing configuration leaves empty.
void SetDefaultConfigColours();

void HostFilesStartup();
