// Macro codes: "@NAME@" in a text replaced by a value of the caller, the
// board or the clock.
#pragma once

#include <array>
#include <cstdint>

#include "kit/startup/host_files.h"
#include "platform/pstring.h"

inline constexpr std::size_t kConferenceRecordSize = 718;
inline constexpr std::size_t kBbsStatsRecordSize = 139;
inline constexpr int kMacroNameLimit = 21;

using ConferenceRecordBlock = std::array<std::uint8_t, kConferenceRecordSize>;
using BbsStatsRecordBlock = std::array<std::uint8_t, kBbsStatsRecordSize>;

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

// The conference record last read; empty until one is.
extern ConferenceRecordBlock ConferenceRecord;

inline constexpr char kNoMessageBase[] = "NODIR";
inline constexpr char kRatioTypeUnknown[] = "unknown";

void ExpandMacros(String255& text);
void ConferenceLookup(std::uint8_t conference);

void MacroCodesStartup();
