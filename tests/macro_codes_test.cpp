// Macro codes: the values they insert, where expansion stops, and the two
// host files read on demand.
#include "kit/output/macro_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

#define ESC "\x1b"

namespace cf = caller_field;
namespace bf = config_field;

// The host files' layouts as the BBS writes them.
constexpr std::size_t kConferenceSize = 718;
constexpr std::size_t kConfName = 0, kConfPath = 17, kConfHasMessageBase = 691;
constexpr std::size_t kStatsSize = 139;
constexpr std::size_t kStatsTotalCalls = 0, kStatsCallsToday = 17;

// The computer type names as the BBS configuration holds them: 16-byte
// entries from offset 1232, a record of 15211 bytes.
constexpr std::size_t kTypeNames = 1232, kTypeEntry = 16, kConfigSize = 15211;

void SetTypeName(std::size_t index, const std::string& name) {
  const std::size_t at = kTypeNames + index * kTypeEntry;
  BbsConfig[at] = static_cast<std::uint8_t>(name.size());
  for (std::size_t i = 0; i < name.size(); ++i)
    BbsConfig[at + 1 + i] = static_cast<std::uint8_t>(name[i]);
}

void SetUser(const std::string& name) {
  SetRecordString(CallerRecord, cf::UserName, String255(name));
}

std::string Digits(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

struct Case {
  const char* name;
  std::function<void(VirtualPc&)> setup;
  std::string input;
  std::string expected;  // the text after expansion
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Macros : public ::testing::TestWithParam<Case> {};

// A remote call by default; rows that want a local one say so. Nothing but
// the expanded text may result: no row sends anything of its own.
TEST_P(Macros, ExpandedText) {
  const Case& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  String255 text;
  const int status = pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    SetUser("JOHN DOE");
    if (c.setup) c.setup(pc);
    text = String255(c.input);
    ExpandMacros(text);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text.Str(), c.expected);
  EXPECT_EQ(wire.sent, "");
}

const std::string kLongValue(200, 'S');
const std::string kLongTail = Digits(240);

INSTANTIATE_TEST_SUITE_P(
    Codes, Macros,
    ::testing::Values(
        Case{"userName", nullptr, "Hello @USERNAME@!", "Hello JOHN DOE!"},
        Case{"nameInLowerCase", nullptr, "@username@", "JOHN DOE"},
        Case{"nameInMixedCase", nullptr, "@UserName@.", "JOHN DOE."},
        Case{"storedCaseKept", [](VirtualPc&) { SetUser("John Doe"); }, "@USERNAME@", "John Doe"},
        Case{"everyCodeInATextExpanded", nullptr, "@USERNAME@/@USERNAME@", "JOHN DOE/JOHN DOE"},
        Case{"unknownCodeEndsExpansion", nullptr, "@NOSUCH@ @USERNAME@", "@NOSUCH@ @USERNAME@"},
        Case{"lowerClrEolIsUnknown", nullptr, "@clreol@@USERNAME@", "@clreol@@USERNAME@"},
        Case{"firstClrEolOnlyAndSecondEnds", nullptr, "a@CLREOL@b@CLREOL@@USERNAME@",
             "a" ESC "[0Kb@CLREOL@@USERNAME@"},
        Case{"clrEolBeforeAnything", nullptr, "@NOSUCH@ @CLREOL@", "@NOSUCH@ " ESC "[0K"},
        Case{"clrEolWithAnsiOn", [](VirtualPc&) { DoorSettings.Ansi = true; }, "@CLREOL@",
             ESC "[0K"},
        Case{"macroAfterColourCodeKept", nullptr, "@X07@USERNAME@", "@X07@USERNAME@"},
        Case{"macroBeforeColourCodeExpanded", nullptr, "@USERNAME@@X07", "JOHN DOE@X07"},
        Case{"loneAtEndsExpansion", nullptr, "a @ @USERNAME@", "a @ @USERNAME@"},
        Case{"atLastUnchanged", nullptr, "mail me@", "mail me@"},
        Case{"nameRunsToTheEnd", nullptr, "x@USERNAM", "x@USERNAM"},
        Case{"twentyOneWithoutClose", nullptr, "x@ABCDEFGHIJKLMNOPQRSTU",
             "x@ABCDEFGHIJKLMNOPQRSTU"},
        Case{"twentyOneThenClose", nullptr, "@ABCDEFGHIJKLMNOPQRSTU@ @USERNAME@",
             "@ABCDEFGHIJKLMNOPQRSTU@ @USERNAME@"},
        Case{"valueHoldingMacroIsText", [](VirtualPc&) { SetUser("@USERNAME@"); }, "<@USERNAME@>",
             "<@USERNAME@>"},
        Case{"valueHoldingClsIsText", [](VirtualPc&) { SetUser("A@CLS@B"); }, "@USERNAME@",
             "A@CLS@B"},
        Case{"valueAtThenCode", [](VirtualPc&) { SetUser("@"); }, "@USERNAME@@USERNAME@", "@@"},
        Case{"longValueCutAt255",
             [](VirtualPc&) { SetRecordString(BbsConfig, bf::SysopName, String255(kLongValue)); },
             "ab@SYSOP@" + kLongTail, "ab" + kLongValue + kLongTail.substr(0, 53)},
        Case{"baudLocal",
             [](VirtualPc&) {
               DoorSettings.LocalMode = true;
               SetRecordNumber(CallerRecord, cf::BaudRate, 38400);
             },
             "@BAUD@", "Local"},
        Case{"baudRemote", [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::BaudRate, 38400); },
             "@BAUD@", "38400"},
        Case{"ratioType0", [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::RatioType, 0); },
             "@RATIOTYPE@", "files+bytes"},
        Case{"ratioType1", [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::RatioType, 1); },
             "@RATIOTYPE@", "files only"},
        Case{"ratioType2", [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::RatioType, 2); },
             "@RATIOTYPE@", "bytes only"},
        Case{"ratioType3", [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::RatioType, 3); },
             "@RATIOTYPE@", "disabled"},
        Case{"ratioTypeOther", [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::RatioType, 4); },
             "@RATIOTYPE@", "unknown"},
        Case{"computerTypeNamed",
             [](VirtualPc&) {
               SetTypeName(0, "IBM PC");
               SetTypeName(1, "AMIGA");
               SetTypeName(2, "ATARI ST");
               SetRecordNumber(CallerRecord, cf::ComputerType, 1);
             },
             "@COMPUTERTYPE@", "AMIGA"},
        Case{"computerTypeBeyondNamesInsideRecord",
             [](VirtualPc&) {
               SetTypeName(0, "IBM PC");
               SetTypeName(40, "STRAY");
               SetRecordNumber(CallerRecord, cf::ComputerType, 40);
             },
             "@COMPUTERTYPE@", "STRAY"},
        Case{"computerTypePastRecord",
             [](VirtualPc&) {
               const auto firstOutside = (kConfigSize - kTypeNames + kTypeEntry - 1) / kTypeEntry;
               SetRecordNumber(CallerRecord, cf::ComputerType,
                               static_cast<std::int32_t>(firstOutside));
             },
             "[@COMPUTERTYPE@]", "[]"},
        Case{"computerTypeNegative",
             [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::ComputerType, -1); },
             "[@COMPUTERTYPE@]", "[]"},
        Case{"moreOnOffRemoved", nullptr, "a@MOREON@b@moreoff@c", "abc"},
        Case{"sixteenBitUnsigned",
             [](VirtualPc&) {
               SetRecordNumber(CallerRecord, cf::MessagesPosted, -1);
               SetRecordNumber(CallerRecord, cf::TimesCalled, 40000);
               SetRecordNumber(CallerRecord, cf::SecurityLevel, 65535);
             },
             "@MPOSTED@ @CALLS@ @SECLEVELS@", "65535 40000 65535"},
        Case{"timeLeftSigned",
             [](VirtualPc&) { SetRecordNumber(CallerRecord, cf::MinutesLeft, -5); }, "@TIMELEFT@",
             "-5"},
        Case{"thirtyTwoBitSigned",
             [](VirtualPc&) {
               SetRecordNumber(CallerRecord, cf::DownloadBytesToday, -1);
               SetRecordNumber(CallerRecord, cf::UploadKBytes, 100000);
             },
             "@DOWNBDAY@ @UPK@", "-1 100000"},
        Case{"eachCodeItsField",
             [](VirtualPc&) {
               SetRecordString(CallerRecord, cf::Location, "OSLO");
               SetRecordString(CallerRecord, cf::PhoneNumber, "555-0100");
               SetRecordString(CallerRecord, cf::LastTime, "23:59");
               SetRecordString(CallerRecord, cf::LastDate, "12-20-98");
               SetRecordNumber(CallerRecord, cf::SecurityLevel, 11);
               SetRecordNumber(CallerRecord, cf::LastConference, 12);
               SetRecordNumber(CallerRecord, cf::MessagesPosted, 13);
               SetRecordNumber(CallerRecord, cf::MessagesReceived, 14);
               SetRecordNumber(CallerRecord, cf::Uploads, 15);
               SetRecordNumber(CallerRecord, cf::Downloads, 16);
               SetRecordNumber(CallerRecord, cf::Ratio, 17);
               SetRecordNumber(CallerRecord, cf::MinutesPerDay, 18);
               SetRecordNumber(CallerRecord, cf::TopUploadCps, 19);
               SetRecordNumber(CallerRecord, cf::TopDownloadCps, 20);
               SetRecordNumber(CallerRecord, cf::DownloadBytesToday, 21);
               SetRecordNumber(CallerRecord, cf::UploadKBytes, 22);
               SetRecordNumber(CallerRecord, cf::DownloadKBytes, 23);
               SetRecordNumber(CallerRecord, cf::TimesCalled, 24);
               SetRecordNumber(CallerRecord, cf::MinutesLeft, 25);
               SetRecordNumber(CallerRecord, cf::NodeNumber, 26);
               SetRecordString(BbsConfig, bf::BoardName, "THE BOARD");
               SetRecordString(BbsConfig, bf::SysopName, "SYSOP SAM");
               SetRecordString(BbsConfig, bf::BbsLocation, "BERGEN");
             },
             "@LOCATION@,@PHONENR@,@LASTTIME@,@LASTDATE@,@SECLEVELS@,@LASTCONF@,@MPOSTED@,"
             "@MRECIVED@,@UPS@,@DOWNS@,@RATIO@,@TIMEDAY@,@TOPUPCPS@,@TOPDOWNCPS@,@DOWNBDAY@,"
             "@UPK@,@DOWNK@,@CALLS@,@TIMELEFT@,@NODENR@,@BOARDNAME@,@SYSOP@,@BBSLOCATION@",
             "OSLO,555-0100,23:59,12-20-98,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,"
             "THE BOARD,SYSOP SAM,BERGEN"},
        Case{"kitVersion", nullptr, "v@KITVERSION@", "v2.67"},
        Case{"dateAndTime", nullptr, "@DATE@ @TIME@", "Mon 1998-12-21 14:30:00"},
        Case{"timeHourWithoutLeadingZero",
             [](VirtualPc& pc) { pc.clock().Set(1999, 1, 2, 9, 5, 7); }, "@DATE@ @TIME@",
             "Sat 1999-01-02 9:05:07"}));

// The entry that straddles the end of the configuration record: whatever it
// shows comes from inside the record.
TEST(ComputerType, LastEntryReadsNothingOutsideTheRecord) {
  const std::size_t index = (kConfigSize - kTypeNames) / kTypeEntry;
  const std::size_t at = kTypeNames + index * kTypeEntry;
  ASSERT_LT(at, kConfigSize);
  ASSERT_GT(at + kTypeEntry, kConfigSize);
  VirtualPc pc;
  String255 text;
  pc.Run([&] {
    DoorSettings.CarrierCheck = false;
    BbsConfig[at] = 15;
    for (std::size_t i = at + 1; i < kConfigSize; ++i) BbsConfig[i] = 'T';
    SetRecordNumber(CallerRecord, cf::ComputerType, static_cast<std::int32_t>(index));
    text = "@COMPUTERTYPE@";
    ExpandMacros(text);
  });
  EXPECT_LE(text.Length(), kConfigSize - at - 1);
  EXPECT_EQ(text.Str(), std::string(text.Length(), 'T'));
}

TEST(ClearScreenMacro, ClearsBeforeTheTextWhichIsWrittenWhole) {
  VirtualPc pc;
  WireRecorder wire;
  pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    DoorWrite("old line\r\n");
    DoorWrite("ab@CLS@cd");
  });
  EXPECT_EQ(wire.sent, "old line\r\n" ESC
                       "[2J"
                       "abcd");
  EXPECT_EQ(pc.RowTrimmed(1), "abcd");
  EXPECT_EQ(pc.RowTrimmed(2), "");
}

// ---- BBS.DAT ---------------------------------------------------------------

std::string StatsRecord(std::uint32_t total, std::uint16_t today) {
  std::string r(kStatsSize, '\0');
  for (int i = 0; i < 4; ++i) r[kStatsTotalCalls + i] = static_cast<char>(total >> (8 * i));
  for (int i = 0; i < 2; ++i) r[kStatsCallsToday + i] = static_cast<char>(today >> (8 * i));
  return r;
}

struct StatsCase {
  const char* name;
  bool present;
  std::string bytes;
  std::string expected;
};
void PrintTo(const StatsCase& c, std::ostream* os) { *os << c.name; }

class BbsStats : public ::testing::TestWithParam<StatsCase> {};

TEST_P(BbsStats, CallCounts) {
  const StatsCase& c = GetParam();
  ScratchDir dir;
  if (c.present) dir.Write("BBS.DAT", c.bytes);
  VirtualPc pc;
  WireRecorder wire;
  pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    DoorSettings.BbsHomeDir = PString<79>(dir.path() + "/");
    DoorWrite("a@TOTALSCALLS@b@TODAYCALLS@c");
  });
  EXPECT_EQ(wire.sent, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BbsStats,
    ::testing::Values(
        StatsCase{"values", true, StatsRecord(123456, 65000), "a123456b65000c"},
        StatsCase{"totalSigned", true, StatsRecord(0xFFFFFFFFu, 0), "a-1b0c"},
        StatsCase{"onlyFirstRecordRead", true, StatsRecord(7, 8) + StatsRecord(9, 10), "a7b8c"},
        StatsCase{"missing", false, "", "abc"},
        StatsCase{"short", true, StatsRecord(7, 8).substr(0, kStatsSize - 1), "abc"}));

TEST(BbsStats, ReadAgainForEveryCode) {
  ScratchDir dir;
  dir.Write("BBS.DAT", StatsRecord(1, 2));
  VirtualPc pc;
  WireRecorder wire;
  pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    DoorSettings.BbsHomeDir = PString<79>(dir.path() + "/");
    DoorWrite("@TOTALSCALLS@;");
    dir.Write("BBS.DAT", StatsRecord(3, 4));
    DoorWrite("@TOTALSCALLS@");
  });
  EXPECT_EQ(wire.sent, "1;3");
}

// ---- CONFER.CFG ------------------------------------------------------------

struct Conference {
  std::string name, path;
  std::uint8_t hasMessageBase;
};

std::string ConferenceFile(const std::vector<Conference>& records) {
  std::string file;
  for (const Conference& c : records) {
    std::string r(kConferenceSize, '\0');
    r[kConfName] = static_cast<char>(c.name.size());
    r.replace(kConfName + 1, c.name.size(), c.name);
    r[kConfPath] = static_cast<char>(c.path.size());
    r.replace(kConfPath + 1, c.path.size(), c.path);
    r[kConfHasMessageBase] = static_cast<char>(c.hasMessageBase);
    file += r;
  }
  return file;
}

const std::string kLongPath = "C:\\" + std::string(72, 'P') + "\\";  // 76 characters

const std::vector<Conference> kConferences = {
    {"MAIN BOARD", "C:\\PCX\\MAIN\\", 1},
    {"NO PATH", "", 1},
    {"NO BASE", "C:\\PCX\\NOBASE\\", 0},
    {"LONG PATH", kLongPath, 1},
};

// One call's lookups in order: each step sees what the ones before it left.
struct Step {
  const char* name;
  int conference;
  enum { Keep, Present, Missing } file;
  std::string confName;
  std::string msgBaseDir;
};

TEST(ConferenceLookup, NameAndMessageBaseDirectory) {
  const std::string mainDir = "C:\\PCX\\MAIN\\MSGBASE\\";
  const Step steps[] = {
      {"missing before any read", 1, Step::Missing, "", "NODIR"},
      {"0 reads record 0", 0, Step::Present, "MAIN BOARD", mainDir},
      {"above 200 changes nothing", 201, Step::Keep, "MAIN BOARD", mainDir},
      {"255 changes nothing", 255, Step::Keep, "MAIN BOARD", mainDir},
      {"3 reads record 2, no message base", 3, Step::Keep, "NO BASE", "NODIR"},
      {"1 reads record 0", 1, Step::Keep, "MAIN BOARD", mainDir},
      {"2 reads record 1, no path", 2, Step::Keep, "NO PATH", "NODIR"},
      {"a long path is cut", 4, Step::Keep, "LONG PATH", (kLongPath + "MSGBASE\\").substr(0, 79)},
      {"no record for it", 5, Step::Keep, "", "NODIR"},
      {"back to record 0", 1, Step::Keep, "MAIN BOARD", mainDir},
      {"200 has no record", 200, Step::Keep, "", "NODIR"},
      {"read again", 3, Step::Keep, "NO BASE", "NODIR"},
      {"file gone keeps the name", 1, Step::Missing, "NO BASE", "NODIR"},
  };
  ScratchDir dir;
  VirtualPc pc;
  pc.Run([&] {
    DoorSettings.CarrierCheck = false;
    DoorSettings.BbsHomeDir = PString<79>(dir.path() + "/");
    for (const Step& s : steps) {
      if (s.file == Step::Present) dir.Write("CONFER.CFG", ConferenceFile(kConferences));
      if (s.file == Step::Missing) std::remove((dir.path() + "/CONFER.CFG").c_str());
      SetRecordNumber(CallerRecord, cf::Conference, s.conference);
      // A lookup that runs must set the directory; one above 200 must not.
      if (s.conference <= 200) DoorSettings.ConferenceMsgBaseDir = "before";
      String255 text = "[@CONFNAME@]";
      ExpandMacros(text);
      EXPECT_EQ(text.Str(), "[" + s.confName + "]") << s.name;
      EXPECT_EQ(DoorSettings.ConferenceMsgBaseDir.Str(), s.msgBaseDir) << s.name;
    }
  });
}

}  // namespace
