// The info door: its configuration lines and its one screen.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

inline constexpr int kInfoLineCount = 40;
inline constexpr int kHeaderLines = 4;
inline constexpr int kInfoPairCount = 18;

// Line n of the configuration is entry n - 1.
extern String255 InfoLines[kInfoLineCount];

inline constexpr char kInfoConfigName[] = ".\\MIRAVELT.CFG";
// Bytes read from it at most, as if the file ended there: 40 lines of 255
// characters with CR LF are 10280; the rest is room for longer lines, of
// which only the first 255 characters are kept anyway.
inline constexpr std::uint32_t kInfoConfigReadLimit = 16384;
inline constexpr char kInfoConfigMissing[] = "\\MIRAVELT.CFG not found";

inline constexpr char kPictureName[] = "MIRAVELT.ANS";
inline constexpr char kDemoName[] = "DEMO";
// 59 characters: a blank first, four "^" for the status bar, four blanks last.
inline constexpr char kDoorBanner[] = " ^Miravelt^ info door version 1.00 for ^PC-Express^ BBS    ";
static_assert(sizeof kDoorBanner - 1 == 59);
inline constexpr std::uint8_t kTitleWidth = 84;
// What --version prints: the door's name and version, and its kit's.
inline constexpr char kVersionLine[] = "Miravelt 1.00 (VOLSAR 2.67)";
inline constexpr char kClosingPrompt[] = "@X03 Press any key to resume to @X05pc/x@X03! ";
static_assert(sizeof kClosingPrompt - 1 == 46);

inline constexpr std::uint8_t kLabelColour = 5;  // magenta
inline constexpr std::uint8_t kValueColour = 3;  // cyan

// Where pair k (1-based) is drawn.
struct PairPlace {
  std::uint8_t row, labelColumn, valueColumn;
};
PairPlace InfoPairPlace(int k);
const String255& InfoLabel(int k);
const String255& InfoValue(int k);

void ReadInfoConfig();
void ShowInfoScreen();
// The door's program body.
void MiraveltMain();
