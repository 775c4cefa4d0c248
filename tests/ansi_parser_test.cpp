// The escape-sequence parser on its own: bytes in, the events a recorder
// hears out. Bytes come from serial lines and sockets in arbitrary pieces, so
// every input is also fed split at each byte and one byte at a time.
#include "ansi/ansi_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// A macro so that literal concatenation keeps a following digit out of the
// escape ("\x1b" "1", not "\x1b1").
#define ESC "\x1b"

// One byte as the events show it: controls as ^X, bytes from 127 up in hex.
std::string Show(std::uint8_t c) {
  if (c < 32) return {'^', static_cast<char>(c + 64)};
  if (c >= 127) {
    static const char kHex[] = "0123456789ABCDEF";
    return {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
  }
  return {static_cast<char>(c)};
}

std::string Show(const PendingText& kept) {
  std::string s;
  for (std::size_t i = 0; i < kept.Length(); ++i) s += Show(kept[i]);
  return s;
}

// Every event as a line of text; consecutive printed bytes make one event, so
// that a split input gives the same lines as a whole one.
class Recorder final : public AnsiReceiver {
 public:
  explicit Recorder(const AnsiParser& parser) : m_parser(parser) {}

  std::vector<std::string> events;

  void Print(std::uint8_t c) override {
    CheckGround();
    if (!m_inText) events.push_back("text ");
    m_inText = true;
    events.back() += Show(c);
  }
  void Control(std::uint8_t c) override { Add("ctl " + Show(c)); }
  void Sequence(const CsiSequence& s, const PendingText& kept) override {
    std::string e = "csi ";
    if (s.Marker != 0) e += static_cast<char>(s.Marker);
    e += s.Final == ' ' ? "SP" : Show(s.Final);
    e += ' ';
    EXPECT_GE(s.ParamCount, 1);
    EXPECT_LE(s.ParamCount, kMaxParams);
    for (int i = 0; i < kMaxParams; ++i) {
      if (s.ParamDefaulted[i]) {
        EXPECT_EQ(s.ParamValues[i], 1) << "a missing parameter reads 1";
      } else {
        EXPECT_LT(i, s.ParamCount) << "a parameter past ParamCount was not given";
      }
      EXPECT_EQ(s.ParamOr(i, -7), s.ParamDefaulted[i] ? -7 : s.ParamValues[i]);
      if (i >= s.ParamCount) continue;
      if (i > 0) e += ';';
      e += s.ParamDefaulted[i] ? "-" : std::to_string(s.ParamValues[i]);
    }
    Add(e + " <" + Show(kept) + ">");
  }
  void Abandoned(const PendingText& kept) override { Add("abandon <" + Show(kept) + ">"); }

 private:
  void Add(std::string e) {
    CheckGround();
    m_inText = false;
    events.push_back(std::move(e));
  }
  // The header promises it: a receiver may feed the parser again.
  void CheckGround() {
    EXPECT_EQ(m_parser.ParserState, kGround);
    EXPECT_TRUE(m_parser.PendingChars.Empty());
  }

  const AnsiParser& m_parser;
  bool m_inText = false;
};

std::vector<std::string> Feed(const std::vector<std::string>& chunks) {
  AnsiParser parser;
  Recorder recorder(parser);
  for (const std::string& chunk : chunks) parser.Write(chunk.data(), chunk.size(), recorder);
  return recorder.events;
}

struct Row {
  const char* name;
  std::string input;
  std::vector<std::string> events;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const std::vector<Row> kRows = {
    // ---- text and controls ----
    {"text", "Hello, caller", {"text Hello, caller"}},
    {"controls between text",
     "a\r\nb\b\t\f\a\x01\x1a\0"s,
     {"text a", "ctl ^M", "ctl ^J", "text b", "ctl ^H", "ctl ^I", "ctl ^L", "ctl ^G", "ctl ^A",
      "ctl ^Z", "ctl ^@"}},
    {"bytes from 127 up are text", "\x7f\xb0\xdb\xff", {"text \\x7F\\xB0\\xDB\\xFF"}},
    {"sequence bytes outside a sequence are text", "[1;2=?]m", {"text [1;2=?]m"}},
    {"text around a sequence", "a" ESC "[1mb", {"text a", "csi m 1 <^[[1m>", "text b"}},
    {"an ESC left open at the end holds back", "ab" ESC, {"text ab"}},
    {"a sequence left open at the end holds back", ESC "[1;2", {}},

    // ---- parameters: missing is not 0 ----
    {"ESC[2J", ESC "[2J", {"csi J 2 <^[[2J>"}},
    {"ESC[J has its parameter missing", ESC "[J", {"csi J - <^[[J>"}},
    {"ESC[0J has it 0", ESC "[0J", {"csi J 0 <^[[0J>"}},
    {"ESC[5;10H", ESC "[5;10H", {"csi H 5;10 <^[[5;10H>"}},
    {"ESC[0;0H", ESC "[0;0H", {"csi H 0;0 <^[[0;0H>"}},
    {"ESC[;7H misses the first", ESC "[;7H", {"csi H -;7 <^[[;7H>"}},
    {"ESC[5;H misses the second", ESC "[5;H", {"csi H 5;- <^[[5;H>"}},
    {"ESC[1;m has two parameters", ESC "[1;m", {"csi m 1;- <^[[1;m>"}},
    {"five parameters, ten bytes kept", ESC "[0;1;5;34;47m", {"csi m 0;1;5;34;47 <^[[0;1;5;34>"}},
    {"32767 is the largest", ESC "[32767A", {"csi A 32767 <^[[32767A>"}},
    {"past 32767 is missing", ESC "[32768A", {"csi A - <^[[32768A>"}},
    {"a sixth digit is dropped", ESC "[000005;3H", {"csi H 0;3 <^[[000005;3>"}},
    {"five digits kept past 32767 are missing", ESC "[4000000B", {"csi B - <^[[4000000B>"}},
    {"two sequences in a row", ESC "[1m" ESC "[2J", {"csi m 1 <^[[1m>", "csi J 2 <^[[2J>"}},
    {"save and restore", ESC "[s" ESC "[u", {"csi s - <^[[s>", "csi u - <^[[u>"}},

    // ---- private markers change nothing ----
    {"ESC[?25h", ESC "[?25h", {"csi ?h 25 <^[[?25h>"}},
    {"ESC[=7l", ESC "[=7l", {"csi =l 7 <^[[=7l>"}},
    {"a marker between digits", ESC "[1?2m", {"csi ?m 12 <^[[1?2m>"}},
    {"the first marker is the one", ESC "[?=1h", {"csi ?h 1 <^[[?=1h>"}},
    {"a marker after a ;", ESC "[1;?2m", {"csi ?m 1;2 <^[[1;?2m>"}},

    // ---- any other byte is a final, known or not ----
    {"an unknown final", ESC "[12x", {"csi x 12 <^[[12x>"}},
    {"ESC ends a sequence as its final", ESC "[" ESC "[2J", {"csi ^[ - <^[[^[>", "text [2J"}},
    {"a control ends a sequence as its final", ESC "[3\f", {"csi ^L 3 <^[[3^L>"}},
    {"an intermediate ends a sequence as its final", ESC "[1 q", {"csi SP 1 <^[[1 >", "text q"}},
    {"[ after CSI is a final", ESC "[[A", {"csi [ - <^[[[>", "text A"}},
    {"a high byte is a final", ESC "[5\xb0", {"csi \\xB0 5 <^[[5\\xB0>"}},
    {"a long sequence keeps ten bytes", ESC "[1;2;3;4;5x", {"csi x 1;2;3;4;5 <^[[1;2;3;4;>"}},

    // ---- sequences given up ----
    {"ESC then not [", ESC "q", {"abandon <^[q>"}},
    {"ESC ESC", ESC ESC "[2J", {"abandon <^[^[>", "text [2J"}},
    {"ESC then a control keeps the control", ESC "\n", {"abandon <^[^J>"}},
    {"two ; in a row", ESC "[5;;7m", {"abandon <^[[5;;>", "text 7m"}},
    {"two ; at the start", ESC "[;;H", {"abandon <^[[;;>", "text H"}},
    {"a sixth parameter: the 5 is lost", ESC "[1;2;3;4;5;6m", {"abandon <^[[1;2;3;4;>", "text 6m"}},
    {"a sequence after an abandoned one",
     ESC "[1;;m" ESC "[2;3H",
     {"abandon <^[[1;;>", "text m", "csi H 2;3 <^[[2;3H>"}},
};

class AnsiParserEvents : public ::testing::TestWithParam<Row> {};

TEST_P(AnsiParserEvents, WholeSplitAndByteByByte) {
  const Row& r = GetParam();
  EXPECT_EQ(Feed({r.input}), r.events) << "whole";
  for (std::size_t at = 1; at < r.input.size(); ++at)
    EXPECT_EQ(Feed({r.input.substr(0, at), r.input.substr(at)}), r.events) << "split at " << at;

  AnsiParser parser;
  Recorder recorder(parser);
  for (const char c : r.input) parser.PutChar(static_cast<std::uint8_t>(c), recorder);
  EXPECT_EQ(recorder.events, r.events) << "byte by byte";
}

std::string TestName(const ::testing::TestParamInfo<Row>& info) {
  std::string s;
  for (const char* p = info.param.name; *p; ++p)
    s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Inputs, AnsiParserEvents, ::testing::ValuesIn(kRows), TestName);

// Every state against a byte of every class: where the parser goes and what
// it tells the receiver.
TEST(AnsiParserTransitions, EveryStateAgainstEveryKindOfByte) {
  enum Heard { kNothing, kText, kCtl, kCsi, kAbandon };
  struct Cell {
    std::uint8_t next;
    Heard heard;
  };
  const std::string bytes = "a\n" ESC "[7?;";  // other, control, ESC, "[", digit, marker, ";"
  struct StateRow {
    const char* prefix;  // what brings a fresh parser into the state
    std::uint8_t state;
    Cell cells[7];
  };
  const Cell csi{kGround, kCsi}, text{kGround, kText}, abandon{kGround, kAbandon};
  // clang-format off
  const StateRow rows[] = {
      {"", kGround,
       {text, {kGround, kCtl}, {kAfterEsc, kNothing}, text, text, text, text}},
      {ESC, kAfterEsc,
       {abandon, abandon, abandon, {kAfterCsi, kNothing}, abandon, abandon, abandon}},
      {ESC "[", kAfterCsi,
       {csi, csi, csi, csi, {kInNumber, kNothing}, {kAfterCsi, kNothing},
        {kAfterSemicolon, kNothing}}},
      {ESC "[1;", kAfterSemicolon,
       {csi, csi, csi, csi, {kInNumber, kNothing}, {kAfterSemicolon, kNothing}, abandon}},
      {ESC "[1", kInNumber,
       {csi, csi, csi, csi, {kInNumber, kNothing}, {kInNumber, kNothing},
        {kAfterSemicolon, kNothing}}},
  };
  // clang-format on
  const char* const kHeard[] = {"", "text", "ctl", "csi", "abandon"};
  for (const StateRow& row : rows) {
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      AnsiParser parser;
      Recorder recorder(parser);
      const std::string prefix = row.prefix;
      parser.Write(prefix.data(), prefix.size(), recorder);
      ASSERT_EQ(parser.ParserState, row.state) << "after " << Show(PendingText(prefix));
      ASSERT_TRUE(recorder.events.empty());

      parser.PutChar(static_cast<std::uint8_t>(bytes[b]), recorder);
      const std::string where = "state " + std::to_string(row.state) + ", byte " +
                                Show(static_cast<std::uint8_t>(bytes[b]));
      EXPECT_EQ(parser.ParserState, row.cells[b].next) << where;
      const std::string heard =
          recorder.events.empty() ? "" : recorder.events[0].substr(0, recorder.events[0].find(' '));
      EXPECT_EQ(heard, kHeard[row.cells[b].heard]) << where;
      EXPECT_LE(recorder.events.size(), 1u) << where;
      // Inside a sequence every byte is kept; outside, nothing is.
      if (parser.ParserState == kGround) {
        EXPECT_TRUE(parser.PendingChars.Empty()) << where;
      } else {
        EXPECT_EQ(parser.PendingChars.Length(), prefix.size() + 1) << where;
      }
    }
  }
}

TEST(AnsiParserReset, DropsASequenceHalfReadAndStartsAfresh) {
  AnsiParser parser;
  Recorder recorder(parser);
  const std::string before = ESC "[1;22;?3";
  parser.Write(before.data(), before.size(), recorder);
  parser.Reset();
  EXPECT_EQ(parser.ParserState, kGround);
  EXPECT_TRUE(parser.PendingChars.Empty());
  EXPECT_EQ(parser.ParamCount, 1);
  for (const auto& t : parser.ParamTexts) EXPECT_TRUE(t.Empty());
  const std::string after = "m" ESC "[4m";
  parser.Write(after.data(), after.size(), recorder);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"text m", "csi m 4 <^[[4m>"}));
}

}  // namespace
