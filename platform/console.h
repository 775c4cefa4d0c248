// The local text console (the runtime's screen unit): a window with a
// cursor and a current attribute over text video memory, written directly
// or through the video BIOS.
#pragma once

#include <cstdint>

// Text modes.
inline constexpr std::uint16_t kModeBw80 = 2;
inline constexpr std::uint16_t kModeCo80 = 3;
inline constexpr std::uint16_t kModeMono = 7;
inline constexpr std::uint16_t kFont8x8 = 0x0100;  // added to a mode: 43/50 rows

// Window in one-based screen places; an invalid window is ignored.
void Window(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
std::uint8_t WindMinX();  // one-based
std::uint8_t WindMinY();
std::uint8_t WindMaxX();
std::uint8_t WindMaxY();

// Cursor relative to the window; a place outside it is ignored.
void GotoXY(std::uint8_t x, std::uint8_t y);
std::uint8_t WhereX();
std::uint8_t WhereY();

std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
// A foreground above 15 sets blink: (colour and 15) + 128.
void TextColor(std::uint8_t colour);
void TextBackground(std::uint8_t colour);

void ClrScr();
void ClrEol();
// Writes one character at the cursor: CR, LF, BS and BEL act; every other
// byte is a glyph. The last column wraps and the bottom row scrolls.
void ConsoleWriteChar(std::uint8_t c);
void ConsoleWrite(const char* text);

// Rows of the current text mode (25, 43 or 50).
std::uint8_t ScreenHeight();

void TextMode(std::uint16_t mode);
std::uint16_t LastMode();

// Writing into video memory (on) or through the video BIOS (off).
bool DirectVideo();
void SetDirectVideo(bool on);

// Standard output: through the console, and kept for the host's stdout.
void StdOutWrite(const char* text);
void StdOutWriteLn(const char* text);
// Standard error: a line for the host's stderr alone, never on the local
// screen; while the sysop's screen is up it waits until the screen closes.
void StdErrWriteLn(const char* text);
// A line on standard error for a sysop who has no screen to watch the door
// on (a headless machine), at once; nothing when the sysop's screen is up.
void HeadlessNoticeLn(const char* text);
