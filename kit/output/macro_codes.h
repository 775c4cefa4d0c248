// Macro codes: "@NAME@" in a text replaced by a value of the caller, the
// board or the clock.
#pragma once

#include <array>
#include <cstdint>

#include "kit/startup/host_files.h"
#include "platform/pstring.h"

inline constexpr int kMacroNameLimit = 21;

using ConferenceRecordBlock = std::array<std::uint8_t, kConferenceRecordSize>;
using BbsStatsRecordBlock = std::array<std::uint8_t, kBbsStatsRecordSize>;

// The conference record last read; empty until one is.
extern ConferenceRecordBlock ConferenceRecord;

inline constexpr char kNoMessageBase[] = "NODIR";
inline constexpr char kRatioTypeUnknown[] = "unknown";

void ExpandMacros(String255& text);
void ConferenceLookup(std::uint8_t conference);

void MacroCodesStartup();
