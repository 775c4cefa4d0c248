#include "kit/interact/door_input.h"

#include "comm/port_services.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/runtime.h"

HotKeyHandlerFunc HotKeyHandler = nullptr;
bool TimeWarned = false;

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
    {'A', key::kUp}, {'B', key::kDown}, {'D', key::kLeft},
    {'C', key::kRight}, {'H', key::kHome}, {'K', key::kEnd},
};

// Empties the BIOS keyboard buffer (head := tail) with interrupts off, since
// the keyboard interrupt writes the tail.
void DropLocalTypeAhead() { PokeW(bda::kSegment, bda::kKbdHead, PeekW(bda::kSegment, bda::kKbdTail)); }

}  // namespace

void DoorInputStartup() {
  TimeWarned = false;
  HotKeyHandler = nullptr;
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
  while (!PortTable.PortTransmitReady(PortHandle)) ReleaseTimeSlice();
  std::uint8_t c = 0;
  PortTable.PortGetChar(PortHandle, c);
  if (PortError != 0) PortFlushIn(PortHandle);
  return c;
}

bool DoorKeyAvailable() {
  if (KeyPressed()) return true;
  return !DoorSettings.LocalMode && PortTable.PortCharReady(PortHandle);
}

// The inactivity and time-limit watch joins this loop with the tick timers.
std::uint8_t DoorWaitKey() {
  for (;;) {
    std::uint8_t k = 0;
    DoorSettings.LastKeyRemote = true;
    bool restart = false;
    while (!restart) {
      if (DoorSettings.CarrierCheck && !PortCarrier(PortHandle)) {
        StdOutWriteLn(kNoCarrierExitMessage);
        Halt(kExitNoCarrier);
      }
      if (KeyPressed()) {
        k = ReadLocalKey();
        DoorSettings.LastKeyRemote = false;
        if (!DoorSettings.HotKeysOff && HotKeyHandler != nullptr && HotKeyHandler(k)) {
          restart = true;
          continue;
        }
      } else if (!DoorSettings.LocalMode && PortTable.PortCharReady(PortHandle)) {
        k = ReadRemoteKey();
      }
      ReleaseTimeSlice();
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
    bool available = false;
    for (int i = 0; i < kAnsiSequencePolls && !available; ++i) available = DoorKeyAvailable();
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

void DoorFlushInput() {
  DropLocalTypeAhead();
  if (!DoorSettings.LocalMode) PortFlushIn(PortHandle);
}

void DoorFlushOutput() {
  if (!DoorSettings.LocalMode) PortFlushOut(PortHandle);
}

void DoorFlushAll() {
  DoorFlushOutput();
  DoorFlushInput();
}
