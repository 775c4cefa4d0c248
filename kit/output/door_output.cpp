#include "kit/output/door_output.h"

#include "comm/port_services.h"
#include "comm/port_table.h"
#include "comm/timers.h"
#include "console/ansi_emulator.h"
#include "kit/interact/door_input.h"
#include "kit/output/colour_codes.h"
#include "kit/output/macro_codes.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/port_open.h"
#include "platform/console.h"
#include "platform/runtime.h"

namespace {

void CheckCarrier() {
  if (DoorSettings.CarrierCheck && !PortCarrier(PortHandle)) {
    StdOutWriteLn(kNoCarrierExitMessage);
    Halt(kExitNoCarrier);
  }
}

void Pipeline(const String255& argument, bool lineEnd) {
  String255 text = argument;
  CheckCarrier();
  if (DoorSettings.UsePipeCodes && text.Contains('|')) TranslatePipeCodes(text);
  if (DoorSettings.UseMacroCodes && text.Contains('@')) ExpandMacros(text);
  if (DoorSettings.UseColourCodes && text.Contains('@')) TranslateColourCodes(text);
  if (lineEnd) text += "\r\n";
  LocalWrite(text);
  if (DoorSettings.LocalMode) return;
  for (std::size_t i = 0; i < text.Length(); ++i) DoorSendChar(text[i]);
}

String255 Csi(std::string_view rest) {
  String255 s;
  s += kEsc;
  s += '[';
  s += rest;
  return s;
}

}  // namespace

void DoorWrite(const String255& text) { Pipeline(text, false); }
void DoorWriteLn(const String255& text) { Pipeline(text, true); }
void DoorNewLine() { DoorWrite("\r\n"); }
void DoorClearScreen() { DoorWrite(Csi("2J")); }

void DoorGotoXY(std::uint8_t column, std::uint8_t row) {
  DoorWrite(Csi(std::to_string(row) + ";" + std::to_string(column) + "H"));
}

void DoorTextColor(std::uint8_t colour) {
  if (DoorSettings.Ansi) DoorWrite(ForegroundSequence(colour) + "m");
}

void DoorTextBackground(std::uint8_t colour) {
  if (DoorSettings.Ansi) DoorWrite(BackgroundSequence(colour) + "m");
}

void DoorSaveCursor() { DoorWrite(Csi("s")); }
void DoorRestoreCursor() { DoorWrite(Csi("u")); }

// A caller who stops reading holds the output here for as long as the
// line is up: the sysop's Alt+H still hangs up, and when no byte has left
// for the inactivity limit the call ends as for an inactive caller.
void DoorWaitTransmitReady() {
  if (PortTable.PortTransmitReady(PortHandle)) return;
  TickTimer stalled;
  TimerStartSeconds(stalled, DoorSettings.InactivityLimit);
  do {
    CheckCarrier();
    if (!DoorSettings.HotKeysOff && SysopHangsUp()) DoorHangUp();
    if (TimerElapsedSeconds(stalled) >= DoorSettings.InactivityLimit) DoorOutputStalled();
    ReleaseTimeSlice();
  } while (!PortTable.PortTransmitReady(PortHandle));
}

bool DoorOutputPending() {
  if (PortHandle == nullptr) return false;
  std::uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  PortTable.PortBufferCounts(PortHandle, inFree, outFree, inUsed, outUsed);
  return outUsed != 0 || !PortOutputDrained(PortHandle);
}

void DoorSendChar(std::uint8_t c) {
  // No port, as in a local call: there is no caller to send to.
  if (PortHandle == nullptr) return;
  DoorWaitTransmitReady();
  PortTable.PortPutChar(PortHandle, c);
}

String255 ForegroundSequence(std::uint8_t colour) {
  String255 s = Csi("");
  if (colour >= 128) {
    s += "5;";
    colour = static_cast<std::uint8_t>(colour - 128);
  } else {
    s += "0;";
  }
  if (colour > 7) {
    s += "1;";
    colour = static_cast<std::uint8_t>(colour - 8);
  }
  s += '3';
  s += AnsiColorDigits[colour & 7];
  return s;
}

String255 BackgroundSequence(std::uint8_t colour) {
  String255 s = Csi("4");
  s += AnsiColorDigits[colour & 7];
  return s;
}

void LocalWrite(String255& text) {
  if (DoorSettings.Quiet)
    for (std::size_t i = text.Length(); i-- > 0;)
      if (text[i] == kBel) text.Delete(i, 1);
  EmulatorWrite(text);
}
