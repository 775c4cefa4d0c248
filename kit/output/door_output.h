// The one path by which text reaches both screens: code stages, the local
// ANSI emulator, then the caller's port one character at a time.
#pragma once

#include <cstdint>

#include "platform/pc_text.h"
#include "platform/pstring.h"

inline constexpr char kNoCarrierExitMessage[] = "No carrier..., Exiting with error level 99.";
inline constexpr std::uint8_t kExitNoCarrier = 99;

void DoorWrite(const String255& text);
void DoorWriteLn(const String255& text);
void DoorNewLine();
void DoorClearScreen();
void DoorGotoXY(std::uint8_t column, std::uint8_t row);
void DoorTextColor(std::uint8_t colour);
void DoorTextBackground(std::uint8_t colour);
void DoorSaveCursor();
void DoorRestoreCursor();
// One character to the caller alone, past the code stages and the local
// screen; with no port open (a local call) it does nothing.
void DoorSendChar(std::uint8_t c);
// Waits until the port can take another character. A caller gone meanwhile
// ends the door as a lost carrier does: a dead line may never make room.
// Only with a port open (a remote call).
void DoorWaitTransmitReady();
// Output sent and not yet on the line: in the transmit buffer, or still in
// the chip; false with no port open.
bool DoorOutputPending();
String255 ForegroundSequence(std::uint8_t colour);
String255 BackgroundSequence(std::uint8_t colour);
// Writes locally; quiet mode removes BEL from the text in place.
void LocalWrite(String255& text);
