// The sysop's two-line bar at the top of the local screen; drawn through
// the local console only, never sent to the caller.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

inline constexpr char kStatusToggle = '^';
inline constexpr std::uint8_t kStatusMark = 4;        // the diamond drawn into "[ ]"
inline constexpr std::uint8_t kVipMarkColour = 138;   // blinking light green
inline constexpr std::uint8_t kChatMarkColour = 140;  // blinking light red
inline constexpr std::uint8_t kKillMarkColour = 140;

extern bool StatusHighlight;

void StatusShowPage(std::uint8_t page);
void StatusShowLines(const String255& line1, const String255& line2);
void StatusRemove();
void StatusDrawField(std::uint8_t fg, std::uint8_t bg, std::uint8_t column, std::uint8_t row,
                     const String255& text);
void StatusWriteLine(const String255& text);
// Line 2 of page 9.
String255 StatusAboutLine();

void StatusBarStartup();
