#include "platform/host/line_charset.h"

#include <algorithm>
#include <array>

#include "platform/host/bridges.h"
#include "platform/host/telnet.h"

namespace host {
namespace {

constexpr std::uint8_t kNul = 0, kBel = 7, kBs = 8, kHt = 9, kLf = 10, kFf = 12, kCr = 13;
constexpr int kTabStop = 8;

// The wire's own texts.
constexpr std::string_view kClearAndHome = "\x1b[2J\x1b[H";
// Before a line feed scrolls a row in: the PC console clears it in black
// whatever the colours, an xterm in the current background.
constexpr std::string_view kBlackBackground = "\x1b[0;40m";

// What one SGR parameter does on the PC console. Underline has no colour
// there and is bold; both blinks are one; concealed is black on black.
enum class Sgr : std::uint8_t {
  None,
  Reset,
  Bold,
  Blink,
  Reverse,
  Conceal,
  ReverseOff,
  Foreground,
  Background
};
constexpr int kSgrCount = 48;
constexpr std::array<Sgr, kSgrCount> MakeSgrTable() {
  std::array<Sgr, kSgrCount> t{};
  t[0] = Sgr::Reset;
  t[1] = t[4] = Sgr::Bold;
  t[5] = t[6] = Sgr::Blink;
  t[7] = Sgr::Reverse;
  t[8] = Sgr::Conceal;
  t[27] = Sgr::ReverseOff;
  for (int p = 30; p <= 37; ++p) t[p] = Sgr::Foreground;
  for (int p = 40; p <= 47; ++p) t[p] = Sgr::Background;
  return t;
}
constexpr std::array<Sgr, kSgrCount> kSgr = MakeSgrTable();

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  AppendNumber(out, n);
  out += final;
}

}  // namespace

// ---- toward the caller ------------------------------------------------------

void Utf8Writer::Write(const std::uint8_t* bytes, std::size_t count, std::string& wire) {
  m_wire = &wire;
  for (std::size_t i = 0; i < count; ++i) m_parser.PutChar(bytes[i], *this);
  m_wire = nullptr;
}

// A character in the last column takes the cursor to the next line at once,
// as on the PC console; an xterm would hold the wrap until the next one.
void Utf8Writer::Glyph(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F)
    *m_wire += static_cast<char>(c);
  else
    AppendGlyphUtf8(*m_wire, c);
  if (++m_col < kCallerCols) return;
  *m_wire += "\r\n";
  m_col = 0;
  m_row = std::min(m_row + 1, kCallerRows - 1);
}

void Utf8Writer::Print(std::uint8_t c) { Glyph(c); }

void Utf8Writer::ConsoleByte(std::uint8_t c) {
  switch (c) {
    case kCr:
      *m_wire += '\r';
      m_col = 0;
      break;
    case kLf: LineFeed(false); break;
    case kBs:
      if (m_col == 0) break;
      *m_wire += '\b';
      --m_col;
      break;
    case kBel: *m_wire += static_cast<char>(kBel); break;
    default: Glyph(c); break;
  }
}

void Utf8Writer::Control(std::uint8_t c) {
  switch (c) {
    case kLf: LineFeed(true); break;
    case kFf: ClearAndHome(); break;
    case kHt:
      *m_wire += '\t';
      m_col = std::min((m_col / kTabStop + 1) * kTabStop, kCallerCols - 1);
      break;
    case kNul: Glyph(' '); break;  // a blank cell on the PC, nothing to an xterm
    default: ConsoleByte(c); break;
  }
}

bool Utf8Writer::ColouredRow() const { return (m_reverse ? m_fg : m_bg) != 0; }

void Utf8Writer::LineFeed(bool blackRow) {
  if (blackRow && m_row == kCallerRows - 1 && ColouredRow()) {
    *m_wire += kBlackBackground;
    *m_wire += static_cast<char>(kLf);
    SendColours();
  } else {
    *m_wire += static_cast<char>(kLf);
  }
  m_row = std::min(m_row + 1, kCallerRows - 1);
}

void Utf8Writer::ClearAndHome() {
  *m_wire += kClearAndHome;
  m_col = m_row = 0;
}

void Utf8Writer::Move(int col, int row) {
  *m_wire += "\x1b[";
  AppendNumber(*m_wire, row + 1);
  *m_wire += ';';
  AppendNumber(*m_wire, col + 1);
  *m_wire += 'H';
  m_col = col;
  m_row = row;
}

void Utf8Writer::Colours(const CsiSequence& s) {
  for (int i = 0; i < s.ParamCount; ++i) {
    const int p = s.ParamOr(i, 0);
    switch (p >= 0 && p < kSgrCount ? kSgr[static_cast<std::size_t>(p)] : Sgr::None) {
      case Sgr::None: break;
      case Sgr::Reset:
        m_fg = 7;
        m_bg = 0;
        m_bold = m_blink = m_reverse = false;
        break;
      case Sgr::Bold: m_bold = true; break;
      case Sgr::Blink: m_blink = true; break;
      case Sgr::Reverse: m_reverse = true; break;
      case Sgr::Conceal: m_fg = m_bg = 0; break;
      case Sgr::ReverseOff: m_reverse = false; break;
      case Sgr::Foreground: m_fg = static_cast<std::uint8_t>(p - 30); break;
      case Sgr::Background: m_bg = static_cast<std::uint8_t>(p - 40); break;
    }
  }
}

// The colours whole, so that the terminal holds exactly what the PC
// console does, whatever parameters it would have read otherwise.
void Utf8Writer::SendColours() {
  std::string& w = *m_wire;
  w += "\x1b[0";
  if (m_bold) w += ";1";
  if (m_blink) w += ";5";
  if (m_reverse) w += ";7";
  w += ";3";
  w += static_cast<char>('0' + m_fg);
  w += ";4";
  w += static_cast<char>('0' + m_bg);
  w += 'm';
}

// Each sequence as the PC console carries it out: a move outside the
// screen is no move, ESC[J and ESC[K without a parameter clear the whole
// screen (homing the cursor) and the whole row, ESC[s and ESC[u keep the
// position only, and a sequence the console does not know is shown as the
// text it came as.
void Utf8Writer::Sequence(const CsiSequence& s, const PendingText& kept) {
  const int count = s.ParamValues[0] == 0 ? 1 : s.ParamValues[0];
  switch (s.Final) {
    case 'H':
    case 'f': {
      const int row = std::max(1, static_cast<int>(s.ParamValues[0]));
      const int col = std::max(1, static_cast<int>(s.ParamValues[1]));
      if (row <= kCallerRows && col <= kCallerCols) Move(col - 1, row - 1);
      break;
    }
    case 'A':
      if (m_row > 0) {
        const int by = std::min(count, m_row);
        AppendCsi(*m_wire, by, 'A');
        m_row -= by;
      }
      break;
    case 'B':
      if (m_row + count < kCallerRows) {
        AppendCsi(*m_wire, count, 'B');
        m_row += count;
      }
      break;
    case 'C':
      if (m_col + count < kCallerCols) {
        AppendCsi(*m_wire, count, 'C');
        m_col += count;
      }
      break;
    case 'D':
      if (m_col > 0) {
        const int by = std::min(count, m_col);
        AppendCsi(*m_wire, by, 'D');
        m_col -= by;
      }
      break;
    case 'J':
      switch (s.ParamOr(0, 2)) {
        case 0: *m_wire += "\x1b[0J"; break;
        case 1: *m_wire += "\x1b[1J"; break;
        case 2: ClearAndHome(); break;
      }
      break;
    case 'K':
      switch (s.ParamOr(0, 2)) {
        case 0: *m_wire += "\x1b[0K"; break;
        case 1: *m_wire += "\x1b[1K"; break;
        case 2: *m_wire += "\x1b[2K"; break;
      }
      break;
    case 'm':
      Colours(s);
      SendColours();
      break;
    case 's':
      m_savedCol = m_col;
      m_savedRow = m_row;
      break;
    case 'u': Move(m_savedCol, m_savedRow); break;
    case 'h':
    case 'l': break;  // modes: none that the PC console has
    default: AsText(kept, true); break;
  }
}

void Utf8Writer::AsText(const PendingText& kept, bool actOnControls) {
  for (std::size_t i = 0; i < kept.Length(); ++i) {
    const std::uint8_t c = kept[i];
    if (actOnControls && c == kFf)
      ClearAndHome();
    else
      ConsoleByte(c);
  }
}

void Utf8Writer::Abandoned(const PendingText& kept) { AsText(kept, false); }

// ---- from the caller --------------------------------------------------------

namespace {

struct Reverse {
  char32_t unicode;
  std::uint8_t byte;
};

// Bytes 128-255 by their Unicode characters, sorted.
std::array<Reverse, 128> MakeReverseTable() {
  std::array<Reverse, 128> t{};
  for (int b = 128; b < 256; ++b)
    t[static_cast<std::size_t>(b - 128)] = {Cp437ToUnicode(static_cast<std::uint8_t>(b)),
                                            static_cast<std::uint8_t>(b)};
  std::sort(t.begin(), t.end(),
            [](const Reverse& a, const Reverse& b) { return a.unicode < b.unicode; });
  return t;
}

constexpr char kUnknown = '?';
constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};  // by length
constexpr std::uint32_t kLargest = 0x10FFFF;

}  // namespace

std::uint8_t UnicodeToCp437(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  static const std::array<Reverse, 128> table = MakeReverseTable();
  const auto at = std::lower_bound(table.begin(), table.end(), c,
                                   [](const Reverse& r, char32_t u) { return r.unicode < u; });
  return at != table.end() && at->unicode == c ? at->byte : 0;
}

void Utf8Reader::Read(const std::uint8_t* bytes, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) Byte(bytes[i], out);
}

void Utf8Reader::Byte(std::uint8_t b, std::string& out) {
  if (m_need > 0) {
    if ((b & 0xC0) == 0x80) {
      m_code = m_code << 6 | (b & 0x3Fu);
      if (--m_need == 0) Finish(out);
      return;
    }
    // Cut short: the sequence so far is one unknown character, and this
    // byte starts afresh.
    out += kUnknown;
    m_need = 0;
  }
  if (b < 0x80) {
    out += static_cast<char>(b);
    return;
  }
  // The length a lead byte announces; C0 and C1 can only start an overlong
  // form, F5 and up one past Unicode, and the five- and six-byte forms are
  // read whole so that each is one unknown character.
  std::uint8_t length = 0;
  if ((b & 0xE0) == 0xC0)
    length = 2;
  else if ((b & 0xF0) == 0xE0)
    length = 3;
  else if ((b & 0xF8) == 0xF0)
    length = 4;
  else if ((b & 0xFC) == 0xF8)
    length = 5;
  else if ((b & 0xFE) == 0xFC)
    length = 6;
  if (length == 0) {  // a continuation byte alone, FE or FF
    out += kUnknown;
    return;
  }
  m_length = length;
  m_need = static_cast<std::uint8_t>(length - 1);
  m_code = b & (0x7Fu >> length);
}

void Utf8Reader::Finish(std::string& out) {
  const bool valid = m_length <= 4 && m_code >= kSmallest[m_length] && m_code <= kLargest &&
                     !(m_code >= 0xD800 && m_code <= 0xDFFF);
  const std::uint8_t byte = valid ? UnicodeToCp437(static_cast<char32_t>(m_code)) : 0;
  out += byte != 0 ? static_cast<char>(byte) : kUnknown;
}

// ---- which, when the caller is asked ------------------------------------------

LineCharset ChooseCharset(const CallerTerminalAnswer& answer) {
  return telnet::IsUtf8Charset(answer.charset) ? LineCharset::Utf8 : LineCharset::Cp437;
}

std::string CharsetReport(const CallerTerminalAnswer& a) {
  std::string s = ChooseCharset(a) == LineCharset::Utf8 ? "UTF-8" : "CP437";
  s += " (terminal ";
  s += a.terminalType.empty() ? std::string("not given") : a.terminalType;
  s += ", CHARSET ";
  if (!a.charset.empty())
    s += a.charset;
  else if (a.charsetRefused)
    s += "refused";
  else
    s += "not answered";
  if (a.timedOut) {
    s += ", nothing more within ";
    s += std::to_string(kCharsetAnswerMicros / 1000);
    s += " ms";
  }
  s += ")";
  return s;
}

}  // namespace host
