#include "console/ansi_emulator.h"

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

void WritePendingAsText(bool actOnControls) {
  const PString<kMaxPendingChars> pending = Emulator.PendingChars;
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

void Reject() {
  WritePendingAsText(false);
  EmulatorReset();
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

void ApplyColourParameter(int p) {
  std::uint8_t attr = TextAttr();
  const auto swapHalves = [](std::uint8_t a) {
    return static_cast<std::uint8_t>(((a & 0x0F) << 4) | (a >> 4));
  };
  if (Emulator.ReverseOn) attr = swapHalves(attr);
  const std::uint8_t fg = attr & 0x0F;
  const std::uint8_t bg = attr & 0xF0;
  if (p == 0) {
    attr = 0x07;
    Emulator.ReverseOn = Emulator.BoldOn = Emulator.BlinkOn = false;
  } else if (p == 1 || p == 4) {
    Emulator.BoldOn = true;
  } else if (p == 5 || p == 6) {
    Emulator.BlinkOn = true;
  } else if (p == 7) {
    Emulator.ReverseOn = true;
  } else if (p == 8) {
    attr = 0x00;
  } else if (p == 27) {
    Emulator.ReverseOn = false;
  } else if (p >= 30 && p <= 37) {
    attr = static_cast<std::uint8_t>(bg + OtherColourOrder(static_cast<std::uint8_t>(p - 30)));
  } else if (p >= 40 && p <= 47) {
    attr = static_cast<std::uint8_t>(fg + 16 * OtherColourOrder(static_cast<std::uint8_t>(p - 40)));
  }
  if (Emulator.ReverseOn) attr = swapHalves(attr);
  if (Emulator.BoldOn) attr |= 0x08;
  if (Emulator.BlinkOn) attr |= 0x80;
  SetTextAttr(attr);
}

void Execute(std::uint8_t final) {
  EmulatorRecord& e = Emulator;
  for (int i = 0; i < kMaxParams; ++i) {
    const PString<kMaxParamDigits>& t = e.ParamTexts[i];
    long v = 0;
    for (std::size_t k = 0; k < t.Length(); ++k) v = v * 10 + (t[k] - '0');
    if (t.Empty() || v > 32767) {
      e.ParamValues[i] = 1;
      e.ParamDefaulted[i] = true;
    } else {
      e.ParamValues[i] = static_cast<std::int16_t>(v);
    }
  }
  if ((final == 'J' || final == 'K') && e.ParamDefaulted[0]) e.ParamValues[0] = 2;
  if ((final == 'A' || final == 'B' || final == 'C' || final == 'D') && e.ParamValues[0] == 0)
    e.ParamValues[0] = 1;
  if (final == 'm')
    for (int i = 0; i < kMaxParams; ++i)
      if (e.ParamDefaulted[i]) e.ParamValues[i] = 0;

  const int n = e.ParamValues[0];
  const int x = WhereX(), y = WhereY();
  switch (final) {
    case 'H':  // CUP
    case 'f':  // HVP
      Move(e.ParamValues[1], n);
      break;
    case 'A': Move(x, y - n); break;  // CUU
    case 'B': Move(x, y + n); break;  // CUD
    case 'C': Move(x + n, y); break;  // CUF
    case 'D': Move(x - n, y); break;  // CUB
    case 'J':  // ED
      if (n == 0) ClearRegion(x, y, kEraseCols, kEraseRows);
      else if (n == 1) ClearRegion(1, 1, x, y);
      else if (n == 2) ClearScreen();
      break;
    case 'K':  // EL
      if (n == 0) ClrEol();
      else if (n == 1) ClearRegion(1, y, x, y);
      else if (n == 2) ClearRegion(1, y, kEraseCols, y);
      break;
    case 'm':  // SGR
      for (int i = 0; i < e.ParamCount; ++i) ApplyColourParameter(e.ParamValues[i]);
      break;
    case 's':  // save cursor
      e.SavedCursorX = static_cast<std::uint8_t>(x);
      e.SavedCursorY = static_cast<std::uint8_t>(y);
      break;
    case 'u':  // restore cursor, without the clamping of a move
      GotoXY(e.SavedCursorX, e.SavedCursorY);
      break;
    case 'h':  // set mode
    case 'l':  // reset mode
      break;
    default:
      WritePendingAsText(true);
      break;
  }
}

}  // namespace

void EmulatorReset() {
  Emulator.PendingChars.Clear();
  Emulator.ParamCount = 1;
  for (int i = 0; i < kMaxParams; ++i) {
    Emulator.ParamTexts[i].Clear();
    Emulator.ParamDefaulted[i] = false;
  }
  Emulator.ParserState = kGround;
}

void ConsoleStartup() {
  Emulator = EmulatorRecord{};
  CursorShape = 'U';
  EmulatorReset();
}

void EmulatorWrite(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) EmulatorPutChar(static_cast<std::uint8_t>(text[i]));
}

void EmulatorPutChar(std::uint8_t c) {
  EmulatorRecord& e = Emulator;
  if (e.PendingChars.Length() < kMaxPendingChars) e.PendingChars += static_cast<char>(c);
  switch (e.ParserState) {
    case kGround:
      if (c == kEsc) {
        e.ParserState = kAfterEsc;
        return;
      }
      if (c == kLf) {
        // A row that scrolls in is cleared in black, whatever the background.
        const std::uint8_t attr = TextAttr();
        SetTextAttr(attr & 0x0F);
        ConsoleWriteChar(kLf);
        SetTextAttr(attr);
      } else if (c == kFf) {
        ClearScreen();
      } else if (c == kBel) {
        Beep();
      } else {
        ConsoleWriteChar(c);
      }
      e.PendingChars.Clear();
      return;
    case kAfterEsc:
      if (c == '[')
        e.ParserState = kAfterCsi;
      else
        Reject();
      return;
    default:
      if (c >= '0' && c <= '9') {
        PString<kMaxParamDigits>& t = e.ParamTexts[e.ParamCount - 1];
        if (t.Length() < kMaxParamDigits) t += static_cast<char>(c);
        e.ParserState = kInNumber;
      } else if (c == '=' || c == '?') {
        // private-mode markers carry no meaning here
      } else if (c == ';') {
        if (e.ParserState == kAfterSemicolon) {
          Reject();
          return;
        }
        e.ParserState = kAfterSemicolon;
        if (++e.ParamCount > kMaxParams) Reject();
      } else {
        Execute(c);
        EmulatorReset();
      }
      return;
  }
}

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
    case 'B': case 'b': start = 0; end = 7; break;
    case 'H': case 'h': start = 4; end = 7; break;
    case 'U': case 'u': start = 6; end = 7; break;
    case 'N': case 'n': start = 0x20; end = 0; break;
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
