#include "kit/interact/door_input.h"

#include "kit/interact/hot_keys.h"

#include "comm/modem.h"
#include "comm/port_services.h"
#include "comm/timers.h"
#include "console/text_format.h"
#include "kit/output/door_output.h"
#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "kit/startup/port_open.h"
#include "platform/bios_data.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/intr.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

bool TimeWarned = false;
bool InactivityWarned = false;
TickTimer InactivityTimer;

namespace {

// Which extended scan codes fold to scan + 128, which to scan + 6.
struct FoldRange {
  std::uint8_t low, high;
  std::int16_t add;
};
constexpr FoldRange kFoldRanges[] = {
    {15, 25, 128}, {30, 38, 128}, {44, 50, 128},  {59, 68, 128}, {71, 73, 128},
    {75, 75, 128}, {77, 77, 128}, {79, 127, 128}, {128, 140, 6},
};

// The caller's cursor keys after ESC "[".
struct AnsiKey {
  char letter;
  std::uint8_t code;
};
constexpr AnsiKey kAnsiCursorKeys[] = {
    {'A', key::kUp},    {'B', key::kDown}, {'D', key::kLeft},
    {'C', key::kRight}, {'H', key::kHome}, {'K', key::kEnd},
};

// Empties the BIOS keyboard buffer: head := tail, in two accesses with
// interrupts left on. The machine's keyboard moves the tail only inside
// the BIOS key calls (interrupt 16h), never between these two, so there
// is nothing to hold off.
void DropLocalTypeAhead() {
  PokeW(bda::kSegment, bda::kKbdHead, PeekW(bda::kSegment, bda::kKbdTail));
}

// Both warnings: on the line above the cursor, two beeps, cursor back.
void WriteWarning(const String255& text) {
  DoorWrite(String255("\x1b[1A"));
  DoorWrite(String255("\x07\x07"));
  DoorWrite(text + "\x1b[1B\x1b[" + NumberText(static_cast<std::int32_t>(text.Length()), 0) + "D");
}

// Set once the call is ending for output that does not leave: a wait for
// room in its own texts ends it at once.
bool OutputStalled = false;

[[noreturn]] void InactivityExpiry() {
  DoorShowFile(RecordString(BbsConfig, config_field::TextFileDir) + kTimeoutFile, false);
  DoorNewLine();
  DoorSettings.UsePipeCodes = true;
  DoorWrite(String255(kInactivityOccured) + TimeText('E'));
  DoorWrite(String255(" on ") + DateText('L') + ".");
  DoorHangUp();
}

[[noreturn]] void TimeExpiry() {
  DoorSetColors(7, 0);
  DoorNewLine();
  DoorWrite(kTimeExpired);
  DoorHangUp();
}

}  // namespace

constexpr std::int32_t kHangUpDrainTicks = 18;  // about a second
// The keyboard BIOS's look at the next key, which leaves it there, and
// the scan code Alt+H gives.
constexpr std::uint8_t kKeyboardBios = 0x16;
constexpr std::uint16_t kBiosKeyWaiting = 0x0100;
constexpr std::uint8_t kAltHScan = 0x23;

// The last screens (TIMEOUT, LOCKOUT, the time-expired line, the shell's
// leaving text) are still on their way: a caller who is there reads them
// before the line drops or goes quiet, one who takes nothing holds the
// node about a second at most.
void LetOutputLeave() {
  if (PortHandle == nullptr) return;  // a local call: nothing is on its way
  TickTimer t;
  TimerStart(t, kHangUpDrainTicks);
  while (PortCarrier(PortHandle) && DoorOutputPending() && !TimerExpired(t)) ReleaseTimeSlice();
}

void DoorInputStartup() {
  TimeWarned = false;
  InactivityWarned = false;
  InactivityTimer = TickTimer{};
  OutputStalled = false;
}

// The minutes really elapsed since the start, by date and time, so a call
// may run across midnight and over any number of hours; seconds are not
// counted, so the value steps at the full minute.
std::int16_t DoorMinutesLeft() {
  const ClockReading now = ReadClock();
  const std::int64_t elapsed = static_cast<std::int64_t>(now.day - StartDay) * 1440 +
                               (now.time.hour * 60 + now.time.minute) -
                               (StartHour * 60 + StartMinute);
  std::int64_t left = MinutesAllowed - elapsed;
  if (left < -32768) left = -32768;
  if (left > 32767) left = 32767;
  return static_cast<std::int16_t>(left);
}

// DTR dropped for a moment and raised again: the caller is gone, the line
// is the BBS's again. A record that could not be made has nothing to do.
void DoorHangUp() {
  if (!DoorSettings.LocalMode) {
    LetOutputLeave();
    if (DoorModem != nullptr) ModemHangUp(DoorModem, 0, true);
  }
  Halt(0);
}

bool SysopHangsUp() {
  Registers r;
  r.ax = kBiosKeyWaiting;
  Intr(kKeyboardBios, r);
  if ((r.flags & kZeroFlag) != 0 || r.Ah() != kAltHScan || r.Al() != 0) return false;
  ReadLocalKey();
  return true;
}

void DoorOutputStalled() {
  if (OutputStalled) DoorHangUp();
  OutputStalled = true;
  DoorFlushOutput();
  InactivityExpiry();
}

void DoorSetColors(std::uint8_t fg, std::uint8_t bg) {
  if (!DoorSettings.Ansi) return;
  const bool saved = DoorSettings.UsePipeCodes;
  DoorSettings.UsePipeCodes = true;
  DoorWrite(String255("|") + TwoDigits(fg) + "|" + TwoDigits(static_cast<std::int16_t>(bg + 40)));
  DoorSettings.UsePipeCodes = saved;
}

std::uint8_t FoldScanCode(std::uint8_t scan) {
  for (const FoldRange& r : kFoldRanges)
    if (scan >= r.low && scan <= r.high) return static_cast<std::uint8_t>(scan + r.add);
  return scan;
}

std::uint8_t ReadLocalKey() {
  const std::uint8_t c = ReadKey();
  if (c != 0) return c;
  return FoldScanCode(ReadKey());
}

std::uint8_t ReadRemoteKey() {
  DoorWaitTransmitReady();
  std::uint8_t c = 0;
  PortTable.PortGetChar(PortHandle, c);
  if (PortError != 0) PortFlushIn(PortHandle);
  return c;
}

bool DoorKeyAvailable() {
  if (KeyPressed()) return true;
  return !DoorSettings.LocalMode && PortTable.PortCharReady(PortHandle);
}

std::uint8_t DoorWaitKey() {
  for (;;) {
    std::uint8_t k = 0;
    DoorSettings.LastKeyRemote = true;
    TimerStartSeconds(InactivityTimer, DoorSettings.InactivityLimit);
    InactivityWarned = false;
    for (;;) {
      if (DoorSettings.CarrierCheck && !PortCarrier(PortHandle)) {
        StdOutWriteLn(kNoCarrierExitMessage);
        Halt(kExitNoCarrier);
      }
      if (KeyPressed()) {
        k = ReadLocalKey();
        DoorSettings.LastKeyRemote = false;
        // A used hot key restarts the wait as if it had just begun.
        if (!DoorSettings.HotKeysOff && HotKeyHandler(k)) break;
      } else if (!DoorSettings.LocalMode && PortTable.PortCharReady(PortHandle)) {
        k = ReadRemoteKey();
      }
      ReleaseTimeSlice();
      if (TimerElapsedSeconds(InactivityTimer) >= DoorSettings.InactivityWarning &&
          !InactivityWarned) {
        InactivityWarned = true;
        WriteWarning(String255(kInactivityWarning) +
                     NumberText(DoorSettings.InactivityLimit - DoorSettings.InactivityWarning, 0) +
                     " sec.");
      }
      if (DoorSettings.TimeLimitCheck) {
        const std::int16_t m = DoorMinutesLeft();
        if (m == 2 && !TimeWarned) {
          TimeWarned = true;
          WriteWarning(kTimeWarning);
        } else if (m == 0) {
          TimeExpiry();
        }
      }
      // A key read in the same pass as an expiry is lost: the expiry comes first.
      if (TimerElapsedSeconds(InactivityTimer) >= DoorSettings.InactivityLimit) InactivityExpiry();
      if (k != 0) return k;
    }
  }
}

std::uint8_t DoorGetKey() {
  std::uint8_t k = DoorWaitKey();
  if (!DoorSettings.LastKeyRemote) {
    DropLocalTypeAhead();
    return k;
  }
  if (k == key::kEsc) {
    TickTimer rest;
    TimerStart(rest, kAnsiSequenceTicks);
    bool available = DoorKeyAvailable();
    while (!available && !TimerExpired(rest)) {
      ReleaseTimeSlice();
      available = DoorKeyAvailable();
    }
    if (available) {
      k = DoorWaitKey();
      if (k == '[') {
        k = DoorWaitKey();
        const std::uint8_t upper = (k >= 'a' && k <= 'z') ? static_cast<std::uint8_t>(k - 32) : k;
        for (const AnsiKey& a : kAnsiCursorKeys)
          if (upper == a.letter) return a.code;
      }
    }
  }
  DropLocalTypeAhead();
  return k;
}

// An explicit flush also drops what the sysop typed that the BIOS buffer
// has not been handed yet, as it would all be in the buffer on a PC.
void DoorFlushInput() {
  DropLocalTypeAhead();
  DropTypedKeys();
  if (!DoorSettings.LocalMode) PortFlushIn(PortHandle);
}

void DoorFlushOutput() {
  if (!DoorSettings.LocalMode) PortFlushOut(PortHandle);
}

void DoorFlushAll() {
  DoorFlushOutput();
  DoorFlushInput();
}
