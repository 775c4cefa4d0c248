// The local ANSI emulator: every byte written locally passes through it one
// at a time, so the sysop's screen shows what the caller's terminal shows.
#pragma once

#include <cstdint>

#include "ansi/ansi_parser.h"
#include "platform/pstring.h"

// The parser's state, and the modes and place the sequences leave behind.
// The parameters' values and their ParamDefaulted flags come with each
// sequence (CsiSequence).
struct EmulatorRecord : AnsiParser {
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
