// The local ANSI emulator: every byte written locally passes through it one
// at a time, so the sysop's screen shows what the caller's terminal shows.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

inline constexpr std::uint8_t kMaxPendingChars = 10;
inline constexpr std::uint8_t kMaxParams = 5;
inline constexpr std::uint8_t kMaxParamDigits = 5;

enum ParserStates : std::uint8_t {
  kGround = 0,
  kAfterEsc = 1,
  kAfterCsi = 2,
  kAfterSemicolon = 3,
  kInNumber = 4,
};

struct EmulatorRecord {
  std::uint8_t ParserState = kGround;
  // Kept so an invalid sequence can be shown as it came.
  PString<kMaxPendingChars> PendingChars;
  PString<kMaxParamDigits> ParamTexts[kMaxParams];
  std::int16_t ParamValues[kMaxParams] = {};
  bool ParamDefaulted[kMaxParams] = {};
  std::uint8_t ParamCount = 1;  // 1-based number of the parameter being read
  bool ReverseOn = false;
  bool BoldOn = false;
  bool BlinkOn = false;
  std::uint8_t SavedCursorX = 1;
  std::uint8_t SavedCursorY = 1;
  // When the last local beep began, in hundredths of a second after
  // midnight; −1: none yet.
  std::int32_t LastBeepStart = -1;
};

extern EmulatorRecord Emulator;

// The shape RestoreCursorShape puts back.
extern char CursorShape;

void EmulatorWrite(const char* text, std::size_t length);
template <std::size_t N>
void EmulatorWrite(const PString<N>& text) {
  EmulatorWrite(text.View().data(), text.Length());
}
void EmulatorPutChar(std::uint8_t c);
void EmulatorReset();

// Start-up of the console unit: the emulator in its ground state.
void ConsoleStartup();

void Beep();
void ClearScreen();
void SetCursorShape(char letter);
void HideCursor();
void RestoreCursorShape();
// Places the hardware cursor at an absolute screen place, outside the window.
void SetBiosCursor(std::uint8_t column, std::uint8_t row);
bool ShiftPressed();
