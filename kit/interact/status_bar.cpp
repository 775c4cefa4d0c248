#include "kit/interact/status_bar.h"

#include "console/ansi_emulator.h"
#include "kit/startup/door_settings.h"
#include "platform/console.h"

bool StatusHighlight = false;

namespace {

constexpr char kBoxHorizontal = static_cast<char>(196);

struct SavedConsole {
  std::uint8_t x, y, attr;
};

SavedConsole SaveConsole() { return {WhereX(), WhereY(), TextAttr()}; }

void RestoreConsole(const SavedConsole& s) {
  GotoXY(s.x, s.y);
  SetTextAttr(s.attr);
  RestoreCursorShape();
}

// The information and help pages arrive with the sysop's hot keys; the
// about page and the removal are what the door's start needs.
void ShowAboutPage() {
  StatusShowLines(DoorSettings.StatusTitle, StatusAboutLine());
  DoorSettings.StatusPage = 9;
}

}  // namespace

void StatusBarStartup() { StatusHighlight = false; }

String255 StatusAboutLine() {
  String255 s;
  s += kBoxHorizontal;
  s += kBoxHorizontal;
  s += "[ ^VOLSAR^ door kit version ^2.67^ ]";
  s += kBoxHorizontal;
  s += kBoxHorizontal;
  return s;
}

void StatusWriteLine(const String255& text) {
  for (std::size_t i = 0; i < text.Length(); ++i) {
    const std::uint8_t c = text[i];
    if (c == kStatusToggle) {
      StatusHighlight = !StatusHighlight;
      TextColor(StatusHighlight ? DoorSettings.StatusValueColor : DoorSettings.StatusLabelColor);
    } else {
      ConsoleWriteChar(c);
    }
  }
  ClrEol();
}

void StatusShowLines(const String255& line1, const String255& line2) {
  SavedConsole saved = SaveConsole();
  HideCursor();
  TextColor(DoorSettings.StatusLabelColor);
  TextBackground(DoorSettings.StatusBackColor);
  SetBiosCursor(1, 1);
  StatusWriteLine(line1);
  SetBiosCursor(1, 2);
  StatusWriteLine(line2);
  if (!DoorSettings.StatusBarShown) {
    Window(1, 3, 80, ScreenHeight());
    saved.y = static_cast<std::uint8_t>(saved.y - 2);
  }
  DoorSettings.StatusBarShown = true;
  RestoreConsole(saved);
}

void StatusRemove() {
  if (!DoorSettings.StatusBarShown) return;
  SavedConsole saved = SaveConsole();
  HideCursor();
  Window(1, 1, 80, ScreenHeight());
  GotoXY(1, 1);
  ClrEol();
  GotoXY(1, 2);
  ClrEol();
  saved.y = static_cast<std::uint8_t>(saved.y + 2);
  DoorSettings.StatusBarShown = false;
  RestoreConsole(saved);
}

void StatusDrawField(std::uint8_t fg, std::uint8_t bg, std::uint8_t column, std::uint8_t row,
                     const String255& text) {
  if ((row != 1 && row != 2) || column < 1 || column > 80) return;
  if (DoorSettings.MonoDisplay) {
    if (bg == 7) {
      fg = fg <= 128 ? 0 : 128;
    } else {
      bg = 0;
      if (fg <= 6) fg = 7;
      else if (fg >= 8 && fg <= 14) fg = 15;
      else if (fg >= 128 && fg <= 134) fg = 135;
      else if (fg >= 136 && fg <= 142) fg = 143;
    }
  }
  const SavedConsole saved = SaveConsole();
  HideCursor();
  TextColor(fg);
  TextBackground(bg);
  SetBiosCursor(column, row);
  for (std::size_t i = 0; i < text.Length(); ++i) ConsoleWriteChar(text[i]);
  RestoreConsole(saved);
}

void StatusShowPage(std::uint8_t page) {
  switch (page) {
    case 9: ShowAboutPage(); break;
    case 10: StatusRemove(); break;
    default: break;
  }
}
