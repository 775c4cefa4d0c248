#include "kit/output/macro_codes.h"

#include "console/shared_text.h"
#include "console/text_format.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/dos.h"

ConferenceRecordBlock ConferenceRecord{};

namespace {

namespace cf = caller_field;
namespace bf = config_field;

constexpr char kConferenceFile[] = "CONFER.CFG";
constexpr char kStatsFile[] = "BBS.DAT";
constexpr char kKitVersionText[] = "2.67";
// Read-and-write access with deny-write, although the files are only read.
constexpr std::uint8_t kInfoFileMode = 0x22;
constexpr char kClrEol[] = "@CLREOL@";

const char* const kRatioTypes[] = {"files+bytes", "files only", "bytes only", "disabled"};

String255 Unsigned16(const RecordField& f) {
  return NumberText(static_cast<std::uint16_t>(RecordNumber(CallerRecord, f)), 0);
}
String255 Number(const RecordField& f) { return NumberText(RecordNumber(CallerRecord, f), 0); }

// Opens one of the BBS's information files: mode 22h, 21 attempts.
bool OpenInfoFile(const char* name, std::uint16_t& handle) {
  const String255 path = String255(DoorSettings.BbsHomeDir) + name;
  for (int attempt = 0; attempt < kHostOpenAttempts; ++attempt)
    if (DosOpen(path.View(), kInfoFileMode, handle) == 0) return true;
  return false;
}

// Reads one record; false when the file is too short or cannot be read.
template <std::size_t Size>
bool ReadInfoRecord(std::uint16_t handle, std::uint32_t index,
                    std::array<std::uint8_t, Size>& block) {
  std::uint32_t at = 0;
  std::uint16_t got = 0;
  const bool ok = DosSeek(handle, static_cast<std::int32_t>(index * Size), 0, at) == 0 &&
                  DosRead(handle, block.data(), static_cast<std::uint16_t>(Size), got) == 0 &&
                  got == Size;
  DosClose(handle);
  return ok;
}

// A missing or short BBS.DAT shows nothing: no number is better than a
// wrong one, and the text around it goes on.
String255 StatsValue(bool total) {
  std::uint16_t handle = 0;
  BbsStatsRecordBlock stats{};
  if (!OpenInfoFile(kStatsFile, handle) || !ReadInfoRecord(handle, 0, stats)) return String255();
  return NumberText(RecordNumber(stats, total ? stats_field::TotalCalls : stats_field::CallsToday),
                    0);
}

// An index past the configured names shows the string found there while it
// lies inside the record, and nothing once it would not.
String255 ComputerTypeName() {
  const std::size_t index =
      static_cast<std::uint16_t>(RecordNumber(CallerRecord, cf::ComputerType));
  const std::size_t at = bf::kComputerTypeNames + index * bf::kComputerTypeEntry;
  if (at >= kBbsConfigSize) return String255();
  return RecordString(BbsConfig, at, bf::kComputerTypeEntry - 1);
}

String255 RatioTypeName() {
  const std::int32_t t = RecordNumber(CallerRecord, cf::RatioType);
  if (t >= 0 && t <= 3) return kRatioTypes[t];
  return kRatioTypeUnknown;
}

struct Macro {
  const char* name;  // as it follows the opening "@"
  String255 (*value)();
};

// CLS@ is the one code that acts: the screen is cleared at once.
String255 ClearNow() {
  DoorClearScreen();
  return String255();
}

const Macro kMacros[] = {
    {"USERNAME@", [] { return RecordString(CallerRecord, cf::UserName); }},
    {"LOCATION@", [] { return RecordString(CallerRecord, cf::Location); }},
    {"PHONENR@", [] { return RecordString(CallerRecord, cf::PhoneNumber); }},
    {"LASTTIME@", [] { return RecordString(CallerRecord, cf::LastTime); }},
    {"LASTDATE@", [] { return RecordString(CallerRecord, cf::LastDate); }},
    {"SECLEVELS@", [] { return Unsigned16(cf::SecurityLevel); }},
    {"LASTCONF@", [] { return Unsigned16(cf::LastConference); }},
    {"MPOSTED@", [] { return Unsigned16(cf::MessagesPosted); }},
    {"MRECIVED@", [] { return Unsigned16(cf::MessagesReceived); }},
    {"UPS@", [] { return Unsigned16(cf::Uploads); }},
    {"DOWNS@", [] { return Unsigned16(cf::Downloads); }},
    {"RATIO@", [] { return Unsigned16(cf::Ratio); }},
    {"RATIOTYPE@", RatioTypeName},
    {"COMPUTERTYPE@", ComputerTypeName},
    {"TIMEDAY@", [] { return Unsigned16(cf::MinutesPerDay); }},
    {"TOPUPCPS@", [] { return Unsigned16(cf::TopUploadCps); }},
    {"TOPDOWNCPS@", [] { return Unsigned16(cf::TopDownloadCps); }},
    {"DOWNBDAY@", [] { return Number(cf::DownloadBytesToday); }},
    {"UPK@", [] { return Number(cf::UploadKBytes); }},
    {"DOWNK@", [] { return Number(cf::DownloadKBytes); }},
    {"CALLS@", [] { return Unsigned16(cf::TimesCalled); }},
    {"TIMELEFT@", [] { return Number(cf::MinutesLeft); }},
    {"NODENR@", [] { return Number(cf::NodeNumber); }},
    {"BAUD@", [] { return DoorSettings.LocalMode ? String255("Local") : Number(cf::BaudRate); }},
    {"CONFNAME@",
     [] {
       ConferenceLookup(static_cast<std::uint8_t>(RecordNumber(CallerRecord, cf::Conference)));
       return RecordString(ConferenceRecord, conference_field::ConferenceName);
     }},
    {"BOARDNAME@", [] { return RecordString(BbsConfig, bf::BoardName); }},
    {"SYSOP@", [] { return RecordString(BbsConfig, bf::SysopName); }},
    {"BBSLOCATION@", [] { return RecordString(BbsConfig, bf::BbsLocation); }},
    {"KITVERSION@", [] { return String255(kKitVersionText); }},
    {"TOTALSCALLS@", [] { return StatsValue(true); }},
    {"TODAYCALLS@", [] { return StatsValue(false); }},
    {"DATE@", [] { return DateText('M'); }},
    {"TIME@", [] { return TimeText('E'); }},
    {"MOREON@", [] { return String255(); }},
    {"MOREOFF@", [] { return String255(); }},
    {"CLS@", ClearNow},
};

const Macro* FindMacro(std::string_view name) {
  for (const Macro& m : kMacros)
    if (name == m.name) return &m;
  return nullptr;
}

}  // namespace

void MacroCodesStartup() { ConferenceRecord.fill(0); }

void ConferenceLookup(std::uint8_t conference) {
  if (conference > 200) return;
  std::uint16_t handle = 0;
  if (!OpenInfoFile(kConferenceFile, handle)) {
    DoorSettings.ConferenceMsgBaseDir = kNoMessageBase;
    return;
  }
  const std::uint32_t index = conference >= 2 ? conference - 1u : 0u;
  // No record for the conference: an empty one, so the name shows nothing.
  if (!ReadInfoRecord(handle, index, ConferenceRecord)) ConferenceRecord.fill(0);
  const String255 path = RecordString(ConferenceRecord, conference_field::ConferencePath);
  if (!path.Empty() && RecordNumber(ConferenceRecord, conference_field::HasMessageBase) != 0)
    DoorSettings.ConferenceMsgBaseDir = path + "MSGBASE\\";
  else
    DoorSettings.ConferenceMsgBaseDir = kNoMessageBase;
}

void ExpandMacros(String255& text) {
  if (const std::size_t at = text.View().find(kClrEol); at != std::string_view::npos) {
    String255 s(text.View().substr(0, at));
    s += "\x1b[0K";
    s += text.View().substr(at + sizeof kClrEol - 1);
    text = s;
  }
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = text.View().find('@', pos);
    if (at == std::string_view::npos) return;
    std::string name;
    for (std::size_t i = at + 1; i < text.Length() && name.size() < kMacroNameLimit; ++i) {
      const char c = static_cast<char>(text[i]);
      name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      if (c == '@') break;
    }
    const Macro* m = FindMacro(name);
    if (m == nullptr) return;
    const String255 value = m->value();
    String255 s(text.View().substr(0, at));
    s += value;
    const std::size_t valueEnd = s.Length();
    s += text.View().substr(at + 1 + name.size());
    text = s;
    pos = valueEnd;
  }
}
