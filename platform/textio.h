// The runtime's text files: a record with a small buffer and three
// operations (read the next buffer, flush, close) chosen when it is opened.
// Line reading: a line ends at CR, an LF right after it is skipped, Ctrl-Z
// ends the file.
#pragma once

#include <cstdint>

#include "platform/pstring.h"

enum class TextState : std::uint8_t { Closed, Input, Output };

struct TextRec;
using TextFunc = std::uint16_t (*)(TextRec&);

struct TextRec {
  static constexpr std::uint16_t kNoHandle = 0xFFFF;
  std::uint16_t handle = kNoHandle;
  TextState state = TextState::Closed;
  std::uint16_t bufSize = 128;
  std::uint16_t bufPos = 0;
  std::uint16_t bufEnd = 0;
  std::uint8_t buffer[128] = {};
  TextFunc openFunc = nullptr;
  TextFunc inOutFunc = nullptr;
  TextFunc flushFunc = nullptr;
  TextFunc closeFunc = nullptr;
  char name[80] = {};
};

inline constexpr std::uint8_t kCtrlZ = 26;

// Each records a failure in the I/O result (runtime.h) and does nothing
// while an earlier failure is unread.
void Reset(TextRec& f);
void Close(TextRec& f);
bool Eof(TextRec& f);
// Reads up to the line end into s (cut at s's room), then skips the end.
template <std::size_t N>
void ReadLn(TextRec& f, PString<N>& s);
// One byte, whatever it is; Ctrl-Z and the end give Ctrl-Z.
std::uint8_t ReadChar(TextRec& f);
// True when the next byte is CR or the file is at its end.
bool Eoln(TextRec& f);
// Skips the rest of the line and its end.
void ReadLnSkip(TextRec& f);

// Implementation detail of ReadLn: reads into raw room.
void ReadLnInto(TextRec& f, std::uint8_t* chars, std::size_t room, std::size_t& length);

template <std::size_t N>
void ReadLn(TextRec& f, PString<N>& s) {
  std::uint8_t chars[N];
  std::size_t length = 0;
  ReadLnInto(f, chars, N, length);
  s.Assign(std::string_view(reinterpret_cast<const char*>(chars), length));
}
