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

// The cells of a page that the sysop's keys redraw in place: the page,
// and the field's column and row in the bar.
struct StatusCell {
  std::uint8_t page;
  std::uint8_t column;
  std::uint8_t row;
};
inline constexpr StatusCell kVipMarkCell{1, 78, 1};
inline constexpr StatusCell kChatMarkCell{1, 78, 2};
inline constexpr StatusCell kLevelCell{2, 7, 1};
inline constexpr StatusCell kMinutesCell{2, 7, 2};
inline constexpr StatusCell kKillMarkCell{2, 62, 2};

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
