// The BBS stand-in tool, run as a separate program the way a sysop runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <strings.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kit/startup/host_files.h"
#include "tests/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool in the current (scratch) directory; standard error goes
// through a temporary file so that both streams can be checked.
Result RunTool(const std::vector<std::string>& args) {
  const std::string bin = ProgramPath("bbsfiles");
  const std::string errFile = fs::temp_directory_path() / ("bbsfiles-err-" + std::to_string(getpid()));
  std::string command = Quoted(bin);
  for (const std::string& a : args) command += " " + Quoted(a);
  command += " 2>" + Quoted(errFile);
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return r;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  fs::remove(errFile);
  return r;
}

// "Field = value" lines as show prints them.
std::map<std::string, std::string> ShownFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find(" = ");
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Located {
  const RecordField* field = nullptr;
  bool caller = false;  // else in the configuration
};

// A field by name, matched the way the tool matches names.
Located FindField(const std::string& name) {
  const auto same = [&](const char* n) { return strcasecmp(n, name.c_str()) == 0; };
  for (std::size_t i = 0; i < kCallerFieldCount; ++i)
    if (same(kCallerFields[i]->name)) return {kCallerFields[i], true};
  for (std::size_t i = 0; i < kConfigFieldCount; ++i)
    if (same(kConfigFields[i]->name)) return {kConfigFields[i], false};
  ADD_FAILURE() << "no field " << name;
  return {kCallerFields[0], true};
}

TEST(BbsfilesTest, WriteThenShowRoundTripsEveryKind) {
  const std::string longest(caller_field::UserName.chars, 'N');
  const struct {
    const char* field;
    std::string argument;  // as given to write
    std::string shown;     // as show prints it
    std::string bytes;     // the record's bytes at the field's offset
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
  };
  ScratchDir dir;
  std::vector<std::string> args = {"write", "bbs", "--node", "3", "--fresh"};
  for (const auto& c : cases) args.push_back(std::string(c.field) + "=" + c.argument);
  const Result w = RunTool(args);
  ASSERT_EQ(w.code, 0) << w.err;

  const std::string drop = dir.Read("bbs/PCEDOOR.DA3");
  const std::string config = dir.Read("bbs/EXPRESS.CF3");
  ASSERT_EQ(drop.size(), kCallerRecordSize);
  ASSERT_EQ(config.size(), kBbsConfigSize);
  const Result showDrop = RunTool({"show", "bbs/PCEDOOR.DA3"});
  const Result showConfig = RunTool({"show", "bbs/EXPRESS.CF3"});
  ASSERT_EQ(showDrop.code, 0) << showDrop.err;
  ASSERT_EQ(showConfig.code, 0) << showConfig.err;
  EXPECT_EQ(Lines(showDrop.out).size(), kCallerFieldCount);
  EXPECT_EQ(Lines(showConfig.out).size(), kConfigFieldCount);

  auto shown = ShownFields(showDrop.out);
  shown.merge(ShownFields(showConfig.out));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const Located at = FindField(c.field);
    const RecordField& f = *at.field;
    const std::string& record = at.caller ? drop : config;
    EXPECT_EQ(record.substr(f.offset, c.bytes.size()), c.bytes);
    EXPECT_EQ(shown[f.name], c.shown);
  }

  // Show's text fed back through a fresh write gives the same bytes.
  dir.Write("all.txt", "# both records\n\n" + showDrop.out + showConfig.out);
  const Result again = RunTool({"write", "copy", "--node", "3", "--fresh", "--from", "all.txt"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(dir.Read("copy/PCEDOOR.DA3") == drop);
  EXPECT_TRUE(dir.Read("copy/EXPRESS.CF3") == config);
}

TEST(BbsfilesTest, WriteKeepsUnknownBytesUnlessFresh) {
  const struct {
    const char* file;
    const char* only;
    std::size_t size;
    std::size_t poke;
    const char* field;
    const char* kept;
    const char* other;
  } cases[] = {
      {"PCEDOOR.DA0", "caller", kCallerRecordSize, 200, "MinutesLeft", "UserName", "EXPRESS.CF0"},
      {"EXPRESS.CF0", "config", kBbsConfigSize, 10000, "PortBase", "BoardName", "PCEDOOR.DA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    ASSERT_EQ(RunTool({"write", ".", "--node", "0", "--only", c.only, std::string(c.kept) + "=Old Board"}).code, 0);
    std::string bytes = dir.Read(c.file);
    ASSERT_EQ(bytes.size(), c.size);
    bytes[c.poke] = '\xA5';
    dir.Write(c.file, bytes);

    // The description file sets a value and the argument overrides it.
    dir.Write("desc.txt", std::string("# test\n") + c.field + " = 11\n");
    ASSERT_EQ(RunTool({"write", ".", "--node", "0", "--only", c.only, "--from", "desc.txt",
                   std::string(c.field) + "=1234"}).code, 0);
    bytes = dir.Read(c.file);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes[c.poke], '\xA5');
    auto shown = ShownFields(RunTool({"show", c.file}).out);
    EXPECT_EQ(shown[c.field], "1234");
    EXPECT_EQ(shown[c.kept], "Old Board");

    ASSERT_EQ(RunTool({"write", ".", "--node", "0", "--only", c.only, "--fresh", std::string(c.field) + "=99"}).code, 0);
    bytes = dir.Read(c.file);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes[c.poke], '\0');
    shown = ShownFields(RunTool({"show", c.file}).out);
    EXPECT_EQ(shown[c.field], "99");
    EXPECT_EQ(shown[c.kept], "\"\"");
    // --only leaves the other record unwritten.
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
    std::vector<std::string> fields;  // written into B only
    Edit edit;                        // raw change to B afterwards
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {"identical", "PCEDOOR.DA1", {}, nullptr, 0, {}},
      {"one number", "PCEDOOR.DA1", {"MinutesLeft=45"}, nullptr, 1, {"MinutesLeft: 30 -> 45"}},
      {"garbage after a string's length", "PCEDOOR.DA1", {}, at(comment + 1 + 3, 'Z'), 1,
       {"other bytes differ: 1"}},
      {"length byte past the room reads the same", "PCEDOOR.DA1", {},
       at(caller_field::UserName.offset, static_cast<char>(caller_field::UserName.chars + 5)), 1,
       {"other bytes differ: 1"}},
      {"two fields and unknown bytes", "PCEDOOR.DA1", {"Comment=Hello there", "Vip=1"},
       [](std::string& b) { b[200] = 1, b[201] = 2; }, 1,
       {"Vip: 0 -> 1", "Comment: Hey -> Hello there", "other bytes differ: 2"}},
      // Garbage in the room past both names is not part of the change.
      {"configuration string", "EXPRESS.CF1", {"BoardName=\" Spaced\""},
       [](std::string& b) { b[config_field::BoardName.offset + 1 + 20] = 'g', b[10000] = 9; }, 1,
       {"BoardName: Old -> \" Spaced\"", "other bytes differ: 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_EQ(RunTool({"write", "a", "--node", "1", fullName, "MinutesLeft=30", "Comment=Hey", "BoardName=Old"}).code,
              0);
    fs::copy("a", "b");
    if (!c.fields.empty()) {
      std::vector<std::string> args = {"write", "b", "--node", "1"};
      args.insert(args.end(), c.fields.begin(), c.fields.end());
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
  dir.Write("short", std::string(kCallerRecordSize - 1, '\0'));
  for (const auto& pair : {std::pair<std::string, std::string>{"PCEDOOR.DA2", "EXPRESS.CF2"},
                           {"PCEDOOR.DA2", "short"}, {"PCEDOOR.DA2", "missing"}}) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    ScratchDir dir;
    if (!c.desc.empty()) dir.Write("desc.txt", c.desc);
    std::vector<std::string> args = {"write", "out", "--node", "4", "UserName=Good"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunTool(args);
    EXPECT_EQ(r.code, 2);
    for (const std::string& m : c.message) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("out"));
  }

  // A file of the wrong size is neither shown nor written over.
  ScratchDir dir;
  const std::string odd(1000, 'x');
  dir.Write("PCEDOOR.DA5", odd);
  const Result show = RunTool({"show", "PCEDOOR.DA5"});
  EXPECT_EQ(show.code, 2);
  EXPECT_NE(show.err.find("not a drop file or configuration: size 1000"), std::string::npos) << show.err;
  const Result over = RunTool({"write", ".", "--node", "5", "MinutesLeft=1"});
  EXPECT_EQ(over.code, 2);
  EXPECT_NE(over.err.find("size 1000"), std::string::npos) << over.err;
  EXPECT_TRUE(dir.Read("PCEDOOR.DA5") == odd);
  EXPECT_FALSE(fs::exists("EXPRESS.CF5"));

  for (const std::vector<std::string>& usage :
       {std::vector<std::string>{"--help"}, {}, {"write", "."}, {"show"}, {"diff", "a"}, {"frob"}}) {
    const Result r = RunTool(usage);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
}

}  // namespace
