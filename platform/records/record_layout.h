// The record files a BBS hands a door and the kit reads: each record's
// size and the fields the kit uses, by name, offset and kind, with
// little-endian accessors over fixed-size blocks. The kit, the platform's
// start-up and the BBS stand-ins all read and write records through these,
// so none of them can disagree about a layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pstring.h"

inline constexpr std::size_t kCallerRecordSize = 1704;
inline constexpr std::size_t kBbsConfigSize = 15211;
inline constexpr std::size_t kConferenceRecordSize = 718;
inline constexpr std::size_t kBbsStatsRecordSize = 139;

using CallerRecordBlock = std::array<std::uint8_t, kCallerRecordSize>;
using BbsConfigBlock = std::array<std::uint8_t, kBbsConfigSize>;

enum class FieldKind : std::uint8_t { String, Flag, Byte, Int16, Word, Int32 };

// The values a numeric field of a kind holds (a flag's raw byte as a byte).
struct FieldRange {
  long long low;
  long long high;
};
FieldRange RangeOf(FieldKind kind);

// One field the kit uses: its offset and, for a string, how many characters
// fit before the next field (a longer length byte reads as this many).
struct RecordField {
  const char* name;
  std::size_t offset;
  FieldKind kind;
  std::size_t chars;
};

namespace caller_field {
inline constexpr RecordField UserName{"UserName", 0, FieldKind::String, 30};
inline constexpr RecordField Location{"Location", 31, FieldKind::String, 46};
inline constexpr RecordField PhoneNumber{"PhoneNumber", 78, FieldKind::String, 15};
inline constexpr RecordField LastTime{"LastTime", 94, FieldKind::String, 8};
inline constexpr RecordField LastDate{"LastDate", 103, FieldKind::String, 8};
inline constexpr RecordField FirstDate{"FirstDate", 112, FieldKind::String, 8};
inline constexpr RecordField BirthDate{"BirthDate", 121, FieldKind::String, 255};
inline constexpr RecordField MessagesPosted{"MessagesPosted", 1139, FieldKind::Int16, 0};
inline constexpr RecordField MessagesReceived{"MessagesReceived", 1141, FieldKind::Int16, 0};
inline constexpr RecordField SecurityLevel{"SecurityLevel", 1143, FieldKind::Word, 0};
inline constexpr RecordField LastConference{"LastConference", 1145, FieldKind::Int16, 0};
inline constexpr RecordField TimesCalled{"TimesCalled", 1147, FieldKind::Int16, 0};
inline constexpr RecordField Uploads{"Uploads", 1149, FieldKind::Int16, 0};
inline constexpr RecordField Downloads{"Downloads", 1151, FieldKind::Int16, 0};
inline constexpr RecordField Ratio{"Ratio", 1153, FieldKind::Int16, 0};
inline constexpr RecordField RatioType{"RatioType", 1155, FieldKind::Int16, 0};
inline constexpr RecordField PageLength{"PageLength", 1157, FieldKind::Word, 0};
inline constexpr RecordField ComputerType{"ComputerType", 1159, FieldKind::Int16, 0};
inline constexpr RecordField MinutesPerDay{"MinutesPerDay", 1161, FieldKind::Int16, 0};
inline constexpr RecordField DownloadBytesToday{"DownloadBytesToday", 1165, FieldKind::Int32, 0};
inline constexpr RecordField UploadKBytes{"UploadKBytes", 1173, FieldKind::Int32, 0};
inline constexpr RecordField DownloadKBytes{"DownloadKBytes", 1177, FieldKind::Int32, 0};
inline constexpr RecordField KillUser{"KillUser", 1184, FieldKind::Flag, 0};
inline constexpr RecordField Vip{"Vip", 1193, FieldKind::Flag, 0};
inline constexpr RecordField Comment{"Comment", 1205, FieldKind::String, 45};
inline constexpr RecordField UploadWeek{"UploadWeek", 1251, FieldKind::Int32, 0};
inline constexpr RecordField DownloadWeek{"DownloadWeek", 1255, FieldKind::Int32, 0};
inline constexpr RecordField TopUploadCps{"TopUploadCps", 1260, FieldKind::Int16, 0};
inline constexpr RecordField TopDownloadCps{"TopDownloadCps", 1262, FieldKind::Int16, 0};
inline constexpr RecordField ByteCredit{"ByteCredit", 1264, FieldKind::Int32, 0};
inline constexpr RecordField FileCredit{"FileCredit", 1268, FieldKind::Int16, 0};
inline constexpr RecordField UploadMonth{"UploadMonth", 1272, FieldKind::Int32, 0};
inline constexpr RecordField DownloadMonth{"DownloadMonth", 1276, FieldKind::Int32, 0};
inline constexpr RecordField ChatFlag{"ChatFlag", 1285, FieldKind::Flag, 0};
inline constexpr RecordField ComPort{"ComPort", 1306, FieldKind::Byte, 0};
inline constexpr RecordField BaudRate{"BaudRate", 1307, FieldKind::Int32, 0};
inline constexpr RecordField LockRate{"LockRate", 1311, FieldKind::Int32, 0};
inline constexpr RecordField Conference{"Conference", 1315, FieldKind::Byte, 0};
inline constexpr RecordField NodeNumber{"NodeNumber", 1316, FieldKind::Byte, 0};
inline constexpr RecordField MinutesLeft{"MinutesLeft", 1317, FieldKind::Int16, 0};
inline constexpr RecordField AnsiGraphics{"AnsiGraphics", 1319, FieldKind::Flag, 0};
inline constexpr RecordField LocalLogin{"LocalLogin", 1383, FieldKind::Flag, 0};
inline constexpr RecordField CommDriver{"CommDriver", 1384, FieldKind::Byte, 0};
}  // namespace caller_field

namespace config_field {
inline constexpr RecordField BoardName{"BoardName", 501, FieldKind::String, 30};
inline constexpr RecordField SysopName{"SysopName", 532, FieldKind::String, 255};
inline constexpr RecordField TextFileDir{"TextFileDir", 1798, FieldKind::String, 121};
inline constexpr RecordField ColorText1{"ColorText1", 1920, FieldKind::String, 10};
inline constexpr RecordField ColorText2{"ColorText2", 1931, FieldKind::String, 10};
inline constexpr RecordField ColorText3{"ColorText3", 1942, FieldKind::String, 10};
inline constexpr RecordField ColorText4{"ColorText4", 1953, FieldKind::String, 10};
inline constexpr RecordField SysopChatColor{"SysopChatColor", 3662, FieldKind::String, 10};
inline constexpr RecordField CallerChatColor{"CallerChatColor", 3673, FieldKind::String, 10};
inline constexpr RecordField PortIrq{"PortIrq", 5053, FieldKind::Byte, 0};
inline constexpr RecordField PortBase{"PortBase", 5054, FieldKind::Word, 0};
inline constexpr RecordField BbsLocation{"BbsLocation", 5271, FieldKind::String, 255};
// Entries of 16 bytes, each a string of at most 15 characters, from 0.
inline constexpr std::size_t kComputerTypeNames = 1232;
inline constexpr std::size_t kComputerTypeEntry = 16;
}  // namespace config_field

// Every field of each record, in offset order (for tools and tests).
extern const RecordField* const kCallerFields[];
extern const std::size_t kCallerFieldCount;
extern const RecordField* const kConfigFields[];
extern const std::size_t kConfigFieldCount;

namespace conference_field {
inline constexpr RecordField ConferenceName{"ConferenceName", 0, FieldKind::String, 16};
inline constexpr RecordField ConferencePath{"ConferencePath", 17, FieldKind::String, 255};
inline constexpr RecordField HasMessageBase{"HasMessageBase", 691, FieldKind::Byte, 0};
}  // namespace conference_field

namespace stats_field {
inline constexpr RecordField TotalCalls{"TotalCalls", 0, FieldKind::Int32, 0};
inline constexpr RecordField CallsToday{"CallsToday", 17, FieldKind::Word, 0};
}  // namespace stats_field

extern const RecordField* const kConferenceFields[];
extern const std::size_t kConferenceFieldCount;
extern const RecordField* const kStatsFields[];
extern const std::size_t kStatsFieldCount;

// ---- accessors ----------------------------------------------------------

template <std::size_t Size>
std::uint32_t RecordUnsigned(const std::array<std::uint8_t, Size>& b, std::size_t off, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[off + static_cast<std::size_t>(i)];
  return v;
}
template <std::size_t Size>
void SetRecordUnsigned(std::array<std::uint8_t, Size>& b, std::size_t off, int bytes,
                       std::uint32_t v) {
  for (int i = 0; i < bytes; ++i, v >>= 8)
    b[off + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}

inline int FieldBytes(FieldKind k) {
  switch (k) {
    case FieldKind::Int16:
    case FieldKind::Word: return 2;
    case FieldKind::Int32: return 4;
    default: return 1;
  }
}

// A number field's value, signed where the record has it signed.
template <std::size_t Size>
std::int32_t RecordNumber(const std::array<std::uint8_t, Size>& b, const RecordField& f) {
  const std::uint32_t u = RecordUnsigned(b, f.offset, FieldBytes(f.kind));
  if (f.kind == FieldKind::Int16) return static_cast<std::int16_t>(u);
  if (f.kind == FieldKind::Int32) return static_cast<std::int32_t>(u);
  return static_cast<std::int32_t>(u);
}
template <std::size_t Size>
void SetRecordNumber(std::array<std::uint8_t, Size>& b, const RecordField& f, std::int32_t v) {
  SetRecordUnsigned(b, f.offset, FieldBytes(f.kind), static_cast<std::uint32_t>(v));
}

// A string field: a length byte larger than the room, or one that would
// run past the record, reads as only what fits.
template <std::size_t Size>
String255 RecordString(const std::array<std::uint8_t, Size>& b, std::size_t offset,
                       std::size_t chars) {
  std::size_t len = b[offset];
  if (len > chars) len = chars;
  if (offset + 1 + len > Size) len = Size - offset - 1;
  return String255(std::string_view(reinterpret_cast<const char*>(b.data() + offset + 1), len));
}
template <std::size_t Size>
String255 RecordString(const std::array<std::uint8_t, Size>& b, const RecordField& f) {
  return RecordString(b, f.offset, f.chars);
}
template <std::size_t Size>
void SetRecordString(std::array<std::uint8_t, Size>& b, std::size_t offset, std::size_t chars,
                     const String255& value) {
  std::size_t len = value.Length() < chars ? value.Length() : chars;
  if (offset + 1 + len > Size) len = Size - offset - 1;
  b[offset] = static_cast<std::uint8_t>(len);
  for (std::size_t i = 0; i < len; ++i) b[offset + 1 + i] = value[i];
}
template <std::size_t Size>
void SetRecordString(std::array<std::uint8_t, Size>& b, const RecordField& f, const String255& v) {
  SetRecordString(b, f.offset, f.chars, v);
}
