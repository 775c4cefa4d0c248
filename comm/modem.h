// The modem layer: Hayes AT commands from a table, the modem's verbal or
// numeric result read, classified and turned into a code, the speed of the
// last CONNECT, and the hang-up. The kit creates one record for its port
// and hangs up through it; the command and result path is whole, though
// the kit itself sends no commands.
#pragma once

#include <cstdint>
#include <span>

#include "comm/port_table.h"
#include "platform/pstring.h"

// A command of the table: its text and how it is sent.
struct ModemCommandEntry {
  std::uint8_t id;
  const char* text;
  std::uint8_t flags;
};

namespace ModemCommandFlags {
inline constexpr std::uint8_t Prefix = 0x01;  // Prefix goes before the text
inline constexpr std::uint8_t End = 0x02;     // CommandEnd follows, unless the text holds a CR
inline constexpr std::uint8_t Long = 0x04;    // the result may take LongTimeout
inline constexpr std::uint8_t Dial = 0x08;    // set only on D; nothing tests it
}  // namespace ModemCommandFlags

// A text a verbal result may hold, and the class it gives.
struct ModemResponseEntry {
  const char* text;
  std::uint8_t resultClass;
};

// A numeric result: its speed mask (bit 0 an error-corrected link, bits
// 1-9 the speed) and class.
struct ModemCodeEntry {
  std::uint8_t result;
  std::uint16_t speedMask;
  std::uint8_t resultClass;
};

namespace ModemClass {
inline constexpr std::uint8_t Ok = 0;
inline constexpr std::uint8_t Connect = 1;
inline constexpr std::uint8_t Ring = 2;
inline constexpr std::uint8_t NoCarrier = 3;
inline constexpr std::uint8_t Error = 4;
inline constexpr std::uint8_t NoDialTone = 6;
inline constexpr std::uint8_t Busy = 7;
inline constexpr std::uint8_t NoAnswer = 8;
inline constexpr std::uint8_t Unknown = 99;
}  // namespace ModemClass

namespace ModemErrorCode {
inline constexpr std::uint16_t Unknown = 9940;
inline constexpr std::uint16_t Connect = 9941;
inline constexpr std::uint16_t Ring = 9942;
inline constexpr std::uint16_t NoCarrier = 9943;
inline constexpr std::uint16_t NoDialTone = 9944;
inline constexpr std::uint16_t Busy = 9945;
inline constexpr std::uint16_t NoAnswer = 9947;
inline constexpr std::uint16_t Error = 9950;
inline constexpr std::uint16_t BadResult = 19940;  // neither echo, verbal line nor number
inline constexpr std::uint16_t NoSuchCommand = 12931;
}  // namespace ModemErrorCode

// The Hayes tables. Id 18 is not there; ids 11 and 12 are both S.
extern const ModemCommandEntry kHayesCommands[20];
extern const ModemResponseEntry kHayesResponses[10];
extern const ModemCodeEntry kHayesCodes[12];

namespace ModemCommandId {
inline constexpr std::uint8_t HangUp = 7;
inline constexpr std::uint8_t Escape = 21;
}  // namespace ModemCommandId

struct ModemRecord {
  PortRef Port = nullptr;
  String255 Text;  // command being sent / line being read
  bool VerbalResults = false;
  bool WaitForResult = true;
  std::uint8_t ResultEnd = 13;  // ends a numeric result and a command echo
  std::uint8_t LineEnd = 10;    // ends a verbal result line
  std::uint8_t SpeedSeparator = '/';
  std::uint16_t ShortTimeout = 182;  // ticks: ten seconds
  std::uint16_t LongTimeout = 1092;  // a minute, for commands with the long flag
  std::uint16_t CommandDelay = 2;    // before each command; also the escape's answer time
  PString<10> Prefix = "AT";         // its first character marks an echoed command
  std::uint8_t CommandEnd = 13;
  std::uint16_t CommandFlags = 0;
  String255 ResultText;
  std::int16_t ResultNumber = -1;
  PString<10> ReliableMarker;  // in a CONNECT line: an error-corrected link
  bool Reliable = false;
  std::span<const ModemCommandEntry> Commands = kHayesCommands;
  std::span<const ModemResponseEntry> Responses = kHayesResponses;
  std::span<const ModemCodeEntry> Codes = kHayesCodes;
  std::int32_t ConnectSpeed = 0;  // 0: unknown
};

using ModemRef = ModemRecord*;

// The record for an open port, or nil (8 raised on the port) without memory.
void ModemOpen(ModemRef& modem, PortRef port);
// Releases the record; the caller's reference must not be used again.
void ModemClose(ModemRef modem);
// By DTR: dropped for 8 ticks and raised again, nothing sent. Otherwise
// the escape, then ATH with the number.
void ModemHangUp(ModemRef modem, std::int16_t number, bool useDtr);
// Sends command id, with the number after it when it is not negative.
void ModemCommand(ModemRef modem, std::uint8_t id, std::int16_t number);
// Sends a text after the command pause and, when WaitForResult, reads the
// result.
void ModemSendCommand(ModemRef modem, const String255& text);
// The command pause, then the text a byte at a time.
void ModemSendRaw(ModemRef modem, String255 text);
// "+++" between its guard times, the echo and the result taken.
void ModemEscape(ModemRef modem);
// The modem's next result: a verbal line into text, or a number.
void ModemReadResponse(ModemRef modem, String255& text, std::int16_t& number, std::uint16_t ticks);
// Reads a result, classifies it and leaves its code in PortError.
void ModemGetResult(ModemRef modem, std::uint16_t ticks);

// Trailing, then leading, characters up to 32 removed.
String255 ModemTrim(const String255& s);
