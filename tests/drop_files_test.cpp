// Drop files as today's BBSes write them, turned into the records the kit
// reads (field by field, in a private directory), and the fields a door
// changes written back with only their own lines different; the bad ones
// refused in one line with nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/host/drop_files.h"
#include "platform/host/drop_session.h"
#include "platform/records/record_layout.h"
#include "tests/virtual_pc.h"

namespace {

namespace fs = std::filesystem;
using host::DropLine;

std::string Crlf(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// A DOOR.SYS of `count` lines (31 or 52), its fields as a GAP-style writer
// gives them, trailing blanks on some lines as real ones have.
std::string DoorSys(int count, const char* end, const char* port = "COM1:") {
  std::vector<std::string> l = {port,
                                "38400",
                                "8",
                                "2",
                                "38400",
                                "Y",
                                "Y",
                                "Y",
                                "Y",
                                "Jane Caller",
                                "Harbour City",
                                "555-0100  ",
                                "555-0101",
                                "",
                                "110",
                                "42",
                                "01/02/27",
                                "2700",
                                "45",
                                "GR",
                                "23",
                                "N",
                                "1,2,3",
                                "3",
                                "12/31/99",
                                "17",
                                "Z",
                                "5",
                                "9",
                                "0",
                                "9999"};
  if (count == 52) {
    const std::vector<std::string> newer = {
        "03/04/70", "/bbs/", "/bbs/gen/", "Sam Sysop", "Janey",     "00:00", "Y",
        "N",        "Y",     "7",         "0",         "01/02/27",  "10:15", "09:30",
        "99",       "0",     "120",       "340",       "A regular", "4",     "12"};
    l.insert(l.end(), newer.begin(), newer.end());
  }
  return Crlf(l, end);
}

std::string DorInfo(const char* end, const char* port = "COM1") {
  return Crlf({"Harbour BBS", "SAM", "SYSOP", port, "38400 BAUD,N,8,1", " 0", "JANE", "CALLER",
               "Harbour City", "1", "30", "45", "-1"},
              end);
}

struct DropCase {
  const char* name;
  const char* file;  // its name in the node's directory
  std::string bytes;
  DropLine line;
  int port;
  int handle;
  int node;
  // Fields of the records the kit reads, as their numbers or texts.
  std::map<std::string, std::string> fields;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

const std::map<std::string, std::string> kDoor32Fields = {{"UserName", "Martin Kazmaier"},
                                                          {"SecurityLevel", "500"},
                                                          {"MinutesLeft", "586"},
                                                          {"AnsiGraphics", "1"},
                                                          {"NodeNumber", "2"},
                                                          {"BaudRate", "115200"},
                                                          {"BoardName", "EleBBS/W32 v20130208.d"},
                                                          {"LocalLogin", "0"},
                                                          {"ComPort", "1"},
                                                          {"CommDriver", "3"},
                                                          {"PageLength", "24"},
                                                          {"ColorText1", "\x1b[0;37m"}};

const DropCase kDropCases[] = {
    {"eleBbsRealWorld", "DOOR32.SYS",
     Crlf({"2", "1564", "115200", "EleBBS/W32 v20130208.d", "1", "Martin Kazmaier", "Shurato",
           "500", "586", "1", "2"}),
     DropLine::Socket, 1, 1564, 2, kDoor32Fields},
    // Synchronet on Linux: LF line ends, lower-case name, the node's socket.
    {"synchronet",
     "door32.sys",
     Crlf({"2", "7", "38400", "Synchronet 3.20a", "14", "Jane Caller", "Janey", "90", "60", "1",
           "3"},
          "\n"),
     DropLine::Socket,
     1,
     7,
     3,
     {{"UserName", "Jane Caller"},
      {"SecurityLevel", "90"},
      {"MinutesLeft", "60"},
      {"NodeNumber", "3"},
      {"BoardName", "Synchronet 3.20a"}}},
    // Mystic, with trailing blanks after its values.
    {"mysticTrailingBlanks",
     "DOOR32.SYS",
     Crlf({"2 ", "5\t", "38400", "Mystic 1.12 A48", "3", "Jane Caller  ", "Janey", "20", "90", "1",
           "1"}),
     DropLine::Socket,
     1,
     5,
     1,
     {{"UserName", "Jane Caller"},
      {"SecurityLevel", "20"},
      {"MinutesLeft", "90"},
      {"NodeNumber", "1"}}},
    {"enigmaAscii",
     "DOOR32.SYS",
     Crlf({"2", "0", "0", "ENiGMA 1/2 BBS", "2", "Jane Caller", "Janey", "10", "30", "0", "4"}),
     DropLine::Socket,
     1,
     0,
     4,
     {{"AnsiGraphics", "0"}, {"MinutesLeft", "30"}}},
    {"wwiv",
     "door32.sys",
     Crlf({"2", "9", "115200", "WWIV 5.9", "1", "Jane Caller", "Janey", "255", "120", "1", "1"}),
     DropLine::Socket,
     1,
     9,
     1,
     {{"SecurityLevel", "255"}, {"BoardName", "WWIV 5.9"}}},
    {"talisman",
     "door32.sys",
     Crlf({"2", "6", "38400", "Talisman", "4", "Jane Caller", "Janey", "10", "45", "1", "2"}, "\n"),
     DropLine::Socket,
     1,
     6,
     2,
     {{"MinutesLeft", "45"}, {"NodeNumber", "2"}}},
    {"maximusSerial",
     "door32.sys",
     Crlf({"1", "4", "19200", "Maximus 3.04", "1", "Jane Caller", "Janey", "100", "50", "1", "1"},
          "\n"),
     DropLine::Serial,
     1,
     4,
     1,
     {{"BaudRate", "19200"}, {"LocalLogin", "0"}}},
    {"door32Local",
     "DOOR32.SYS",
     Crlf({"0", "0", "0", "Mystic 1.12", "1", "Sam Sysop", "Sam", "255", "1440", "1", "1"}),
     DropLine::Local,
     1,
     -1,
     1,
     {{"LocalLogin", "1"}, {"MinutesLeft", "1440"}}},
    // Found by its lines, whatever its name.
    {"door32ByContent",
     "caller.drop",
     Crlf({"2", "8", "38400", "Synchronet", "1", "Jane Caller", "Janey", "10", "20", "1", "5"}),
     DropLine::Socket,
     1,
     8,
     5,
     {{"NodeNumber", "5"}}},
    {"doorSys31",
     "DOOR.SYS",
     DoorSys(31, "\r\n"),
     DropLine::Port,
     1,
     -1,
     2,
     {{"UserName", "Jane Caller"},
      {"Location", "Harbour City"},
      {"PhoneNumber", "555-0100"},
      {"SecurityLevel", "110"},
      {"TimesCalled", "42"},
      {"LastDate", "01/02/27"},
      {"MinutesLeft", "45"},
      {"AnsiGraphics", "1"},
      {"PageLength", "23"},
      {"Conference", "3"},
      {"Uploads", "5"},
      {"Downloads", "9"},
      {"NodeNumber", "2"},
      {"BaudRate", "38400"},
      {"ComPort", "1"},
      {"LocalLogin", "0"}}},
    {"doorSys52LowerCaseLf",
     "door.sys",
     DoorSys(52, "\n", "COM2:"),
     DropLine::Port,
     2,
     -1,
     2,
     {{"ComPort", "2"},
      {"BirthDate", "03/04/70"},
      {"SysopName", "Sam Sysop"},
      {"LastTime", "09:30"},
      {"UploadKBytes", "120"},
      {"DownloadKBytes", "340"},
      {"Comment", "A regular"},
      {"MessagesPosted", "12"}}},
    {"doorSysLocal",
     "DOOR.SYS",
     DoorSys(31, "\r\n", "COM0:"),
     DropLine::Local,
     1,
     -1,
     2,
     {{"LocalLogin", "1"}}},
    {"dorInfo",
     "DORINFO1.DEF",
     DorInfo("\r\n"),
     DropLine::Port,
     1,
     -1,
     1,
     {{"BoardName", "Harbour BBS"},
      {"SysopName", "SAM SYSOP"},
      {"UserName", "JANE CALLER"},
      {"Location", "Harbour City"},
      {"AnsiGraphics", "1"},
      {"SecurityLevel", "30"},
      {"MinutesLeft", "45"},
      {"BaudRate", "38400"},
      {"NodeNumber", "1"}}},
    {"dorInfoNodeThreeLowerCaseLf",
     "dorinfo3.def",
     DorInfo("\n", "COM3"),
     DropLine::Port,
     3,
     -1,
     3,
     {{"ComPort", "3"}, {"NodeNumber", "3"}}},
};

class ScopedTmp {
 public:
  explicit ScopedTmp(const std::string& dir) {
    if (const char* old = std::getenv("TMPDIR")) m_old = old;
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmp() {
    if (m_old.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", m_old.c_str(), 1);
  }

 private:
  std::string m_old;
};

template <std::size_t Size>
std::string FieldText(const std::array<std::uint8_t, Size>& b, const RecordField& f) {
  if (f.kind == FieldKind::String) return std::string(RecordString(b, f).View());
  return std::to_string(RecordNumber(b, f));
}

template <std::size_t Size>
std::array<std::uint8_t, Size> Block(const std::string& bytes) {
  std::array<std::uint8_t, Size> b{};
  EXPECT_EQ(bytes.size(), Size);
  std::copy_n(bytes.begin(), std::min(bytes.size(), Size), b.begin());
  return b;
}

class DropFiles : public ::testing::TestWithParam<DropCase> {};

TEST_P(DropFiles, BecomeTheKitsRecordsAndTakeBackOnlyTheirChangedLines) {
  const DropCase& c = GetParam();
  ScratchDir dir;
  ScopedTmp tmp(dir.path() + "/tmp");
  dir.Write(c.file, c.bytes);
  const std::string path = dir.path() + "/" + c.file;

  host::DropFileSession session;
  std::string error;
  ASSERT_TRUE(session.Begin(path, 1, false, error)) << error;
  EXPECT_EQ(session.Call().line, c.line);
  EXPECT_EQ(session.Call().port, c.port);
  if (c.handle >= 0) {
    EXPECT_EQ(session.Call().handle, c.handle);
  }
  EXPECT_EQ(session.Call().node, c.node);

  const std::string home = session.Directory();
  struct stat st {};
  ASSERT_EQ(stat(home.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(home.rfind(dir.path() + "/tmp/", 0), 0u) << home;
  auto caller = Block<kCallerRecordSize>(dir.Read(home + "/PCEDOOR.DA1"));
  const auto config = Block<kBbsConfigSize>(dir.Read(home + "/EXPRESS.CF1"));
  for (const auto& [name, value] : c.fields) {
    bool found = false;
    for (std::size_t i = 0; i < kCallerFieldCount; ++i)
      if (name == kCallerFields[i]->name) {
        EXPECT_EQ(FieldText(caller, *kCallerFields[i]), value) << name;
        found = true;
      }
    for (std::size_t i = 0; i < kConfigFieldCount; ++i)
      if (name == kConfigFields[i]->name) {
        EXPECT_EQ(FieldText(config, *kConfigFields[i]), value) << name;
        found = true;
      }
    EXPECT_TRUE(found) << name;
  }

  // The door leaves the minutes and the security level changed, as the
  // sysop's Shift+Right and Alt+L do, and ends.
  const int minutes = RecordNumber(caller, caller_field::MinutesLeft);
  SetRecordNumber(caller, caller_field::MinutesLeft, minutes + 5);
  SetRecordNumber(caller, caller_field::SecurityLevel, 0);
  dir.Write(home + "/PCEDOOR.DA1",
            std::string(reinterpret_cast<const char*>(caller.data()), caller.size()));
  session.End();
  EXPECT_FALSE(fs::exists(home));

  const std::string after = dir.Read(c.file);
  const auto lines = [](const std::string& s) {
    std::vector<std::string> v;
    std::size_t at = 0;
    for (std::size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1)
      v.push_back(s.substr(at, nl + 1 - at));
    if (at < s.size()) v.push_back(s.substr(at));
    return v;
  };
  const std::vector<std::string> was = lines(c.bytes), now = lines(after);
  ASSERT_EQ(was.size(), now.size());
  const char* end = c.bytes.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::map<std::size_t, std::string> expected;  // line index -> new text
  const std::string newMinutes = std::to_string(minutes + 5) + end;
  switch (session.Call().format) {
    case host::DropFormat::Door32: expected = {{7, std::string("0") + end}, {8, newMinutes}}; break;
    case host::DropFormat::DoorSys:
      expected = {{14, std::string("0") + end},
                  {17, std::to_string((minutes + 5) * 60) + end},
                  {18, newMinutes}};
      break;
    case host::DropFormat::DorInfo:
      expected = {{10, std::string("0") + end}, {11, newMinutes}};
      break;
  }
  for (std::size_t i = 0; i < was.size(); ++i) {
    const std::string& want = expected.count(i) ? expected[i] : was[i];
    EXPECT_EQ(now[i], want) << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(AsBbsesWriteThem, DropFiles, ::testing::ValuesIn(kDropCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DropFileBack, UnchangedFieldsLeaveTheFileAsItWasAndTheUartIsNamedWhenAsked) {
  ScratchDir dir;
  ScopedTmp tmp(dir.path() + "/tmp");
  const std::string bytes = kDropCases[0].bytes;
  dir.Write("DOOR32.SYS", bytes);
  struct stat before {};
  stat("DOOR32.SYS", &before);
  host::DropFileSession session;
  std::string error;
  ASSERT_TRUE(session.Begin(dir.path() + "/DOOR32.SYS", 4, true, error)) << error;
  const auto caller = Block<kCallerRecordSize>(dir.Read(session.Directory() + "/PCEDOOR.DA4"));
  EXPECT_EQ(RecordNumber(caller, caller_field::CommDriver), 0);
  EXPECT_EQ(RecordNumber(caller, caller_field::NodeNumber), 2);
  session.End();
  EXPECT_EQ(dir.Read("DOOR32.SYS"), bytes);
  struct stat after {};
  stat("DOOR32.SYS", &after);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp"));
}

// What the BBS stand-in hands a door: each format written from records
// reads back as the same call and fields.
TEST(DropFileText, EachFormatWrittenFromRecordsReadsBackTheSame) {
  CallerRecordBlock caller{};
  BbsConfigBlock config{};
  SetRecordString(caller, caller_field::UserName, String255("Jane Q Caller"));
  SetRecordString(caller, caller_field::Location, String255("Harbour City"));
  SetRecordNumber(caller, caller_field::SecurityLevel, 110);
  SetRecordNumber(caller, caller_field::MinutesLeft, 45);
  SetRecordNumber(caller, caller_field::AnsiGraphics, 1);
  SetRecordNumber(caller, caller_field::BaudRate, 38400);
  SetRecordNumber(caller, caller_field::PageLength, 24);
  SetRecordString(config, config_field::BoardName, String255("Harbour BBS"));
  SetRecordString(config, config_field::SysopName, String255("Sam Sysop"));
  for (const host::DropFormat format :
       {host::DropFormat::Door32, host::DropFormat::DoorSys, host::DropFormat::DorInfo}) {
    host::DropCall call;
    call.format = format;
    call.line = format == host::DropFormat::Door32 ? DropLine::Socket : DropLine::Port;
    call.port = format == host::DropFormat::Door32 ? 1 : 2;
    call.handle = 7;
    call.node = format == host::DropFormat::DorInfo ? 1 : 3;
    const std::string text = host::DropFileText(call, caller, config, "\n");
    host::DropCall back;
    std::string error;
    ASSERT_TRUE(host::ParseDropFile("drop", text, back, error)) << error << "\n" << text;
    EXPECT_EQ(back.format, format) << text;
    EXPECT_EQ(back.line, call.line);
    EXPECT_EQ(back.port, call.port);
    EXPECT_EQ(back.node, call.node);
    if (format == host::DropFormat::Door32) {
      EXPECT_EQ(back.handle, 7);
    }
    EXPECT_EQ(back.back.securityLevel, 110);
    EXPECT_EQ(back.back.minutesLeft, 45);
    const auto has = [&](const std::string& word) {
      return std::find(back.fields.begin(), back.fields.end(), word) != back.fields.end();
    };
    EXPECT_TRUE(has("UserName=Jane Q Caller")) << text;
    EXPECT_TRUE(has("AnsiGraphics=1")) << text;
    if (format != host::DropFormat::Door32) {
      EXPECT_TRUE(has("Location=Harbour City")) << text;
      EXPECT_TRUE(has("BaudRate=38400")) << text;
    }
  }
}

struct BadCase {
  const char* name;
  const char* file;
  std::string bytes;  // empty: the file is made as `make` says
  const char* make;   // "", "missing", "dir", "fifo", "large"
  std::string error;  // after the file's path
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

std::string Door32With(std::size_t line, const std::string& value) {
  std::vector<std::string> l = {"2", "5",  "38400", "Synchronet", "1", "Jane",
                                "J", "10", "20",    "1",          "1"};
  l[line - 1] = value;
  return Crlf(l);
}

const BadCase kBadCases[] = {
    {"missing", "DOOR32.SYS", "", "missing",
     ": cannot read the drop file: No such file or directory"},
    {"directory", "DOOR32.SYS", "", "dir", ": the drop file is not a regular file"},
    {"fifo", "DOOR32.SYS", "", "fifo", ": the drop file is not a regular file"},
    {"overLarge", "DOOR32.SYS", "", "large", ": larger than a drop file can be (64 KB)"},
    {"tooFewLines", "DOOR32.SYS", Crlf({"2", "5", "38400"}), "",
     ": 3 lines, where a DOOR32.SYS has at least 11"},
    {"doorSysTooFew", "DOOR.SYS", Crlf({"COM1:", "38400"}), "",
     ": 2 lines, where a DOOR.SYS has at least 20"},
    {"securityNotANumber", "DOOR32.SYS", Door32With(8, "lots"), "",
     ":8: expected the security level, not 'lots'"},
    {"minutesNotANumber", "door32.sys", Door32With(9, "12x"), "",
     ":9: expected the minutes left, not '12x'"},
    {"commTypeOutOfRange", "DOOR32.SYS", Door32With(1, "5"), "",
     ":1: the comm type (0 local, 1 serial, 2 telnet) 5 out of range 0 to 2"},
    {"nodeOutOfRange", "DOOR32.SYS", Door32With(11, "300"), "",
     ":11: the node number 300 out of range 0 to 255"},
    {"doorSysPortOutOfRange", "DOOR.SYS", DoorSys(31, "\r\n", "COM9:"), "",
     ":1: the comm port (COM0: local, COM1: to COM8:) 9 out of range 0 to 8"},
    {"doorSysPortNotAPort", "DOOR.SYS", DoorSys(31, "\r\n", "LPT1:"), "",
     ":1: expected the comm port (COM0: local, COM1: to COM8:), not 'LPT1:'"},
    {"doorSysGraphics", "DOOR.SYS",
     [] {
       std::string s = DoorSys(31, "\r\n");
       s.replace(s.find("\r\nGR\r\n"), 6, "\r\nXX\r\n");
       return s;
     }(),
     "", ":20: expected the graphics mode (GR, NG, 7E or RIP), not 'XX'"},
    {"dorInfoPort", "DORINFO1.DEF", DorInfo("\r\n", "COM12"), "",
     ":4: the comm port (COM0 local, COM1 to COM8) 12 out of range 0 to 8"},
    {"unknownFormat", "caller.txt", Crlf({"hello", "world"}), "",
     ": not a drop file: neither its name nor its lines are those of a DOOR32.SYS, DOOR.SYS "
     "or DORINFOn.DEF"},
};

class BadDropFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadDropFiles, AreOneLineNamingTheFileAndLineWithNothingWritten) {
  const BadCase& c = GetParam();
  ScratchDir dir;
  ScopedTmp tmp(dir.path() + "/tmp");
  const std::string path = dir.path() + "/" + c.file;
  const std::string make = c.make;
  if (make == "dir") fs::create_directory(path);
  if (make == "fifo") {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
  if (make == "large") dir.Write(c.file, std::string(64 * 1024 + 1, '1'));
  if (make.empty()) dir.Write(c.file, c.bytes);
  host::DropFileSession session;
  std::string error;
  EXPECT_FALSE(session.Begin(path, 1, false, error));
  EXPECT_EQ(error, path + c.error);
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.path() + "/tmp"));
  if (make.empty()) {
    EXPECT_EQ(dir.Read(c.file), c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Refused, BadDropFiles, ::testing::ValuesIn(kBadCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
