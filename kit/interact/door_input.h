// Every key the door reads, from the sysop's keyboard or the caller, comes
// through DoorGetKey.
#pragma once

#include <cstdint>

#include "platform/pc_text.h"

// Kit key codes of the keys the kit itself uses.
namespace key {
inline constexpr std::uint8_t kF1 = 187;
inline constexpr std::uint8_t kF10 = 196;
inline constexpr std::uint8_t kHome = 199;
inline constexpr std::uint8_t kUp = 200;
inline constexpr std::uint8_t kPgUp = 201;
inline constexpr std::uint8_t kLeft = 203;
inline constexpr std::uint8_t kRight = 205;
inline constexpr std::uint8_t kEnd = 207;
inline constexpr std::uint8_t kDown = 208;
inline constexpr std::uint8_t kPgDn = 209;
inline constexpr std::uint8_t kInsert = 210;
inline constexpr std::uint8_t kDelete = 211;
inline constexpr std::uint8_t kAltQ = 144;
inline constexpr std::uint8_t kAltT = 148;
inline constexpr std::uint8_t kAltS = 159;
inline constexpr std::uint8_t kAltG = 162;
inline constexpr std::uint8_t kAltH = 163;
inline constexpr std::uint8_t kAltJ = 164;
inline constexpr std::uint8_t kAltL = 166;
inline constexpr std::uint8_t kAltZ = 172;
inline constexpr std::uint8_t kAltC = 174;
inline constexpr std::uint8_t kEsc = ::kEsc;  // characters are their own code
}  // namespace key

// After a caller's ESC the rest of a cursor key is waited for until the
// clock has ticked twice (55 to 110 ms): past the gaps between a network's
// packets, short enough for a lone ESC. On a PC a count of 2000 polls
// spanned a few milliseconds of a serial line.
inline constexpr std::int32_t kAnsiSequenceTicks = 1;

extern bool TimeWarned;
extern bool InactivityWarned;

inline constexpr char kInactivityWarning[] = "Warning: Inactivity timeout in ";
inline constexpr char kTimeWarning[] = "Warning: Less then 2 minutes remaining for this call.";
inline constexpr char kInactivityOccured[] = "|07VOLSAR: Inactivity occured at ";
inline constexpr char kTimeExpired[] = "Your time limit has expired, please call back tomorrow.";
inline constexpr char kTimeoutFile[] = "TIMEOUT";

std::uint8_t DoorGetKey();
bool DoorKeyAvailable();
std::uint8_t DoorWaitKey();
std::uint8_t ReadLocalKey();
// Only in a remote call, when the port has a character ready.
std::uint8_t ReadRemoteKey();
// A BIOS scan code of an extended key folded into one kit key code.
std::uint8_t FoldScanCode(std::uint8_t scan);
std::int16_t DoorMinutesLeft();
[[noreturn]] void DoorHangUp();
// The sysop's Alt+H is the next local key: it is taken. Any other key is
// left for the door.
bool SysopHangsUp();
// No byte has left for the inactivity limit: what could not be sent is
// dropped and the call ends as for an inactive caller.
[[noreturn]] void DoorOutputStalled();
// Lets what was sent reach the caller, a second at most, while carrier
// lasts; with no port open it returns at once.
void LetOutputLeave();
void DoorSetColors(std::uint8_t fg, std::uint8_t bg);
void DoorFlushInput();
void DoorFlushOutput();
void DoorFlushAll();

void DoorInputStartup();
