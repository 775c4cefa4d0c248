// Files opened with an explicit DOS sharing mode, since the BBS and other
// nodes may hold the same files open.
#pragma once

#include <cstdint>

#include "platform/pstring.h"
#include "platform/textio.h"

inline constexpr std::uint8_t kShareModeDefault = 2;  // read and write, no sharing bits

// The open mode byte the next opening uses (DOS layout).
extern std::uint8_t ShareMode;

void SetShareMode(bool othersMayRead, bool othersMayWrite);
void AssignSharedText(TextRec& f, const String255& name, bool othersMayRead, bool othersMayWrite);
std::uint16_t SharedTextOpen(TextRec& f);
std::uint16_t SharedTextRead(TextRec& f);
std::uint16_t SharedTextClose(TextRec& f);
bool FileExists(const String255& name);

void SharedTextStartup();
