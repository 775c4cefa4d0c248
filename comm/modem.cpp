#include "comm/modem.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "comm/port_services.h"
#include "comm/shared_routines.h"
#include "comm/timers.h"

const ModemCommandEntry kHayesCommands[20] = {
    {1, "A", 0x07},  {2, "A/", 0x00}, {3, "C", 0x03},   {4, "D", 0x0F},   {5, "E", 0x03},
    {6, "F", 0x03},  {7, "H", 0x03},  {8, "M", 0x03},   {9, "O", 0x03},   {10, "Q", 0x03},
    {11, "S", 0x03}, {12, "S", 0x03}, {13, "P", 0x03},  {14, "V", 0x03},  {15, "X", 0x03},
    {16, "Z", 0x03}, {17, "T", 0x03}, {19, "&C", 0x03}, {20, "&D", 0x03}, {21, "+++", 0x00},
};

const ModemResponseEntry kHayesResponses[10] = {
    {"CONNECT", ModemClass::Connect},    {"NO CARRIER", ModemClass::NoCarrier},
    {"ERROR", ModemClass::Error},        {"NO DIAL", ModemClass::NoDialTone},
    {"NO TONE", ModemClass::NoDialTone}, {"BUSY", ModemClass::Busy},
    {"NO ANSWER", ModemClass::NoAnswer}, {"VOICE", 9},  // a class with no code of its own
    {"RING", ModemClass::Ring},          {"OK", ModemClass::Ok},
};

// No entry with a 0 result ends this table: its size does.
// clang-format off
const ModemCodeEntry kHayesCodes[12] = {
    {0, 0, ModemClass::Ok},          {1, 0x0002, ModemClass::Connect},
    {2, 0, ModemClass::Ring},        {3, 0, ModemClass::NoCarrier},
    {4, 0, ModemClass::Error},       {5, 0x0008, ModemClass::Connect},
    {6, 0, ModemClass::NoDialTone},  {7, 0, ModemClass::Busy},
    {8, 0, ModemClass::NoAnswer},    {9, 0, ModemClass::Unknown},
    {10, 0x0010, ModemClass::Connect}, {255, 0, ModemClass::Ok},
};
// clang-format on

namespace {

// Speeds of the mask's bits 1-9; any other value reads as 0.
struct MaskSpeed {
  std::uint16_t bits;
  std::int32_t speed;
};
constexpr MaskSpeed kMaskSpeeds[] = {{0x004, 600},  {0x008, 1200}, {0x010, 2400},  {0x020, 4800},
                                     {0x040, 7200}, {0x080, 9600}, {0x100, 12000}, {0x200, 14400}};
constexpr std::uint16_t kMaskSpeedBits = 0x3FE;
constexpr std::uint16_t kMaskReliable = 0x001;

// The code a class leaves in PortError; a failure is raised through the
// port's error report, with 10000 added, so an error handler sees it.
struct ClassCode {
  std::uint8_t resultClass;
  std::uint16_t code;
  bool raised;
};
constexpr ClassCode kClassCodes[] = {
    {ModemClass::Ok, 0, false},
    {ModemClass::Connect, ModemErrorCode::Connect, false},
    {ModemClass::Ring, ModemErrorCode::Ring, false},
    {ModemClass::NoCarrier, ModemErrorCode::NoCarrier, true},
    {ModemClass::Error, ModemErrorCode::Error, true},
    {ModemClass::NoDialTone, ModemErrorCode::NoDialTone, true},
    {ModemClass::Busy, ModemErrorCode::Busy, true},
    {ModemClass::NoAnswer, ModemErrorCode::NoAnswer, true},
};

constexpr std::size_t kVerbalResultRoom = 30;
// The escape's guard times before and after "+++": about a second and a half.
constexpr std::int32_t kEscapeGuardTicks = 27;
constexpr std::int32_t kHangUpTicks = 8;
constexpr std::uint16_t kCharacterPauseMs = 10;
constexpr char kConnect[] = "CONNECT";

void Raise(ModemRef modem, std::uint16_t code) { PortTable.PortReportError(modem->Port, code); }

const ModemCommandEntry* FindCommand(const ModemRecord& modem, std::uint8_t id) {
  for (const ModemCommandEntry& e : modem.Commands)
    if (e.id == id) return &e;
  return nullptr;
}

// Decimal digits only, as the runtime's number conversion reads them; an
// empty text or one that overflows does not read.
bool ReadDecimal(std::string_view text, std::int32_t maximum, std::int32_t& value) {
  if (text.empty()) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > maximum) return false;
  }
  value = static_cast<std::int32_t>(v);
  return true;
}

// The longest table text that occurs in the result, the first of equal
// length; one as long as the whole result can be bettered by none.
std::uint8_t ClassifyText(const ModemRecord& modem, const String255& text) {
  const String255 upper = UpperCaseString(text);
  const std::string_view hay = upper.View();
  std::uint8_t found = ModemClass::Unknown;
  std::size_t longest = 0;
  for (const ModemResponseEntry& e : modem.Responses) {
    const std::string_view needle = e.text;
    if (needle.size() <= longest || hay.find(needle) == std::string_view::npos) continue;
    found = e.resultClass;
    longest = needle.size();
    if (longest == hay.size()) break;
  }
  return found;
}

// The code table is searched from its start to its end or to an entry of
// result 0 past the first.
std::uint8_t ClassifyNumber(const ModemRecord& modem, std::uint8_t result, std::uint16_t& mask) {
  mask = 0;
  for (std::size_t i = 0; i < modem.Codes.size(); ++i) {
    const ModemCodeEntry& e = modem.Codes[i];
    if (i > 0 && e.result == 0) break;
    if (e.result == result) {
      mask = e.speedMask;
      return e.resultClass;
    }
  }
  return ModemClass::Unknown;
}

std::int32_t VerbalConnectSpeed(const ModemRecord& modem, const String255& text) {
  const String255 upper = UpperCaseString(text);
  const std::string_view s = upper.View();
  const std::size_t at = s.find(kConnect);
  if (at == std::string_view::npos) return 0;
  String255 digits;
  for (std::size_t i = at + sizeof kConnect - 1; i < s.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    if (c == modem.ResultEnd || c == modem.SpeedSeparator) break;
    digits += static_cast<char>(c);
  }
  std::int32_t speed = 0;
  return ReadDecimal(ModemTrim(digits).View(), INT32_MAX, speed) ? speed : 0;
}

std::int32_t SpeedOfMask(std::uint16_t mask) {
  for (const MaskSpeed& m : kMaskSpeeds)
    if ((mask & kMaskSpeedBits) == m.bits) return m.speed;
  return 0;
}

void SetResultCode(ModemRef modem, std::uint8_t resultClass) {
  for (const ClassCode& c : kClassCodes) {
    if (c.resultClass != resultClass) continue;
    if (c.raised)
      Raise(modem, static_cast<std::uint16_t>(c.code + PortErrorCode::Reported));
    else
      PortError = c.code;
    return;
  }
  Raise(modem, ModemErrorCode::BadResult);
  PortError = ModemErrorCode::Unknown;
}

// Reads up to the terminator (no length limit) with the whole time limit.
void ReadLine(ModemRef modem, String255& line, std::uint8_t terminator, std::uint16_t ticks) {
  PortGetStringTimeout(modem->Port, line, 0, CharSet{terminator}, ticks);
}

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

String255 ModemTrim(const String255& s) {
  std::string_view v = s.View();
  while (!v.empty() && static_cast<std::uint8_t>(v.back()) <= 32) v.remove_suffix(1);
  while (!v.empty() && static_cast<std::uint8_t>(v.front()) <= 32) v.remove_prefix(1);
  return String255(v);
}

void ModemOpen(ModemRef& modem, PortRef port) {
  PortError = 0;
  modem = nullptr;
  void* place = nullptr;
  if (!MemAllocate(place, sizeof(ModemRecord))) {
    PortTable.PortReportError(port, PortErrorCode::NoMemory);
    return;
  }
  modem = new (place) ModemRecord;
  modem->Port = port;
}

void ModemClose(ModemRef modem) {
  if (modem == nullptr) return;
  modem->~ModemRecord();
  void* place = modem;
  MemRelease(place, sizeof(ModemRecord));
}

void ModemHangUp(ModemRef modem, std::int16_t number, bool useDtr) {
  PortError = 0;
  if (useDtr) {
    PortSetDtr(modem->Port, false);
    DelayTicks(kHangUpTicks);
    PortSetDtr(modem->Port, true);
  } else {
    ModemEscape(modem);
    ModemCommand(modem, ModemCommandId::HangUp, number);
  }
  modem->ConnectSpeed = 0;
}

void ModemEscape(ModemRef modem) {
  const bool waited = modem->WaitForResult;
  modem->WaitForResult = false;
  const ModemCommandEntry* escape = FindCommand(*modem, ModemCommandId::Escape);
  if (escape == nullptr) {
    Raise(modem, ModemErrorCode::NoSuchCommand);
    modem->WaitForResult = waited;
    return;
  }
  modem->Text = escape->text;
  DelayTicks(kEscapeGuardTicks);
  ModemSendCommand(modem, modem->Text);
  DelayTicks(kEscapeGuardTicks);
  // The modem's echo of the sequence, then its answer.
  PortWaitString(modem->Port, modem->Text, modem->CommandDelay);
  ModemGetResult(modem, modem->CommandDelay);
  modem->WaitForResult = waited;
}

void ModemCommand(ModemRef modem, std::uint8_t id, std::int16_t number) {
  const ModemCommandEntry* entry = FindCommand(*modem, id);
  if (entry == nullptr) {
    Raise(modem, ModemErrorCode::NoSuchCommand);
    return;
  }
  modem->CommandFlags = entry->flags;
  modem->Text = entry->text;
  if ((entry->flags & ModemCommandFlags::Prefix) != 0) {
    String255 prefixed = modem->Prefix;
    prefixed += modem->Text;
    modem->Text = prefixed;
  }
  if (number >= 0) modem->Text += std::to_string(number);
  ModemSendCommand(modem, modem->Text);
}

void ModemSendCommand(ModemRef modem, const String255& text) {
  PortFlushIn(modem->Port);
  ModemSendRaw(modem, text);
  if (PortError == 0 && modem->WaitForResult)
    ModemGetResult(modem, (modem->CommandFlags & ModemCommandFlags::Long) != 0
                              ? modem->LongTimeout
                              : modem->ShortTimeout);
  modem->CommandFlags = 0;
}

void ModemSendRaw(ModemRef modem, String255 text) {
  if (modem->CommandDelay != 0) {
    TickTimer pause;
    TimerStart(pause, modem->CommandDelay);
    while (!PortWaitEnded(modem->Port, pause)) ReleaseTimeSlice();
    if (PortError % PortErrorCode::Reported == PortErrorCode::Aborted) {
      Raise(modem, PortErrorCode::Aborted + PortErrorCode::Reported);
      return;
    }
  }
  if ((modem->CommandFlags & ModemCommandFlags::End) != 0 && !text.Contains('\r') &&
      text.Length() < String255::kRoom)
    text += static_cast<char>(modem->CommandEnd);
  // A modem of the time loses characters typed at it faster than this.
  for (std::size_t i = 0; i < text.Length(); ++i) {
    DelayMs(kCharacterPauseMs);
    PortTable.PortPutChar(modem->Port, text[i]);
  }
}

void ModemReadResponse(ModemRef modem, String255& text, std::int16_t& number, std::uint16_t ticks) {
  text.Clear();
  number = -1;
  PortDrainOutput(modem->Port, ticks);
  if (PortError != 0) return;
  String255 line;
  for (;;) {
    std::uint8_t c = 0;
    PortPeekCharTimeout(modem->Port, c, 1, ticks);
    if (PortError != 0) return;
    if (!modem->Prefix.Empty() && c == modem->Prefix[0]) {
      // The echo of a command: passed over.
      ReadLine(modem, line, modem->ResultEnd, ticks);
      if (PortError != 0) return;
      continue;
    }
    if (c == modem->ResultEnd) {
      // A verbal result: the empty part of the CR LF that opens it, then
      // the line itself.
      modem->VerbalResults = true;
      ReadLine(modem, line, modem->LineEnd, ticks);
      if (PortError != 0) return;
      ReadLine(modem, line, modem->LineEnd, ticks);
      if (PortError != 0) return;
      if (line.View() == "\r") {
        ReadLine(modem, line, modem->LineEnd, ticks);
        if (PortError != 0) return;
      }
      text = ModemTrim(line);
      return;
    }
    if (IsDigit(c)) {
      modem->VerbalResults = false;
      ReadLine(modem, line, modem->ResultEnd, ticks);
      if (PortError != 0) return;
      std::int32_t value = 0;
      if (!ReadDecimal(ModemTrim(line).View(), INT16_MAX, value)) {
        Raise(modem, ModemErrorCode::BadResult);
        return;
      }
      number = static_cast<std::int16_t>(value);
      return;
    }
    Raise(modem, ModemErrorCode::BadResult);
    PortFlushIn(modem->Port);
    return;
  }
}

void ModemGetResult(ModemRef modem, std::uint16_t ticks) {
  modem->ResultText.Clear();
  modem->ResultNumber = -1;
  std::int16_t number = -1;
  ModemReadResponse(modem, modem->Text, number, ticks);
  if (PortError != 0) return;
  std::uint8_t resultClass = ModemClass::Unknown;
  if (modem->VerbalResults) {
    modem->Text.SetLength(std::min(modem->Text.Length(), kVerbalResultRoom));
    resultClass = ClassifyText(*modem, modem->Text);
    if (resultClass == ModemClass::Connect) {
      modem->ConnectSpeed = VerbalConnectSpeed(*modem, modem->Text);
      modem->Reliable =
          !modem->ReliableMarker.Empty() &&
          modem->Text.View().find(modem->ReliableMarker.View()) != std::string_view::npos;
    }
    modem->ResultText = ModemTrim(modem->Text);
  } else {
    modem->ResultNumber = number;
    std::uint16_t mask = 0;
    resultClass = ClassifyNumber(*modem, static_cast<std::uint8_t>(number & 0xFF), mask);
    if (resultClass == ModemClass::Connect) {
      modem->ConnectSpeed = SpeedOfMask(mask);
      modem->Reliable = (mask & kMaskReliable) != 0;
    }
  }
  SetResultCode(modem, resultClass);
}
