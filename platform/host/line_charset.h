// A line's character set: the stage of a host line, beside telnet, that
// lets a caller on an xterm-class UTF-8 terminal see and type what a
// caller on a BBS terminal does. The kit keeps sending and receiving CP437
// and BBS ANSI; only the wire changes. No I/O here: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ansi/ansi_parser.h"

namespace host {

enum class LineCharset : std::uint8_t {
  Cp437,  // the bytes as the kit has them
  Utf8,   // CP437 as UTF-8, BBS ANSI as an xterm takes it
  Auto,   // asked of the caller's telnet client when the call starts
};

// The screen the kit draws for: the caller's 80x25.
inline constexpr int kCallerCols = 80;
inline constexpr int kCallerRows = 25;

// The kit's stream as an xterm-class terminal must be sent it to show what
// the PC console shows. The position (for the wrap at column 80 and the
// saved position) and the colours (for rows scrolled in) are learnt from
// the stream itself, with the escape-sequence parser.
class Utf8Writer final : private AnsiReceiver {
 public:
  // The most one byte of the kit's can become on the wire.
  static constexpr std::size_t kMostPerByte = 64;

  // Appends the wire form of the kit's bytes to `wire`.
  void Write(const std::uint8_t* bytes, std::size_t count, std::string& wire);

 private:
  void Print(std::uint8_t c) override;
  void Control(std::uint8_t c) override;
  void Sequence(const CsiSequence& s, const PendingText& kept) override;
  void Abandoned(const PendingText& kept) override;

  void Glyph(std::uint8_t c);
  // A byte as the PC console writes it: CR, LF, BS and BEL act, every
  // other byte is drawn.
  void ConsoleByte(std::uint8_t c);
  void AsText(const PendingText& kept, bool actOnControls);
  void LineFeed(bool blackRow);
  void ClearAndHome();
  void Colours(const CsiSequence& s);
  void SendColours();
  bool ColouredRow() const;
  void Move(int col, int row);

  AnsiParser m_parser;
  std::string* m_wire = nullptr;
  int m_col = 0, m_row = 0;  // zero-based
  int m_savedCol = 0, m_savedRow = 0;
  // The colours as the PC console keeps them: PC colour numbers before any
  // reversal, and the modes.
  std::uint8_t m_fg = 7, m_bg = 0;
  bool m_bold = false, m_blink = false, m_reverse = false;
};

// The caller's UTF-8 as CP437 bytes: a character CP437 has becomes its
// byte, any other '?'; a malformed, overlong or out-of-range sequence one
// '?'. A sequence split over any number of reads is still one character;
// the state is a few bytes.
class Utf8Reader {
 public:
  void Read(const std::uint8_t* bytes, std::size_t count, std::string& out);

 private:
  void Byte(std::uint8_t b, std::string& out);
  void Finish(std::string& out);

  std::uint32_t m_code = 0;
  std::uint8_t m_need = 0;    // continuation bytes still to come
  std::uint8_t m_length = 0;  // the sequence's whole length
};

// The CP437 byte for a Unicode character, 0 when CP437 has none: bytes
// 128-255 and ASCII only, so that no glyph a caller types or pastes
// becomes a control code.
std::uint8_t UnicodeToCp437(char32_t c);

// How long a line with ",auto" waits for the caller's client to answer.
inline constexpr std::uint64_t kCharsetAnswerMicros = 250'000;

// What the caller's client said when asked, and what it means.
struct CallerTerminalAnswer {
  std::string terminalType;  // TTYPE IS, empty without one
  std::string charset;       // the CHARSET agreed on, empty without one
  bool charsetRefused = false;
  bool timedOut = false;
};
LineCharset ChooseCharset(const CallerTerminalAnswer& answer);
// The sysop's line about it, after "COM1: ".
std::string CharsetReport(const CallerTerminalAnswer& answer);

}  // namespace host
