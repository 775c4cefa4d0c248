// A resident FOSSIL driver as a program reaches it: software interrupt
// 14h through the register-level entry (platform/intr.h), AH the function,
// DX the FOSSIL port (0 = COM1), results in the registers. These are the
// numbers and bits of the FOSSIL standard's revision 5 function set.
#pragma once

#include <cstdint>

namespace fossil {

inline constexpr std::uint8_t kInterrupt = 0x14;

// Functions (AH), with what they take and give back.
enum Function : std::uint8_t {
  kSetLine = 0x00,       // AL line settings byte; AX the status after
  kTransmitWait = 0x01,  // AL the byte, taken once there is room; AX the status
  kReceiveWait = 0x02,   // AH 0, AL the next byte, once there is one
  kStatus = 0x03,        // AH line status, AL modem status
  kInitialize = 0x04,    // AX kSignature, BL highest function, BH revision
  kDeinitialize = 0x05,  // DTR left as it is
  kSetDtr = 0x06,        // AL 1 raise, 0 lower
  kPurgeOutput = 0x09,
  kPurgeInput = 0x0A,
  kTransmitNoWait = 0x0B,  // AL the byte; AX 1 taken, 0 no room
  kPeek = 0x0C,            // AX kNothingWaiting, else AH 0 and AL the next byte
  kFlowControl = 0x0F,     // AL flow bits
  kDriverInfo = 0x1B,      // ES:DI a buffer of CX bytes; AX the bytes stored
};

// What function 04h answers in AX when a FOSSIL serves the port.
inline constexpr std::uint16_t kSignature = 0x1954;
inline constexpr std::uint8_t kRevision = 5;
inline constexpr std::uint16_t kNothingWaiting = 0xFFFF;

// Line settings byte of function 00h: bits 7-5 speed code, bits 4-3
// parity, bit 2 stop bits - 1, bits 1-0 data bits - 5.
inline constexpr std::uint8_t kSpeedShift = 5;
inline constexpr std::uint8_t kParityShift = 3;
inline constexpr std::uint8_t kParityMask = 0x18;
inline constexpr std::uint8_t kParityNone = 0x00;
inline constexpr std::uint8_t kParityOdd = 0x08;
inline constexpr std::uint8_t kParityEven = 0x18;
inline constexpr std::uint8_t kTwoStopBits = 0x04;
inline constexpr std::uint8_t kDataBitsMask = 0x03;
inline constexpr std::uint8_t kSpeedCodes = 8;
// Bits per second of each speed code.
inline constexpr std::int32_t kSpeedOfCode[kSpeedCodes] = {19200, 38400, 300,  600,
                                                           1200,  2400,  4800, 9600};

// Line status (AH of functions 00h, 01h, 03h).
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kRoomToSend = 0x20;
inline constexpr std::uint8_t kOutputEmpty = 0x40;
inline constexpr std::uint8_t kTimedOut = 0x80;
// AH of function 02h when no byte can come any more (the line has gone):
// the time-out bit with bits 0-2 all set, which a program reads as a
// failed receive.
inline constexpr std::uint8_t kReceiveFailed = kTimedOut | 0x07;
// Modem status (AL of the same): bit 3 is always set, so that a program
// on a hard-wired link can read it as a carrier.
inline constexpr std::uint8_t kAlwaysSet = 0x08;
inline constexpr std::uint8_t kClearToSend = 0x10;
inline constexpr std::uint8_t kDataSetReady = 0x20;
inline constexpr std::uint8_t kRing = 0x40;
inline constexpr std::uint8_t kCarrier = 0x80;

// Flow bits of function 0Fh.
inline constexpr std::uint8_t kObeyXonXoff = 0x01;  // the caller's XOFF holds sending
inline constexpr std::uint8_t kCtsRts = 0x02;       // CTS gates sending, RTS paces receiving
inline constexpr std::uint8_t kSendXonXoff = 0x08;  // XOFF and XON pace the caller
inline constexpr std::uint8_t kFlowBits = kObeyXonXoff | kCtsRts | kSendXonXoff;
inline constexpr std::uint8_t kXon = 17;
inline constexpr std::uint8_t kXoff = 19;

// The driver information block of function 1Bh: byte offsets.
namespace info {
inline constexpr std::uint16_t kStructSize = 0;      // word
inline constexpr std::uint16_t kSpecRevision = 2;    // byte
inline constexpr std::uint16_t kDriverRevision = 3;  // byte
inline constexpr std::uint16_t kIdent = 4;           // far pointer to an ASCIIZ name
inline constexpr std::uint16_t kReceiveSize = 8;     // word
inline constexpr std::uint16_t kReceiveFree = 10;    // word
inline constexpr std::uint16_t kTransmitSize = 12;   // word
inline constexpr std::uint16_t kTransmitFree = 14;   // word
inline constexpr std::uint16_t kScreenWidth = 16;    // byte
inline constexpr std::uint16_t kScreenHeight = 17;   // byte
inline constexpr std::uint16_t kSpeed = 18;          // byte, a line settings byte
inline constexpr std::uint16_t kLength = 19;
}  // namespace info

}  // namespace fossil
