#include "kit/interact/hot_keys.h"

#include "comm/timers.h"
#include "console/ansi_emulator.h"
#include "console/shared_text.h"
#include "console/text_format.h"
#include "kit/interact/door_input.h"
#include "kit/interact/status_bar.h"
#include "kit/output/door_output.h"
#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "kit/startup/port_open.h"
#include "platform/console.h"
#include "platform/intr.h"
#include "platform/keyboard.h"
#include "platform/pc_text.h"
#include "platform/runtime.h"
#include "platform/speaker.h"
#include "shell/environment.h"
#include "shell/run_program.h"

namespace {

namespace cf = caller_field;
namespace bf = config_field;

constexpr char kPromptDot = static_cast<char>(250);
constexpr std::size_t kTypeFileRoom = 76;

String255 TextFile(const char* name) { return RecordString(BbsConfig, bf::TextFileDir) + name; }

bool OnPage(std::uint8_t page) {
  return DoorSettings.StatusBarShown && DoorSettings.StatusPage == page;
}

String255 Mark(bool on) {
  String255 s;
  s += on ? static_cast<char>(kStatusMark) : ' ';
  return s;
}

void ToggleFlagMark(const RecordField& flag, const StatusCell& cell, std::uint8_t colour) {
  const bool on = RecordNumber(CallerRecord, flag) == 0;
  SetRecordNumber(CallerRecord, flag, on ? 1 : 0);
  if (OnPage(cell.page))
    StatusDrawField(on ? colour : DoorSettings.StatusLabelColor, DoorSettings.StatusBackColor,
                    cell.column, cell.row, Mark(on));
}

void ToggleVip() {
  ToggleFlagMark(cf::Vip, kVipMarkCell, kVipMarkColour);
  SysopClick();
}

// The speaker sweeps up when the mark goes off and down when it goes on.
void ToggleKillUser() {
  const bool wasOn = RecordNumber(CallerRecord, cf::KillUser) != 0;
  ToggleFlagMark(cf::KillUser, kKillMarkCell, kKillMarkColour);
  for (int i = 0; i <= 2000; ++i) {
    Sound(static_cast<std::uint16_t>(wasOn ? 2000 + i : 4000 - i));
    DelayMs(1);
  }
  NoSound();
}

void ChangeLevel(bool up) {
  std::uint16_t level = static_cast<std::uint16_t>(RecordNumber(CallerRecord, cf::SecurityLevel));
  if (up) {
    level = static_cast<std::uint16_t>(level + kLevelStep);
    if (level > kMaxLevel) level = kMaxLevel;
  } else {
    level = static_cast<std::uint16_t>(level - kLevelStep);
    if (level > kMaxLevel) level = 0;  // below 0 wraps high
  }
  SetRecordNumber(CallerRecord, cf::SecurityLevel, level);
  if (OnPage(kLevelCell.page))
    StatusDrawField(DoorSettings.StatusValueColor, DoorSettings.StatusBackColor, kLevelCell.column,
                    kLevelCell.row, NumberText(level, 3));
  SysopClick();
}

// Each direction has its own limit: an increase stops at 999 and a
// decrease at 0, and neither moves a value already past it the other way.
void ChangeMinutes(int delta) {
  const int was = MinutesAllowed;
  int m = was + delta;
  if (delta > 0 && m > kMaxMinutes) m = was > kMaxMinutes ? was : kMaxMinutes;
  if (delta < 0 && m < 0) m = was < 0 ? was : 0;
  MinutesAllowed = static_cast<std::int16_t>(m);
  if (OnPage(kMinutesCell.page))
    StatusDrawField(DoorSettings.StatusValueColor, DoorSettings.StatusBackColor,
                    kMinutesCell.column, kMinutesCell.row, NumberText(DoorMinutesLeft(), 3));
  SysopClick();
}

void Chat() {
  DoorShowFile(TextFile("CHATSTART"), false);
  std::uint8_t key = 0;
  do {
    key = DoorGetKey();
    if (key == 8) DoorWrite("\x1b[1D ");
    if (key == 13) DoorNewLine();
    String255 echo = RecordString(
        BbsConfig, DoorSettings.LastKeyRemote ? bf::CallerChatColor : bf::SysopChatColor);
    echo += static_cast<char>(key);
    DoorWrite(echo);
  } while (key != key::kEsc);
  DoorShowFile(TextFile("CHATEND"), false);
}

[[noreturn]] void ThrowOut() {
  DoorSetColors(15, 0);
  DoorClearScreen();
  DoorWriteLn("\x07");
  DoorWriteLn(kThrowOut);
  DoorWriteLn(String255(kStandby) + RecordString(BbsConfig, bf::BoardName));
  for (int i = 5; i >= 1; --i) {
    DoorWrite(NumberText(i, 0) + " ");
    DelayMs(200);
  }
  DoorWrite(kPoff);
  Halt(kExitThrownOut);
}

void SendGarbage() {
  const int n = Random(15) + 8;
  for (int i = 0; i < n; ++i) {
    String255 one;
    one += static_cast<char>(Random(222) + 33);
    DoorWrite(one);
  }
}

// Whatever the shell's end, the caller hears both messages, and nothing
// typed or received meanwhile survives.
void ShellToDos() {
  DoorWrite(kShellLeaving);
  SetEnvVar(String255(kShellPrompt));
  DoorShell(String255());
  DoorFlushAll();
  DoorWrite(kShellBack);
}

[[noreturn]] void Lockout() {
  SetRecordNumber(CallerRecord, cf::SecurityLevel, 0);
  DoorShowFile(TextFile("LOCKOUT"), false);
  DoorHangUp();
}

}  // namespace

void SysopClick() {
  Sound(200);
  DelayMs(5);
  NoSound();
}

PortStateRecord ShellPortState;

// The port's interrupts stay off while the door's memory is out: nothing
// may touch its buffers, so the caller's line is quiet meanwhile. What was
// sent before goes out first; with the interrupts off the ring would hold
// it until the shell ends, and the caller would not read the leaving text
// while the sysop is away. The slice given up sends the chip's last bytes.
std::uint16_t DoorShell(const String255& command) {
  String255 parameters;
  if (command.Length()) {
    parameters = String255(kShellCommandSwitch);
    parameters += command.View();
  }
  if (!DoorSettings.LocalMode) {
    LetOutputLeave();
    ReleaseTimeSlice();
    PortTable.PortSaveState(PortHandle, ShellPortState);
    PortTable.PortDeactivate(PortHandle, true);
  }
  const std::uint16_t result =
      RunProgram(String255(), parameters, swap::kShell, kShellMemoryWanted, true);
  if (!DoorSettings.LocalMode) {
    PortTable.PortRestoreState(PortHandle, ShellPortState);
    PortTable.PortActivate(PortHandle, true);
  }
  return result;
}

void TypeFilePrompt() {
  String255 line1(" ");
  line1 += CenterString(kTypeFileTitle, 80, kBoxHorizontal);
  String255 line2(" [^");
  for (std::size_t i = 0; i < kTypeFileRoom; ++i) line2 += kPromptDot;
  line2 += "^]";
  StatusShowLines(line1, line2);
  const std::uint8_t x = WhereX(), y = WhereY(), attr = TextAttr();
  TextColor(DoorSettings.StatusValueColor);
  TextBackground(DoorSettings.StatusBackColor);
  SetBiosCursor(3, 2);
  String255 name;
  for (;;) {
    const std::uint8_t c = ReadKey();
    if (c == 0) {
      ReadKey();  // an extended key's scan code is no part of a name
      continue;
    }
    if (c == 13) break;
    if (c == kEsc) {
      name.Clear();
      break;
    }
    if (c == 8) {
      if (!name.Empty()) {
        name.SetLength(name.Length() - 1);
        ConsoleWriteChar(8);
        ConsoleWriteChar(static_cast<std::uint8_t>(kPromptDot));
        ConsoleWriteChar(8);
      }
    } else if (c >= 32 && c <= 154 && name.Length() < kTypeFileRoom) {
      name += static_cast<char>(c);
      ConsoleWriteChar(c);
    }
  }
  GotoXY(x, y);
  SetTextAttr(attr);
  StatusShowPage(DoorSettings.StatusPage);
  if (!name.Empty() && FileExists(name)) {
    DoorNewLine();
    DoorShowFile(name, true);
  }
}

void ToggleScreenLines() {
  Registers r;
  r.ax = 0x1200;
  r.bx = 0x0010;
  r.cx = 0xFFFF;
  Intr(0x10, r);
  const bool egaOrVga = r.cx != 0xFFFF;
  const std::uint8_t attr = TextAttr();
  if (egaOrVga && !DoorSettings.ExtraLinesMode) {
    TextMode(kModeCo80 | kFont8x8);
    DoorSettings.ExtraLinesMode = true;
  } else {
    TextMode(DoorSettings.MonoDisplay ? kModeMono : kModeCo80);
    DoorSettings.ExtraLinesMode = false;
  }
  SetTextAttr(attr);
  if (DoorSettings.StatusBarShown) {
    Window(1, 3, 80, ScreenHeight());
    StatusShowPage(DoorSettings.StatusPage);
  } else {
    Window(1, 1, 80, ScreenHeight());
  }
}

bool HotKeyHandler(std::uint8_t& key) {
  if (key >= key::kF1 && key <= key::kF10) {
    StatusShowPage(static_cast<std::uint8_t>(key - key::kF1 + 1));
    return true;
  }
  const bool shifted = ShiftPressed();
  struct ShiftKey {
    std::uint8_t code;
    void (*action)();
  };
  static const ShiftKey kShiftKeys[] = {
      {key::kInsert, ToggleVip},
      {key::kDelete, ToggleKillUser},
      {key::kHome, [] { DoorWrite("\x07"); }},
      {key::kEnd, ToggleScreenLines},
      {key::kPgUp, [] { ChangeLevel(true); }},
      {key::kPgDn, [] { ChangeLevel(false); }},
      {key::kUp, [] { ChangeMinutes(1); }},
      {key::kDown, [] { ChangeMinutes(-1); }},
      {key::kRight, [] { ChangeMinutes(5); }},
      {key::kLeft, [] { ChangeMinutes(-5); }},
  };
  for (const ShiftKey& k : kShiftKeys)
    if (key == k.code) {
      if (!shifted) return false;
      k.action();
      return true;
    }
  switch (key) {
    case key::kAltC: Chat(); return true;
    case key::kAltQ: ThrowOut();
    case key::kAltH: DoorHangUp();
    case key::kAltG: SendGarbage(); return true;
    case key::kAltT: TypeFilePrompt(); return true;
    case key::kAltS: DoorClearScreen(); return true;
    case key::kAltJ: ShellToDos(); return true;
    case key::kAltL: Lockout();
    default: return false;
  }
}
