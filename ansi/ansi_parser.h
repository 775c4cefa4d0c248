// The escape-sequence parser: bytes in, events out. It knows nothing of the
// screen or the machine, so the local emulator, a test recorder or a count of
// the characters a text really shows can all sit behind the same parser.
//
// It reads what the kit sends: text, control bytes and CSI sequences with up
// to five decimal parameters. A "=" or "?" among the parameters is a private
// marker and changes nothing in the parsing. There are no intermediates: any
// byte other than a digit, ";", "=" or "?" ends a sequence as its final.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint8_t kMaxPendingChars = 10;
inline constexpr std::uint8_t kMaxParams = 5;
inline constexpr std::uint8_t kMaxParamDigits = 5;
// A larger number is taken as missing.
inline constexpr std::int32_t kMaxParamValue = 32767;

enum ParserStates : std::uint8_t {
  kGround = 0,
  kAfterEsc = 1,
  kAfterCsi = 2,
  kAfterSemicolon = 3,
  kInNumber = 4,
};

// A few bytes kept in order, cut silently at N. The parser includes
// nothing of the project, so that the host line can use it as well as the
// console above it.
template <std::size_t N>
class ParserText {
 public:
  ParserText() = default;
  explicit ParserText(std::string_view text) {
    for (char c : text) *this += c;
  }
  std::size_t Length() const { return m_length; }
  bool Empty() const { return m_length == 0; }
  std::uint8_t operator[](std::size_t i) const { return m_bytes[i]; }
  std::string_view View() const { return {reinterpret_cast<const char*>(m_bytes), m_length}; }
  void Clear() { m_length = 0; }
  ParserText& operator+=(char c) {
    if (m_length < N) m_bytes[m_length++] = static_cast<std::uint8_t>(c);
    return *this;
  }

 private:
  std::uint8_t m_bytes[N] = {};
  std::uint8_t m_length = 0;
};

// The bytes of a sequence as they came, the first kMaxPendingChars of them:
// what a receiver shows when a sequence does not act.
using PendingText = ParserText<kMaxPendingChars>;

// One complete CSI sequence.
static_assert(kMaxParams == 5, "a CsiSequence starts with every parameter missing");
struct CsiSequence {
  std::uint8_t Final = 0;
  // Parameters read, 1 to kMaxParams: ESC[m has one (missing), ESC[1;m two.
  std::uint8_t ParamCount = 1;
  // A missing parameter reads 1 here, with its ParamDefaulted flag on; so do
  // those past ParamCount.
  std::int16_t ParamValues[kMaxParams] = {1, 1, 1, 1, 1};
  // On where a parameter was empty or past kMaxParamValue: ESC[J and ESC[0J
  // differ only here.
  bool ParamDefaulted[kMaxParams] = {true, true, true, true, true};
  // The first "=" or "?" among the parameters, 0 without one.
  std::uint8_t Marker = 0;

  // Parameter i (from 0), or ifMissing where it was not given.
  int ParamOr(int i, int ifMissing) const { return ParamDefaulted[i] ? ifMissing : ParamValues[i]; }
};

// What the parser hands on. Every event arrives with the parser back in its
// ground state, so a receiver may feed the parser again.
class AnsiReceiver {
 public:
  // A byte outside any sequence, other than a control byte.
  virtual void Print(std::uint8_t c) = 0;
  // A control byte (below 32, ESC excepted) outside any sequence.
  virtual void Control(std::uint8_t c) = 0;
  // A complete sequence, whatever its final; `kept` ends with the final when
  // it still had room.
  virtual void Sequence(const CsiSequence& sequence, const PendingText& kept) = 0;
  // A sequence the parser gave up: ESC not followed by "[", two ";" in a row,
  // a sixth parameter. `kept` ends with the byte that ended it when it still
  // had room; the bytes after it are text again.
  virtual void Abandoned(const PendingText& kept) = 0;

 protected:
  ~AnsiReceiver() = default;
};

// The parser's state, a plain record: a sequence split over any number of
// writes goes on where it stopped.
struct AnsiParser {
  std::uint8_t ParserState = kGround;
  // Empty in the ground state; inside a sequence, its bytes so far.
  PendingText PendingChars;
  // The digits of each parameter; a sixth digit and more are dropped.
  ParserText<kMaxParamDigits> ParamTexts[kMaxParams];
  // 1-based number of the parameter being read.
  std::uint8_t ParamCount = 1;
  std::uint8_t Marker = 0;

  // Back to the ground state, dropping a sequence half read.
  void Reset();
  void PutChar(std::uint8_t c, AnsiReceiver& to);
  void Write(const char* text, std::size_t length, AnsiReceiver& to) {
    for (std::size_t i = 0; i < length; ++i) PutChar(static_cast<std::uint8_t>(text[i]), to);
  }
};
