#include "kit/interact/status_bar.h"

#include "console/ansi_emulator.h"
#include "console/text_format.h"
#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/console.h"
#include "platform/pc_text.h"

bool StatusHighlight = false;

namespace {

constexpr int kBarColumns = 80;

// A cell of the bar, unless it lies past column 80: the console would wrap
// it into the row below, which may be the door's.
void PutBarCell(std::uint8_t c, int& column) {
  if (column <= kBarColumns) ConsoleWriteChar(c);
  ++column;
}

struct SavedConsole {
  std::uint8_t x, y, attr;
};

SavedConsole SaveConsole() { return {WhereX(), WhereY(), TextAttr()}; }

void RestoreConsole(const SavedConsole& s) {
  GotoXY(s.x, s.y);
  SetTextAttr(s.attr);
  RestoreCursorShape();
}

namespace cf = caller_field;

String255 Pad(const RecordField& f, std::uint8_t width) {
  return PadText(RecordString(CallerRecord, f), width, ' ');
}
String255 Num(const RecordField& f, std::uint8_t width) {
  return NumberText(RecordNumber(CallerRecord, f), width);
}
bool Flag(const RecordField& f) { return RecordNumber(CallerRecord, f) != 0; }

String255 Mark() {
  String255 s;
  s += static_cast<char>(kStatusMark);
  return s;
}

void CallerPage() {
  StatusShowLines(String255(" User [^") + Pad(cf::UserName, 30) + "^][^" + Pad(cf::Location, 30) +
                      "^]  Vip [ ]",
                  String255(" Comment [^") + Pad(cf::Comment, 45) + "^]  Help F5-F8   Chat [ ]");
  if (Flag(cf::Vip))
    StatusDrawField(kVipMarkColour, DoorSettings.StatusBackColor, kVipMarkCell.column,
                    kVipMarkCell.row, Mark());
  if (Flag(cf::ChatFlag))
    StatusDrawField(kChatMarkColour, DoorSettings.StatusBackColor, kChatMarkCell.column,
                    kChatMarkCell.row, Mark());
}

void CountersPage() {
  StatusShowLines(String255(" LvL [^") + Num(cf::SecurityLevel, 3) + "^] UL(#/Mb) [^" +
                      Num(cf::Uploads, 5) + "^/^" +
                      NumberText(RecordNumber(CallerRecord, cf::UploadKBytes) / 1000000, 5) +
                      "^] Posted  [^" + Num(cf::MessagesPosted, 5) + "^] Calls [^" +
                      Num(cf::TimesCalled, 5) + "^]",
                  String255(" Min [^") + NumberText(DoorMinutesLeft(), 3) + "^] DL(#/Mb) [^" +
                      Num(cf::Downloads, 5) + "^/^" +
                      NumberText(RecordNumber(CallerRecord, cf::DownloadKBytes) / 1000000, 5) +
                      "^] Recived [^" + Num(cf::MessagesReceived, 5) + "^] Kill User [ ]");
  if (Flag(cf::KillUser))
    StatusDrawField(kKillMarkColour, DoorSettings.StatusBackColor, kKillMarkCell.column,
                    kKillMarkCell.row, Mark());
}

void TransferPage() {
  // The second line's middle label reads "UL Month" too, as it always has.
  StatusShowLines(
      String255(" UL Week [^") + Num(cf::UploadWeek, 11) + "^]      UL Month [^" +
          Num(cf::UploadMonth, 11) + "^]      Byte Cred [^" + Num(cf::ByteCredit, 11) + "^]",
      String255(" DL Week [^") + Num(cf::DownloadWeek, 11) + "^]      UL Month [^" +
          Num(cf::DownloadMonth, 11) + "^]      File Cred [^" + Num(cf::FileCredit, 11) + "^]");
}

void LinePage() {
  StatusShowLines(
      String255(" Baud rate  [^") + Num(cf::BaudRate, 5) + "^] Top UL CPS [^" +
          Num(cf::TopUploadCps, 4) + "^] Lastdate [^" + RecordString(CallerRecord, cf::LastDate) +
          "^] First date [^" + RecordString(CallerRecord, cf::FirstDate) + "^]",
      String255(" Lock rate [^") + Num(cf::LockRate, 6) + "^] Top DL CPS [^" +
          Num(cf::TopDownloadCps, 4) + "^] Lasttime [^" + RecordString(CallerRecord, cf::LastTime) +
          "^] Birthdate  [^" + RecordString(CallerRecord, cf::BirthDate) + "^]");
}

String255 WithArrows(const char* a, char arrow1, const char* b, char arrow2, const char* c) {
  String255 s(a);
  s += arrow1;
  s += b;
  s += arrow2;
  s += c;
  return s;
}

// The help pages, fixed texts as the sysop has always read them.
void HelpPage(std::uint8_t page) {
  switch (page) {
    case 5:
      StatusShowLines(
          " Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen",
          "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout");
      break;
    case 6:
      StatusShowLines(WithArrows(" Shift: [^", 24, "^] Inc Time 1 Min    [^", 26,
                                 "^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]"),
                      WithArrows("        [^", 25, "^] Dec Time 1 Min    [^", 27,
                                 "^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]"));
      break;
    case 7:
      StatusShowLines(
          " Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)",
          "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode");
      break;
    case 8:
      StatusShowLines(
          " [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys",
          " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar");
      break;
    default: break;
  }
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
  int column = WhereX() + WindMinX() - 1;
  for (std::size_t i = 0; i < text.Length(); ++i) {
    const std::uint8_t c = text[i];
    if (c == kStatusToggle) {
      StatusHighlight = !StatusHighlight;
      TextColor(StatusHighlight ? DoorSettings.StatusValueColor : DoorSettings.StatusLabelColor);
    } else {
      PutBarCell(c, column);
    }
  }
  // A full row has nothing left to clear; the cursor already stands below it.
  if (column <= kBarColumns) ClrEol();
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
      if (fg <= 6)
        fg = 7;
      else if (fg >= 8 && fg <= 14)
        fg = 15;
      else if (fg >= 128 && fg <= 134)
        fg = 135;
      else if (fg >= 136 && fg <= 142)
        fg = 143;
    }
  }
  const SavedConsole saved = SaveConsole();
  HideCursor();
  TextColor(fg);
  TextBackground(bg);
  SetBiosCursor(column, row);
  int at = column;
  for (std::size_t i = 0; i < text.Length(); ++i) PutBarCell(text[i], at);
  RestoreConsole(saved);
}

void StatusShowPage(std::uint8_t page) {
  switch (page) {
    case 1: CallerPage(); break;
    case 2: CountersPage(); break;
    case 3: TransferPage(); break;
    case 4: LinePage(); break;
    case 5:
    case 6:
    case 7:
    case 8: HelpPage(page); break;
    case 9: StatusShowLines(DoorSettings.StatusTitle, StatusAboutLine()); break;
    case 10: StatusRemove(); return;
    default: return;
  }
  DoorSettings.StatusPage = page;
}
