#include "console/ansi_emulator.h"

#include <array>

#include "platform/bios_data.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/intr.h"
#include "platform/pc_text.h"
#include "platform/speaker.h"

EmulatorRecord Emulator;
char CursorShape = 'U';

namespace {

// The erase operations assume the caller's 80x25 screen, whatever the
// console's real size.
constexpr int kEraseCols = 80;
constexpr int kEraseRows = 25;

constexpr std::uint8_t kPlainAttr = 0x07;  // light grey on black
constexpr std::uint8_t kConcealedAttr = 0x00;
constexpr std::uint8_t kBrightBit = 0x08;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kForegroundBits = 0x0F;
constexpr std::uint8_t kBackgroundBits = 0xF0;

// What one SGR parameter does to the attribute and the modes.
enum class SgrEffect : std::uint8_t {
  kNone,
  kReset,
  kBold,
  kBlink,
  kReverse,
  kConceal,
  kReverseOff,
  kForeground,
  kBackground,
};

struct SgrRule {
  std::uint8_t first, last;
  SgrEffect effect;
};

// The PC has no underline in colour, so 4 is bold; both blinks are one.
// clang-format off
constexpr SgrRule kSgrRules[] = {
    {0, 0, SgrEffect::kReset},         {1, 1, SgrEffect::kBold},
    {4, 4, SgrEffect::kBold},          {5, 6, SgrEffect::kBlink},
    {7, 7, SgrEffect::kReverse},       {8, 8, SgrEffect::kConceal},
    {27, 27, SgrEffect::kReverseOff},  {30, 37, SgrEffect::kForeground},
    {40, 47, SgrEffect::kBackground},
};
// clang-format on

struct SgrAction {
  SgrEffect effect = SgrEffect::kNone;
  std::uint8_t colour = 0;  // the PC colour of a foreground or background
};

constexpr int kSgrActionCount = 48;  // past the last rule; any higher number does nothing

constexpr std::array<SgrAction, kSgrActionCount> MakeSgrActions() {
  std::array<SgrAction, kSgrActionCount> actions{};
  for (const SgrRule& r : kSgrRules) {
    const bool colour = r.effect == SgrEffect::kForeground || r.effect == SgrEffect::kBackground;
    for (int p = r.first; p <= r.last; ++p)
      actions[p] = {r.effect, colour ? OtherColourOrder(static_cast<std::uint8_t>(p - r.first))
                                     : std::uint8_t{0}};
  }
  return actions;
}
constexpr std::array<SgrAction, kSgrActionCount> kSgrActions = MakeSgrActions();

SgrAction SgrActionOf(int p) {
  return p >= 0 && p < kSgrActionCount ? kSgrActions[p] : SgrAction{};
}

void WritePendingAsText(const PendingText& pending, bool actOnControls) {
  for (std::size_t i = 0; i < pending.Length(); ++i) {
    const std::uint8_t c = pending[i];
    if (actOnControls && c == kFf)
      ClearScreen();
    else if (actOnControls && c == kBel)
      Beep();
    else
      ConsoleWriteChar(c);
  }
}

// A move takes any coordinate below 1 as 1; the console ignores a target
// outside its window.
void Move(int x, int y) {
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  if (x > 255 || y > 255) return;
  GotoXY(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y));
}

void ClearRowPart(int x1, int x2) {
  GotoXY(static_cast<std::uint8_t>(x1), WhereY());
  if (x2 == kEraseCols) {
    ClrEol();
    return;
  }
  for (int x = x1; x <= x2; ++x) ConsoleWriteChar(' ');
}

void ClearRegion(int x1, int y1, int x2, int y2) {
  const std::uint8_t savedX = WhereX(), savedY = WhereY();
  GotoXY(static_cast<std::uint8_t>(x1), static_cast<std::uint8_t>(y1));
  if (y1 == y2) {
    ClearRowPart(x1, x2);
  } else {
    ClearRowPart(x1, kEraseCols);
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
      GotoXY(1, static_cast<std::uint8_t>(y));
      ClearRowPart(1, kEraseCols);
    }
    GotoXY(1, static_cast<std::uint8_t>(y2));
    ClearRowPart(1, x2);
  }
  GotoXY(savedX, savedY);
}

std::uint8_t SwapHalves(std::uint8_t a) {
  return static_cast<std::uint8_t>(((a & kForegroundBits) << 4) | (a >> 4));
}

void ApplyColourParameter(int p) {
  EmulatorRecord& e = Emulator;
  std::uint8_t attr = TextAttr();
  // Colours apply to the unreversed attribute.
  if (e.ReverseOn) attr = SwapHalves(attr);
  const std::uint8_t fg = attr & kForegroundBits;
  const std::uint8_t bg = attr & kBackgroundBits;
  const SgrAction a = SgrActionOf(p);
  switch (a.effect) {
    case SgrEffect::kNone: break;
    case SgrEffect::kReset:
      attr = kPlainAttr;
      e.ReverseOn = e.BoldOn = e.BlinkOn = false;
      break;
    case SgrEffect::kBold: e.BoldOn = true; break;
    case SgrEffect::kBlink: e.BlinkOn = true; break;
    case SgrEffect::kReverse: e.ReverseOn = true; break;
    case SgrEffect::kConceal: attr = kConcealedAttr; break;
    case SgrEffect::kReverseOff: e.ReverseOn = false; break;
    // The bright bit and the blink bit come back from the modes below.
    case SgrEffect::kForeground: attr = static_cast<std::uint8_t>(bg | a.colour); break;
    case SgrEffect::kBackground: attr = static_cast<std::uint8_t>(fg | a.colour << 4); break;
  }
  if (e.ReverseOn) attr = SwapHalves(attr);
  if (e.BoldOn) attr |= kBrightBit;
  if (e.BlinkOn) attr |= kBlinkBit;
  SetTextAttr(attr);
}

void Execute(const CsiSequence& s, const PendingText& kept) {
  EmulatorRecord& e = Emulator;
  const int x = WhereX(), y = WhereY();
  // Moves go at least one place: ESC[0A is ESC[A.
  const int count = s.ParamValues[0] == 0 ? 1 : s.ParamValues[0];
  switch (s.Final) {
    case 'H':  // CUP
    case 'f':  // HVP
      Move(s.ParamValues[1], s.ParamValues[0]);
      break;
    case 'A': Move(x, y - count); break;  // CUU
    case 'B': Move(x, y + count); break;  // CUD
    case 'C': Move(x + count, y); break;  // CUF
    case 'D': Move(x - count, y); break;  // CUB
    case 'J':  // ED: ESC[J clears the whole window, ESC[0J from the cursor on
      switch (s.ParamOr(0, 2)) {
        case 0: ClearRegion(x, y, kEraseCols, kEraseRows); break;
        case 1: ClearRegion(1, 1, x, y); break;
        case 2: ClearScreen(); break;
      }
      break;
    case 'K':  // EL: ESC[K clears the whole row, ESC[0K from the cursor on
      switch (s.ParamOr(0, 2)) {
        case 0: ClrEol(); break;
        case 1: ClearRegion(1, y, x, y); break;
        case 2: ClearRegion(1, y, kEraseCols, y); break;
      }
      break;
    case 'm':  // SGR: a missing parameter is 0, so ESC[m resets
      for (int i = 0; i < s.ParamCount; ++i) ApplyColourParameter(s.ParamOr(i, 0));
      break;
    case 's':  // SCP
      e.SavedCursorX = static_cast<std::uint8_t>(x);
      e.SavedCursorY = static_cast<std::uint8_t>(y);
      break;
    case 'u':  // RCP, without the clamping of a move
      GotoXY(e.SavedCursorX, e.SavedCursorY);
      break;
    case 'h':  // SM
    case 'l':  // RM
      break;
    default:  // shown as it came, though an FF or BEL in it still acts
      WritePendingAsText(kept, true);
      break;
  }
}

// The local screen behind the emulator's parser.
class LocalScreen final : public AnsiReceiver {
 public:
  void Print(std::uint8_t c) override { ConsoleWriteChar(c); }

  void Control(std::uint8_t c) override {
    switch (c) {
      case kLf: {
        // A row that scrolls in is cleared in black, whatever the background.
        const std::uint8_t attr = TextAttr();
        SetTextAttr(attr & kForegroundBits);
        ConsoleWriteChar(kLf);
        SetTextAttr(attr);
        break;
      }
      case kFf: ClearScreen(); break;
      case kBel: Beep(); break;
      // CR and BS are the console's; the other controls are glyphs.
      default: ConsoleWriteChar(c); break;
    }
  }

  void Sequence(const CsiSequence& s, const PendingText& kept) override { Execute(s, kept); }

  // Shown as it came; ESC shows as the PC's arrow glyph.
  void Abandoned(const PendingText& kept) override { WritePendingAsText(kept, false); }
};

LocalScreen Screen;

}  // namespace

void EmulatorReset() { Emulator.Reset(); }

void ConsoleStartup() {
  Emulator = EmulatorRecord{};
  CursorShape = 'U';
  EmulatorReset();
}

void EmulatorWrite(const char* text, std::size_t length) { Emulator.Write(text, length, Screen); }

void EmulatorPutChar(std::uint8_t c) { Emulator.PutChar(c, Screen); }

// A beep holds the door for its quarter of a second, so a run of bells (a
// caller's, or a picture's) would hold the node as long: a beep may begin
// only 500 ms or more after the last one began, midnight between or not. A
// clock set back lets the next one sound.
static bool BeepMayBegin() {
  constexpr std::int32_t kBeepSpacing = 50;  // hundredths
  constexpr std::int32_t kHundredthsPerDay = 8640000;
  const DosTime t = DosGetTime();
  const std::int32_t now = ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  std::int32_t& last = Emulator.LastBeepStart;
  const std::int32_t since = (now - last + kHundredthsPerDay) % kHundredthsPerDay;
  if (last >= 0 && since < kBeepSpacing) return false;
  last = now;
  return true;
}

void Beep() {
  if (!BeepMayBegin()) return;
  Sound(400);
  Delay(150);
  Sound(300);
  Delay(100);
  NoSound();
}

void ClearScreen() { ClrScr(); }

void SetCursorShape(char letter) {
  std::uint8_t start, end;
  switch (letter) {
    // clang-format off
    case 'B': case 'b': start = 0; end = 7; break;
    case 'H': case 'h': start = 4; end = 7; break;
    case 'U': case 'u': start = 6; end = 7; break;
    case 'N': case 'n': start = 0x20; end = 0; break;
    // clang-format on
    default: return;
  }
  Registers r;
  r.ax = 0x0100;
  r.SetCh(start);
  r.SetCl(end);
  Intr(0x10, r);
  if (letter != 'N' && letter != 'n') CursorShape = letter;
}

void HideCursor() { SetCursorShape('N'); }
void RestoreCursorShape() { SetCursorShape(CursorShape); }

void SetBiosCursor(std::uint8_t column, std::uint8_t row) {
  Registers r;
  r.ax = 0x0200;
  r.bx = 0;
  r.SetDh(static_cast<std::uint8_t>(row - 1));
  r.SetDl(static_cast<std::uint8_t>(column - 1));
  Intr(0x10, r);
}

bool ShiftPressed() {
  return (PeekB(bda::kSegment, bda::kShiftFlags) & (kRightShift | kLeftShift)) != 0;
}
