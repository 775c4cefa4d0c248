#include "ansi/ansi_parser.h"

#include <array>

namespace {

constexpr std::uint8_t kEsc = 27;

constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::size_t kParserStateCount = kInNumber + 1;

// What the parser tells bytes apart by.
enum ByteClass : std::uint8_t {
  kOtherByte,
  kControlByte,  // below 32, ESC excepted
  kEscByte,
  kBracketByte,    // "["
  kDigitByte,      // "0" to "9"
  kMarkerByte,     // "=" or "?"
  kSemicolonByte,  // ";"
  kByteClasses,
};

constexpr std::array<std::uint8_t, 256> MakeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < kFirstPrintable; ++c) classes[c] = kControlByte;
  classes[kEsc] = kEscByte;
  classes['['] = kBracketByte;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigitByte;
  classes['='] = classes['?'] = kMarkerByte;
  classes[';'] = kSemicolonByte;
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClassOf = MakeByteClasses();

enum class Action : std::uint8_t {
  kPrint,
  kControl,
  kKeep,    // the byte is only kept
  kDigit,   // added to the parameter being read
  kMarker,  // noted, nothing else
  kNextParam,
  kDispatch,  // the final: the sequence goes to the receiver
  kAbandon,
};

struct Transition {
  std::uint8_t next;
  Action action;
};

using Row = std::array<Transition, kByteClasses>;

// Once inside the parameters, the three states differ only at ";": two in a
// row abandon the sequence.
constexpr Row ParameterRow(std::uint8_t self, Transition semicolon) {
  const Transition dispatch{kGround, Action::kDispatch};
  return {{
      dispatch,                     // other
      dispatch,                     // control
      dispatch,                     // ESC
      dispatch,                     // "["
      {kInNumber, Action::kDigit},  // digit
      {self, Action::kMarker},      // "=" "?"
      semicolon,                    // ";"
  }};
}

// Indexed by state, then by byte class.
constexpr std::array<Row, kParserStateCount> kTransitions = {{
    // kGround
    {{
        {kGround, Action::kPrint},    // other
        {kGround, Action::kControl},  // control
        {kAfterEsc, Action::kKeep},   // ESC
        {kGround, Action::kPrint},    // "["
        {kGround, Action::kPrint},    // digit
        {kGround, Action::kPrint},    // "=" "?"
        {kGround, Action::kPrint},    // ";"
    }},
    // kAfterEsc: only "[" goes on
    {{
        {kGround, Action::kAbandon},
        {kGround, Action::kAbandon},
        {kGround, Action::kAbandon},
        {kAfterCsi, Action::kKeep},
        {kGround, Action::kAbandon},
        {kGround, Action::kAbandon},
        {kGround, Action::kAbandon},
    }},
    ParameterRow(kAfterCsi, {kAfterSemicolon, Action::kNextParam}),
    ParameterRow(kAfterSemicolon, {kGround, Action::kAbandon}),
    ParameterRow(kInNumber, {kAfterSemicolon, Action::kNextParam}),
}};

CsiSequence Convert(const AnsiParser& p, std::uint8_t final) {
  CsiSequence s;
  s.Final = final;
  s.ParamCount = p.ParamCount;
  s.Marker = p.Marker;
  // Those past ParamCount were never given: they stay missing.
  for (int i = 0; i < p.ParamCount; ++i) {
    const ParserText<kMaxParamDigits>& t = p.ParamTexts[i];
    if (t.Empty()) continue;
    std::int32_t v = 0;
    for (std::size_t k = 0; k < t.Length(); ++k) v = v * 10 + (t[k] - '0');
    if (v > kMaxParamValue) continue;
    s.ParamValues[i] = static_cast<std::int16_t>(v);
    s.ParamDefaulted[i] = false;
  }
  return s;
}

// The end of a sequence, either way: the parser is back in its ground state
// before the receiver acts.
void Dispatch(AnsiParser& p, std::uint8_t final, AnsiReceiver& to) {
  const CsiSequence sequence = Convert(p, final);
  const PendingText kept = p.PendingChars;
  p.Reset();
  to.Sequence(sequence, kept);
}

void Abandon(AnsiParser& p, AnsiReceiver& to) {
  const PendingText kept = p.PendingChars;
  p.Reset();
  to.Abandoned(kept);
}

// A byte of a sequence, kept so that the sequence can be shown as it came.
// The actions are tested in turn, the commonest first, rather than through
// one jump table that every byte of every sequence would share and keep
// mispredicting.
void InSequence(AnsiParser& p, Action action, std::uint8_t c, AnsiReceiver& to) {
  p.PendingChars += static_cast<char>(c);
  if (action == Action::kDigit) {
    p.ParamTexts[p.ParamCount - 1] += static_cast<char>(c);
  } else if (action == Action::kDispatch) {
    Dispatch(p, c, to);
  } else if (action == Action::kNextParam) {
    if (++p.ParamCount > kMaxParams) Abandon(p, to);  // a sixth parameter
  } else if (action == Action::kMarker) {
    if (p.Marker == 0) p.Marker = c;
  } else if (action == Action::kAbandon) {
    Abandon(p, to);
  }
}

}  // namespace

void AnsiParser::Reset() {
  PendingChars.Clear();
  // Only the parameters read so far can hold digits.
  for (int i = 0; i < ParamCount && i < kMaxParams; ++i) ParamTexts[i].Clear();
  ParamCount = 1;
  Marker = 0;
  ParserState = kGround;
}

// Text is most of what passes: it takes the short way.
void AnsiParser::PutChar(std::uint8_t c, AnsiReceiver& to) {
  const Transition t = kTransitions[ParserState][kClassOf[c]];
  ParserState = t.next;
  if (t.action == Action::kPrint)
    to.Print(c);
  else if (t.action == Action::kControl)
    to.Control(c);
  else
    InSequence(*this, t.action, c, to);
}
