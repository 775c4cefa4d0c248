// The BBS stand-in tool, run as a separate program the way a sysop runs it.
#include <gtest/gtest.h>

#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/output/macro_codes.h"
#include "kit/startup/host_files.h"
#include "tests/program_run.h"
#include "tests/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

using Result = ProgramResult;

// Runs the tool in the current (scratch) directory, bounded: a tool that
// blocks on a FIFO fails the test instead of hanging it.
Result RunTool(const std::vector<std::string>& args) {
  return RunProgramToEnd(ProgramPath("bbsfiles"), args);
}

// "Field = value" lines as show prints them; of CONFER.CFG, one record's.
std::map<std::string, std::string> ShownFields(const std::string& text, int record = 0) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  int part = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("# conference record ")) part = std::stoi(line.substr(20));
    const std::size_t eq = line.find(" = ");
    if (eq != std::string::npos && part == record) fields[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

enum class Home { Caller, Config, Stats, Conference };

struct Located {
  const RecordField* field = nullptr;
  Home home = Home::Caller;
};

// A field by name, matched the way the tool matches names; the tool takes
// the first match, so a name in two tables would be a silent mix-up.
Located FindField(const std::string& name) {
  const struct {
    const RecordField* const* fields;
    std::size_t count;
    Home home;
  } tables[] = {{kCallerFields, kCallerFieldCount, Home::Caller},
                {kConfigFields, kConfigFieldCount, Home::Config},
                {kStatsFields, kStatsFieldCount, Home::Stats},
                {kConferenceFields, kConferenceFieldCount, Home::Conference}};
  std::vector<Located> found;
  for (const auto& t : tables)
    for (std::size_t i = 0; i < t.count; ++i)
      if (strcasecmp(t.fields[i]->name, name.c_str()) == 0) found.push_back({t.fields[i], t.home});
  EXPECT_EQ(found.size(), 1u) << name;
  return found.empty() ? Located{kCallerFields[0], Home::Caller} : found.front();
}

TEST(BbsfilesTest, WriteThenShowRoundTripsEveryKind) {
  const std::string longest(caller_field::UserName.chars, 'N');
  const std::string longestConference(conference_field::ConferenceName.chars, 'C');
  const struct {
    const char* field;
    std::string argument;  // as given to write
    std::string shown;     // as show prints it
    std::string bytes;     // the record's bytes at the field's offset
    // clang-format off
  } cases[] = {
      {"UserName", longest, longest, std::string(1, static_cast<char>(longest.size())) + longest},
      {"Comment", "\"\\eHi \"", "\"\\eHi \"", std::string("\x04\x1bHi ", 5)},
      {"Location", "A\\x00\\xFFb\\\\", "A\\x00\\xFFb\\\\", std::string("\x05" "A\x00\xff" "b\\", 6)},
      {"MessagesPosted", "-2", "-2", "\xfe\xff"},
      {"SecurityLevel", "65535", "65535", "\xff\xff"},
      {"DownloadBytesToday", "-2147483648", "-2147483648", std::string("\x00\x00\x00\x80", 4)},
      {"BaudRate", "38400", "38400", std::string("\x00\x96\x00\x00", 4)},
      {"ComPort", "255", "255", "\xff"},
      {"Vip", "yes", "1", "\x01"},
      {"killuser", "TRUE", "1", "\x01"},
      {"AnsiGraphics", "1", "1", "\x01"},
      {"BoardName", "C:\\\\BBS ", "C:\\\\BBS", "\x06" "C:\\BBS"},
      {"SysopChatColor", "\\e[1;33m", "\\e[1;33m", "\x07\x1b[1;33m"},
      {"PortIrq", "7", "7", "\x07"},
      {"PortBase", "1016", "1016", "\xf8\x03"},
      {"TotalCalls", "2147483647", "2147483647", "\xff\xff\xff\x7f"},
      {"callstoday", "513", "513", "\x01\x02"},
      {"ConferenceName", longestConference, longestConference,
       std::string(1, static_cast<char>(longestConference.size())) + longestConference},
      {"ConferencePath", "C:\\\\PCB\\\\MAIN\\\\", "C:\\\\PCB\\\\MAIN\\\\", "\x0c" "C:\\PCB\\MAIN\\"},
      {"HasMessageBase", "255", "255", "\xff"},
  };
  // clang-format on
  // Record 3 into an empty directory: records 0 to 2 come zeroed.
  constexpr std::size_t kRecord = 3;
  ScratchDir dir;
  std::vector<std::string> nodeArgs = {"write", "bbs", "--node", "3", "--fresh"};
  std::vector<std::string> statsArgs = {"write", "bbs", "--stats", "--fresh"};
  std::vector<std::string> conferenceArgs = {"write", "bbs", "--conference",
                                             std::to_string(kRecord), "--fresh"};
  for (const auto& c : cases) {
    const Home home = FindField(c.field).home;
    auto& args = home == Home::Stats        ? statsArgs
                 : home == Home::Conference ? conferenceArgs
                                            : nodeArgs;
    args.push_back(std::string(c.field) + "=" + c.argument);
  }
  for (const auto& args : {nodeArgs, statsArgs, conferenceArgs}) {
    const Result w = RunTool(args);
    ASSERT_EQ(w.code, 0) << w.err;
  }

  const std::string drop = dir.Read("bbs/PCEDOOR.DA3");
  const std::string config = dir.Read("bbs/EXPRESS.CF3");
  const std::string stats = dir.Read("bbs/BBS.DAT");
  const std::string conferences = dir.Read("bbs/CONFER.CFG");
  ASSERT_EQ(drop.size(), kCallerRecordSize);
  ASSERT_EQ(config.size(), kBbsConfigSize);
  ASSERT_EQ(stats.size(), kBbsStatsRecordSize);
  ASSERT_EQ(conferences.size(), (kRecord + 1) * kConferenceRecordSize);
  EXPECT_TRUE(conferences.substr(0, kRecord * kConferenceRecordSize) ==
              std::string(kRecord * kConferenceRecordSize, '\0'));
  const Result showDrop = RunTool({"show", "bbs/PCEDOOR.DA3"});
  const Result showConfig = RunTool({"show", "bbs/EXPRESS.CF3"});
  const Result showStats = RunTool({"show", "bbs/BBS.DAT"});
  const Result showConferences = RunTool({"show", "bbs/CONFER.CFG"});
  for (const Result* r : {&showDrop, &showConfig, &showStats, &showConferences})
    ASSERT_EQ(r->code, 0) << r->err;
  EXPECT_EQ(Lines(showDrop.out).size(), kCallerFieldCount);
  EXPECT_EQ(Lines(showConfig.out).size(), kConfigFieldCount);
  EXPECT_EQ(Lines(showStats.out).size(), kStatsFieldCount);
  EXPECT_EQ(Lines(showConferences.out).size(), (kRecord + 1) * (1 + kConferenceFieldCount));

  auto shown = ShownFields(showDrop.out);
  shown.merge(ShownFields(showConfig.out));
  shown.merge(ShownFields(showStats.out));
  shown.merge(ShownFields(showConferences.out, kRecord));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Located at = FindField(c.field);
    const RecordField& f = *at.field;
    const std::string& file = at.home == Home::Caller   ? drop
                              : at.home == Home::Config ? config
                              : at.home == Home::Stats  ? stats
                                                        : conferences;
    const std::size_t record = at.home == Home::Conference ? kRecord * kConferenceRecordSize : 0;
    EXPECT_EQ(file.substr(record + f.offset, c.bytes.size()), c.bytes);
    EXPECT_EQ(shown[f.name], c.shown);
  }

  // Show's text fed back through a fresh write gives the same bytes; each
  // conference record is picked out of the text of all of them.
  dir.Write("all.txt", "# both records\n\n" + showDrop.out + showConfig.out);
  dir.Write("stats.txt", showStats.out);
  dir.Write("conferences.txt", showConferences.out);
  std::vector<std::vector<std::string>> rewrites = {
      {"write", "copy", "--node", "3", "--fresh", "--from", "all.txt"},
      {"write", "copy", "--stats", "--fresh", "--from", "stats.txt"}};
  for (std::size_t r = 0; r <= kRecord; ++r)
    rewrites.push_back(
        {"write", "copy", "--conference", std::to_string(r), "--from", "conferences.txt"});
  for (const auto& args : rewrites) {
    const Result again = RunTool(args);
    ASSERT_EQ(again.code, 0) << again.err;
  }
  EXPECT_TRUE(dir.Read("copy/PCEDOOR.DA3") == drop);
  EXPECT_TRUE(dir.Read("copy/EXPRESS.CF3") == config);
  EXPECT_TRUE(dir.Read("copy/BBS.DAT") == stats);
  EXPECT_TRUE(dir.Read("copy/CONFER.CFG") == conferences);
}

TEST(BbsfilesTest, WriteKeepsUnknownBytesUnlessFresh) {
  const struct {
    const char* file;
    std::vector<std::string> select;  // the write options picking the record
    std::size_t size;                 // of the file
    std::size_t recordSize;
    int record;
    std::size_t poke;  // an unknown byte of that record
    const char* field;
    const char* kept;
    const char* other;
    // clang-format off
  } cases[] = {
      {"PCEDOOR.DA0", {"--node", "0", "--only", "caller"}, kCallerRecordSize, kCallerRecordSize, 0, 200,
       "MinutesLeft", "UserName", "EXPRESS.CF0"},
      {"EXPRESS.CF0", {"--node", "0", "--only", "config"}, kBbsConfigSize, kBbsConfigSize, 0, 10000, "PortBase",
       "BoardName", "PCEDOOR.DA0"},
      // The middle one of three records: its neighbours are the BBS's own.
      {"CONFER.CFG", {"--conference", "1"}, 3 * kConferenceRecordSize, kConferenceRecordSize, 1,
       kConferenceRecordSize + 500, "HasMessageBase", "ConferenceName", "BBS.DAT"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    const auto write = [&](std::vector<std::string> more) {
      std::vector<std::string> args = {"write", "."};
      args.insert(args.end(), c.select.begin(), c.select.end());
      args.insert(args.end(), more.begin(), more.end());
      return RunTool(args).code;
    };
    const std::size_t at = static_cast<std::size_t>(c.record) * c.recordSize;
    // The file with the record cut out, which no write may change.
    const auto outside = [&](const std::string& b) {
      return b.substr(0, at) + b.substr(at + c.recordSize);
    };
    std::string seed(c.size, '\0');
    for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<char>(i * 37 + 11);
    dir.Write(c.file, seed);

    ASSERT_EQ(write({std::string(c.kept) + "=Old Board"}), 0);
    std::string bytes = dir.Read(c.file);
    ASSERT_EQ(bytes.size(), c.size);
    bytes[c.poke] = '\xA5';
    dir.Write(c.file, bytes);

    // The description file sets a value and the argument overrides it.
    dir.Write("desc.txt", std::string("# test\n") + c.field + " = 11\n");
    ASSERT_EQ(write({"--from", "desc.txt", std::string(c.field) + "=234"}), 0);
    bytes = dir.Read(c.file);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes[c.poke], '\xA5');
    EXPECT_TRUE(outside(bytes) == outside(seed));
    auto shown = ShownFields(RunTool({"show", c.file}).out, c.record);
    EXPECT_EQ(shown[c.field], "234");
    EXPECT_EQ(shown[c.kept], "Old Board");

    ASSERT_EQ(write({"--fresh", std::string(c.field) + "=99"}), 0);
    bytes = dir.Read(c.file);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes[c.poke], '\0');
    EXPECT_TRUE(outside(bytes) == outside(seed));
    shown = ShownFields(RunTool({"show", c.file}).out, c.record);
    EXPECT_EQ(shown[c.field], "99");
    EXPECT_EQ(shown[c.kept], "\"\"");
    // Only the selected file is written.
    EXPECT_FALSE(fs::exists(c.other));
  }
}

TEST(BbsfilesTest, DiffReportsChangedFieldsAndOtherBytes) {
  using Edit = std::function<void(std::string&)>;
  const auto at = [](std::size_t offset, char value) -> Edit {
    return [=](std::string& b) { b[offset] = value; };
  };
  const std::size_t comment = caller_field::Comment.offset;
  // A name filling its room, so a larger length byte reads the same.
  const std::string fullName = "UserName=" + std::string(caller_field::UserName.chars, 'u');
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> write;  // options and fields written into B only
    Edit edit;                       // raw change to B afterwards
    int code;
    std::vector<std::string> lines;
    // clang-format off
  } cases[] = {
      {"identical", "PCEDOOR.DA1", {}, nullptr, 0, {}},
      {"one number", "PCEDOOR.DA1", {"--node", "1", "MinutesLeft=45"}, nullptr, 1, {"MinutesLeft: 30 -> 45"}},
      {"garbage after a string's length", "PCEDOOR.DA1", {}, at(comment + 1 + 3, 'Z'), 1,
       {"other bytes differ: 1"}},
      {"length byte past the room reads the same", "PCEDOOR.DA1", {},
       at(caller_field::UserName.offset, static_cast<char>(caller_field::UserName.chars + 5)), 1,
       {"other bytes differ: 1"}},
      {"two fields and unknown bytes", "PCEDOOR.DA1", {"--node", "1", "Comment=Hello there", "Vip=1"},
       [](std::string& b) { b[200] = 1, b[201] = 2; }, 1,
       {"Vip: 0 -> 1", "Comment: Hey -> Hello there", "other bytes differ: 2"}},
      // Garbage in the room past both names is not part of the change.
      {"configuration string", "EXPRESS.CF1", {"--node", "1", "BoardName=\" Spaced\""},
       [](std::string& b) { b[config_field::BoardName.offset + 1 + 20] = 'g', b[10000] = 9; }, 1,
       {"BoardName: Old -> \" Spaced\"", "other bytes differ: 2"}},
      {"statistics", "BBS.DAT", {"--stats", "CallsToday=7"}, nullptr, 1, {"CallsToday: 3 -> 7"}},
      // Each line names its record, so two changes stay apart.
      {"one conference's name, another's unknown byte", "CONFER.CFG", {"--conference", "1", "ConferenceName=Uploads"},
       at(2 * kConferenceRecordSize + 700, 'x'), 1,
       {"record 1: ConferenceName: Files -> Uploads", "record 2: other bytes differ: 1"}},
      {"a record more", "CONFER.CFG", {"--conference", "3"}, nullptr, 1, {"records: 3 -> 4"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(RunTool({"write", "a", "--node", "1", fullName, "MinutesLeft=30", "Comment=Hey",
                       "BoardName=Old"})
                  .code,
              0);
    ASSERT_EQ(RunTool({"write", "a", "--stats", "CallsToday=3"}).code, 0);
    ASSERT_EQ(RunTool({"write", "a", "--conference", "2", "ConferenceName=Third"}).code, 0);
    ASSERT_EQ(RunTool({"write", "a", "--conference", "1", "ConferenceName=Files"}).code, 0);
    fs::copy("a", "b");
    if (!c.write.empty()) {
      std::vector<std::string> args = {"write", "b"};
      args.insert(args.end(), c.write.begin(), c.write.end());
      ASSERT_EQ(RunTool(args).code, 0);
    }
    if (c.edit) {
      std::string bytes = dir.Read("b/" + c.file);
      c.edit(bytes);
      dir.Write("b/" + c.file, bytes);
    }
    const Result d = RunTool({"diff", "a/" + c.file, "b/" + c.file});
    EXPECT_EQ(d.code, c.code) << d.err;
    EXPECT_EQ(Lines(d.out), c.lines);
  }

  ScratchDir dir;
  ASSERT_EQ(RunTool({"write", ".", "--node", "2"}).code, 0);
  ASSERT_EQ(RunTool({"write", ".", "--stats"}).code, 0);
  dir.Write("short", std::string(kCallerRecordSize - 1, '\0'));
  for (const auto& pair : {std::pair<std::string, std::string>{"PCEDOOR.DA2", "EXPRESS.CF2"},
                           {"PCEDOOR.DA2", "short"},
                           {"PCEDOOR.DA2", "missing"},
                           {"PCEDOOR.DA2", "BBS.DAT"}}) {
    const Result d = RunTool({"diff", pair.first, pair.second});
    EXPECT_EQ(d.code, 2) << pair.second;
    EXPECT_TRUE(d.out.empty());
    EXPECT_NE(d.err.find(pair.second), std::string::npos) << d.err;
  }
}

TEST(BbsfilesTest, BadInputsExitTwoAndWriteNothing) {
  const std::string tooLong(caller_field::Comment.chars + 1, 'c');
  const struct {
    std::vector<std::string> args;
    std::string desc;                  // contents of desc.txt, when used
    std::vector<std::string> message;  // all must appear on standard error
    std::vector<std::string> select = {"--node", "4", "UserName=Good"};
  } cases[] = {
      {{"Nosuch=1"}, "", {"Nosuch"}},
      {{"Comment=" + tooLong}, "", {"Comment", std::to_string(caller_field::Comment.chars)}},
      {{"MinutesLeft=32768"}, "", {"MinutesLeft", "32768", "range"}},
      {{"ComPort=-1"}, "", {"ComPort", "range"}},
      {{"PortBase=65536"}, "", {"PortBase", "range"}},
      {{"BaudRate=2147483648"}, "", {"BaudRate", "range"}},
      {{"TimesCalled=12x"}, "", {"TimesCalled"}},
      {{"Vip=maybe"}, "", {"Vip"}},
      {{"UserName=a\\qb"}, "", {"UserName", "\\q"}},
      {{"UserName=a\\x4"}, "", {"UserName", "\\x"}},
      {{"--from", "desc.txt"}, "UserName = Fine\nbogus line\n", {"desc.txt:2"}},
      {{"--from", "desc.txt"}, "# ok\nSysopName = \"open\n", {"desc.txt:2", "SysopName"}},
      {{"--only", "caller", "BoardName=X"}, "", {"BoardName"}},
      {{"--only", "both"}, "", {"both"}},
      {{"TotalCalls=1"}, "", {"TotalCalls", "--stats"}},
      {{"ConferenceName=Good"}, "", {"--conference 256", "0 to 255"}, {"--conference", "256"}},
      {{"UserName=Good"}, "", {"UserName", "BBS.DAT"}, {"--stats"}},
      {{"--node", "4"}, "", {"--node", "BBS.DAT"}, {"--stats", "TotalCalls=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ScratchDir dir;
    if (!c.desc.empty()) dir.Write("desc.txt", c.desc);
    std::vector<std::string> args = {"write", "out"};
    args.insert(args.end(), c.select.begin(), c.select.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunTool(args);
    EXPECT_EQ(r.code, 2);
    for (const std::string& m : c.message) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("out"));
  }

  // A file of the wrong size is neither shown nor written over; CONFER.CFG
  // goes by its name, so any size but whole records is wrong.
  const struct {
    const char* file;  // as write names it
    const char* shownAs;
    std::vector<std::string> write;
    const char* shown;  // on standard error from show
    // clang-format off
  } wrongSize[] = {
      {"PCEDOOR.DA5", "PCEDOOR.DA5", {"--node", "5", "MinutesLeft=1"}, "not a drop file or configuration: size 1000"},
      {"CONFER.CFG", "Confer.Cfg", {"--conference", "0", "--fresh"}, "Confer.Cfg: not a conference file: size 1000"},
  };
  // clang-format on
  for (const auto& c : wrongSize) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    const std::string odd(1000, 'x');
    dir.Write(c.file, odd);
    dir.Write(c.shownAs, odd);
    const Result show = RunTool({"show", c.shownAs});
    EXPECT_EQ(show.code, 2);
    EXPECT_NE(show.err.find(c.shown), std::string::npos) << show.err;
    std::vector<std::string> args = {"write", "."};
    args.insert(args.end(), c.write.begin(), c.write.end());
    const Result over = RunTool(args);
    EXPECT_EQ(over.code, 2);
    EXPECT_NE(over.err.find("size 1000"), std::string::npos) << over.err;
    EXPECT_TRUE(dir.Read(c.file) == odd);
    EXPECT_FALSE(fs::exists("EXPRESS.CF5"));
  }

  for (const std::vector<std::string>& usage : {std::vector<std::string>{"--help"},
                                                {},
                                                {"write", "."},
                                                {"write", ".", "--conference"},
                                                {"show"},
                                                {"diff", "a"},
                                                {"frob"}}) {
    const Result r = RunTool(usage);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

// ---- hostile files -----------------------------------------------------------

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// What a directory holds, a link as its target and a FIFO as such, so that
// "nothing written" can be seen.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> seen;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_symlink())
      seen[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_fifo())
      seen[name] = "fifo";
    else if (e.is_regular_file())
      seen[name] = std::to_string(fs::file_size(e.path())) + " bytes";
    else
      seen[name] = "other";
  }
  return seen;
}

enum Plant : unsigned {
  kFifo = 1,         // "fifo"
  kDir = 2,          // "adir"
  kZeroRecord = 4,   // PCEDOOR.DA1 -> /dev/zero
  kFifoRecord = 8,   // PCEDOOR.DA1 as a FIFO
  kBigFile = 16,     // big.dat, 200 MB of nothing
  kBigDesc = 32,     // big.txt, 2 MB of comments
  kHeadings = 64,    // desc.txt with a heading no record has
  kGoodRecord = 128  // PCEDOOR.DA2, a drop file
};

struct HostileCase {
  const char* name;
  unsigned plant;
  std::vector<std::string> args;
  std::vector<std::string> message;  // all on the one line of standard error
  std::string heading = "";          // desc.txt's second heading
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

// Each ends at once with one line naming the file or line and the reason,
// exit code 2, and nothing written.
TEST_P(HostileFiles, OneLineExitTwoNothingWritten) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  const fs::path here = dir.path();
  if (c.plant & kFifo) {
    ASSERT_EQ(mkfifo((here / "fifo").c_str(), 0666), 0);
  }
  if (c.plant & kDir) fs::create_directory(here / "adir");
  if (c.plant & kZeroRecord) fs::create_symlink("/dev/zero", here / "PCEDOOR.DA1");
  if (c.plant & kFifoRecord) {
    ASSERT_EQ(mkfifo((here / "PCEDOOR.DA1").c_str(), 0666), 0);
  }
  if (c.plant & kBigFile) {
    dir.Write("big.dat", "");
    fs::resize_file(here / "big.dat", 200u << 20);
  }
  if (c.plant & kBigDesc) dir.Write("big.txt", Repeat("# a comment line of no use\n", 80000));
  if (c.plant & kHeadings)
    dir.Write("desc.txt", "# conference record 0\nConferenceName = Zero\n" + c.heading +
                              "\nConferenceName = Wrong\n");
  if (c.plant & kGoodRecord) {
    ASSERT_EQ(RunTool({"write", ".", "--node", "2"}).code, 0);
  }
  const auto before = Snapshot(here);
  const Result r = RunTool(c.args);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("bbsfiles: ")) << r.err;
  for (const std::string& m : c.message) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
  EXPECT_EQ(Snapshot(here), before);
}

INSTANTIATE_TEST_SUITE_P(
    Bbsfiles, HostileFiles,
    // clang-format off
    ::testing::Values(
        HostileCase{"showDevZero", 0, {"show", "/dev/zero"}, {"/dev/zero", "not a regular file"}},
        HostileCase{"showFifo", kFifo, {"show", "fifo"}, {"fifo", "not a regular file"}},
        HostileCase{"showDirectory", kDir, {"show", "adir"}, {"adir", "is a directory"}},
        HostileCase{"showRecordLinkedToDevZero", kZeroRecord, {"show", "PCEDOOR.DA1"},
                    {"PCEDOOR.DA1", "not a regular file"}},
        HostileCase{"showHugeFile", kBigFile, {"show", "big.dat"},
                    {"big.dat", "larger than any BBS file", std::to_string(256 * 718)}},
        HostileCase{"diffDevZero", kGoodRecord, {"diff", "PCEDOOR.DA2", "/dev/zero"},
                    {"/dev/zero", "not a regular file"}},
        HostileCase{"diffFifo", kGoodRecord | kFifo, {"diff", "fifo", "PCEDOOR.DA2"},
                    {"fifo", "not a regular file"}},
        HostileCase{"diffDirectory", kGoodRecord | kDir, {"diff", "PCEDOOR.DA2", "adir"},
                    {"adir", "is a directory"}},
        HostileCase{"writeFromDevZero", 0, {"write", "out", "--node", "1", "--from", "/dev/zero"},
                    {"/dev/zero", "not a regular file"}},
        HostileCase{"writeFromFifo", kFifo, {"write", "out", "--node", "1", "--from", "fifo"},
                    {"fifo", "not a regular file"}},
        HostileCase{"writeFromDirectory", kDir, {"write", "out", "--node", "1", "--from", "adir"},
                    {"adir", "is a directory"}},
        HostileCase{"writeFromHugeDescription", kBigDesc,
                    {"write", "out", "--node", "1", "--from", "big.txt"},
                    {"big.txt", "larger than a description can be"}},
        // The record in place is read before it is written over.
        HostileCase{"writeOverRecordLinkedToDevZero", kZeroRecord,
                    {"write", ".", "--node", "1", "UserName=X"},
                    {"PCEDOOR.DA1", "not a regular file"}},
        // --fresh reads nothing, and still writes over no FIFO.
        HostileCase{"writeFreshOverFifoRecord", kFifoRecord,
                    {"write", ".", "--node", "1", "--fresh"}, {"PCEDOOR.DA1", "not a regular file"}},
        HostileCase{"writeFreshOverRecordLinkedToDevZero", kZeroRecord,
                    {"write", ".", "--node", "1", "--fresh"}, {"PCEDOOR.DA1", "not a regular file"}},
        // A heading with a number no record has is no comment.
        HostileCase{"headingOutOfRange", kHeadings,
                    {"write", "out", "--conference", "0", "--from", "desc.txt"},
                    {"desc.txt:3", "99999999999", "0 to 255"}, "# conference record 99999999999"},
        HostileCase{"headingPastTheLastRecord", kHeadings,
                    {"write", "out", "--conference", "0", "--from", "desc.txt"},
                    {"desc.txt:3", "256", "0 to 255"}, "# conference record 256"},
        HostileCase{"headingWithoutANumber", kHeadings,
                    {"write", "out", "--conference", "0", "--from", "desc.txt"},
                    {"desc.txt:3", "two", "0 to 255"}, "# conference record two"}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// DIR is the first argument that is not an option, whatever it holds; after
// "--" no argument is an option.
TEST(BbsfilesArguments, DirWithAnEqualsSignAndAfterTheEndOfOptions) {
  const struct {
    std::vector<std::string> args;
    const char* dir;
  } cases[] = {
      {{"write", "out=1", "--node", "1", "UserName=Ada"}, "out=1"},
      {{"write", "--node", "1", "--", "--out", "UserName=Ada"}, "--out"},
      {{"write", "--node", "1", "a=b", "--", "UserName=Ada"}, "a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    ScratchDir dir;
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(fs::exists(fs::path(c.dir) / "PCEDOOR.DA1"));
    EXPECT_EQ(ShownFields(RunTool({"show", std::string(c.dir) + "/PCEDOOR.DA1"}).out)["UserName"],
              "Ada");
  }
}

}  // namespace
