// Macro codes: "@NAME@" in a text replaced by a value of the caller, the
// board or the clock.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pstring.h"

inline constexpr std::size_t kConferenceRecordSize = 718;
inline constexpr std::size_t kBbsStatsRecordSize = 139;
inline constexpr int kMacroNameLimit = 21;

using ConferenceRecordBlock = std::array<std::uint8_t, kConferenceRecordSize>;
using BbsStatsRecordBlock = std::array<std::uint8_t, kBbsStatsRecordSize>;

namespace conference_field {
inline constexpr std::size_t kConferenceName = 0;  // up to 16 characters
inline constexpr std::size_t kConferenceNameChars = 16;
inline constexpr std::size_t kConferencePath = 17;
inline constexpr std::size_t kConferencePathChars = 255;
inline constexpr std::size_t kHasMessageBase = 691;
}  // namespace conference_field

namespace stats_field {
inline constexpr std::size_t kTotalCalls = 0;  // 32-bit signed
inline constexpr std::size_t kCallsToday = 17;  // 16-bit unsigned
}  // namespace stats_field

// The conference record last read; empty until one is.
extern ConferenceRecordBlock ConferenceRecord;

inline constexpr char kNoMessageBase[] = "NODIR";
inline constexpr char kRatioTypeUnknown[] = "unknown";

void ExpandMacros(String255& text);
void ConferenceLookup(std::uint8_t conference);

void MacroCodesStartup();
