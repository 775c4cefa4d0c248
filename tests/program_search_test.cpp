// Names the shell resolves through DOS: the split into parts with its
// result bits and errors, programs along PATH with their extensions, the
// command interpreter, the swap directory, the environment copy and the
// redirections in a program's parameters.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/dos.h"
#include "shell/environment.h"
#include "shell/program_search.h"
#include "shell/redirection.h"
#include "shell/run_program.h"
#include "tests/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

// A drive C: of its own, the current directory at its root or below.
class DosNamesFixture {
 public:
  explicit DosNamesFixture(std::vector<std::string> environment = {}) {
    for (const char* f :
         {"TEST.EXE", "TEST.BAT", "ONLY.BAT", "SUB/PROG.COM", "SUB/DEEP/KEEP", "ANYFILE.TXT"})
      m_dir.Write(f, f);
    VirtualPcOptions o;
    o.drives.roots['C' - 'A'] = m_dir.path();
    o.environment = std::move(environment);
    m_pc = std::make_unique<VirtualPc>(std::move(o));
    ProgramExecutionStartup();
  }
  void Cd(const std::string& sub) { fs::current_path(fs::path(m_dir.path()) / sub); }
  const ScratchDir& dir() const { return m_dir; }

 private:
  ScratchDir m_dir;
  std::unique_ptr<VirtualPc> m_pc;
};

using namespace split;
constexpr int kFileAttr = 0x20 << kAttrShift;

struct SplitCase {
  const char* label;
  const char* name;
  std::uint16_t mode;
  int result;
  const char* full;  // checked when the result is not an error
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

const std::string kLongDir = "\\" + std::string(70, 'A') + "\\X";

const SplitCase kSplitCases[] = {
    {"file_here", "PROG.COM", kFileMode, kName | kExtension | kFound | kFileAttr,
     "C:\\SUB\\PROG.COM"},
    {"leading_blanks_lower_case", " \tprog.com", kFileMode, kName | kExtension | kFound | kFileAttr,
     "C:\\SUB\\PROG.COM"},
    {"missing_name", "prog", kFileMode, kName, "C:\\SUB\\PROG"},
    {"up_one", "..\\TEST.EXE", kFileMode, kDirectory | kName | kExtension | kFound | kFileAttr,
     "C:\\TEST.EXE"},
    {"slashes_either_way", "C:/SUB/./PROG.COM", kFileMode,
     kDrive | kDirectory | kName | kExtension | kFound | kFileAttr, "C:\\SUB\\PROG.COM"},
    {"directory_in_directory_mode", "C:\\SUB\\DEEP", kDirectoryMode,
     kDrive | kDirectory | kFound | kIsDirectory, "C:\\SUB\\DEEP\\"},
    {"directory_in_file_mode", "C:\\SUB\\DEEP", kFileMode,
     kDrive | kDirectory | kName | kFound | kIsDirectory, "C:\\SUB\\DEEP"},
    {"trailing_backslash", "DEEP\\", kDirectoryMode, kDirectory | kFound | kIsDirectory,
     "C:\\SUB\\DEEP\\"},
    {"root", "\\", kDirectoryMode, kDirectory | kFound | kIsDirectory, "C:\\"},
    {"dot_dot_as_name", "..", kDirectoryMode, kDirectory | kFound | kIsDirectory, "C:\\"},
    {"wildcard_not_looked_up", "*.COM", kFileMode, kWildcard | kName | kExtension,
     "C:\\SUB\\*.COM"},
    {"long_parts_cut", "LONGNAMEXX.TEXT", kFileMode, kName | kExtension, "C:\\SUB\\LONGNAME.TEX"},
    {"bad_drive_letter", "1:X", kFileMode, kBadDrive, nullptr},
    {"unmapped_drive", "Q:X", kFileMode, kNoCurrentDir, nullptr},
    {"missing_directory", "\\NOPE\\X.EXE", kFileMode, kPathNotFound, nullptr},
    {"three_dots", "...\\X", kFileMode, kBadDots, nullptr},
    {"above_the_root", "..\\..\\X", kFileMode, kBadDots, nullptr},
    {"directory_too_long", kLongDir.c_str(), kFileMode, kDirTooLong, nullptr},
};

class SplitPathCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathCases, GiveTheBitsAndTheNormalisedPath) {
  const SplitCase& c = GetParam();
  DosNamesFixture fx;
  fx.Cd("SUB");
  SplitName parts;
  const int r = SplitPath(String255(c.name), c.mode, parts);
  EXPECT_EQ(r, c.result) << std::hex << r;
  if (c.full) {
    EXPECT_EQ(parts.full.Str(), c.full);
  }
  // Looking names up leaves the current directory where it was.
  EXPECT_EQ(fs::current_path(), fs::path(fx.dir().path()) / "SUB");
}

INSTANTIATE_TEST_SUITE_P(Names, SplitPathCases, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.label); });

struct ProgramCase {
  const char* label;
  const char* name;
  int kind;
  const char* found;
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.label; }

const ProgramCase kProgramCases[] = {
    {"exe_before_bat", "TEST", kProgramFile, "C:\\TEST.EXE"},
    {"only_a_batch_file", "only", kBatchFile, "C:\\ONLY.BAT"},
    {"batch_file_by_extension", "TEST.BAT", kBatchFile, "C:\\TEST.BAT"},
    {"along_path_past_empty_and_missing_entries", "PROG", kProgramFile, "C:\\SUB\\PROG.COM"},
    {"along_path_with_extension", "PROG.COM", kProgramFile, "C:\\SUB\\PROG.COM"},
    {"host_executable_as_com", "tool", kProgramFile, "C:\\TOOL.COM"},
    {"no_path_search_with_a_directory", "\\PROG", 0, nullptr},
    {"not_found", "NOTHING.EXE", 0, nullptr},
    {"a_directory_is_no_program", "SUB.EXE", 0, nullptr},
    {"wildcard", "T*.EXE", -3, nullptr},
    {"no_name_part", "SUB\\", -3, nullptr},
    {"missing_directory", "\\NODIR\\X", kPathNotFound, nullptr},
    {"empty_without_interpreter", "", kNoInterpreter, nullptr},
};

class FindProgramCases : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(FindProgramCases, ResolveKindAndName) {
  const ProgramCase& c = GetParam();
  DosNamesFixture fx({"PATH=C:\\NOPE;;C:\\SUB\\"});
  fx.dir().Write("tool", "#!/bin/sh\n");
  fx.dir().Write("SUB.EXE/X", "a directory");
  ASSERT_EQ(chmod((fx.dir().path() + "/tool").c_str(), 0755), 0);
  String255 name(c.name);
  EXPECT_EQ(FindProgram(name), c.kind);
  if (c.found) {
    EXPECT_EQ(name.Str(), c.found);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, FindProgramCases, ::testing::ValuesIn(kProgramCases),
                         [](const auto& info) { return std::string(info.param.label); });

struct ComSpecCase {
  const char* label;
  const char* comspec;  // nullptr: none set
  bool commandComHere;
  const char* path;
  const char* args;
};
void PrintTo(const ComSpecCase& c, std::ostream* os) { *os << c.label; }

const ComSpecCase kComSpecCases[] = {
    {"with_switches", "C:\\SUB\\PROG.COM /E:1024", false, "C:\\SUB\\PROG.COM", "/E:1024 "},
    {"leading_blanks", "  C:\\SUB\\PROG.COM", false, "C:\\SUB\\PROG.COM", ""},
    {"missing_falls_back_to_command_com", "C:\\DOS\\COMMAND.COM", true, "C:\\COMMAND.COM", ""},
    {"malformed_falls_back_too", "1:\\X.COM /P", true, "C:\\COMMAND.COM", ""},
    {"none_set", nullptr, true, "C:\\COMMAND.COM", ""},
    {"nothing_anywhere", nullptr, false, "", ""},
};

class ComSpecCases : public ::testing::TestWithParam<ComSpecCase> {};

TEST_P(ComSpecCases, FindTheInterpreterOnce) {
  const ComSpecCase& c = GetParam();
  std::vector<std::string> env;
  if (c.comspec) env.push_back(std::string("COMSPEC=") + c.comspec);
  DosNamesFixture fx(env);
  if (c.commandComHere) fx.dir().Write("COMMAND.COM", "");
  FindCommandInterpreter();
  EXPECT_EQ(ComSpecPath.Str(), c.path);
  EXPECT_EQ(ComSpecArgs.Str(), c.args);
  if (ComSpecPath.Length()) {
    // Kept for the run: a changed COMSPEC is not read again.
    SetEnvVar(String255("COMSPEC=C:\\TEST.EXE"));
    FindCommandInterpreter();
    EXPECT_EQ(ComSpecPath.Str(), c.path);
  }
}

INSTANTIATE_TEST_SUITE_P(Interpreters, ComSpecCases, ::testing::ValuesIn(kComSpecCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SwapDirectory, TmpThenTempThenCurrentThenRoot) {
  {
    DosNamesFixture fx({"TMP=C:\\MISSING", "TEMP=C:\\SUB\\DEEP"});
    String255 dir;
    ASSERT_TRUE(FindSwapDirectory(dir));
    EXPECT_EQ(dir.Str(), "C:\\SUB\\DEEP\\");
  }
  {
    // A file named by TMP is no directory; the current directory follows.
    DosNamesFixture fx({"TMP=C:\\ANYFILE.TXT"});
    fx.Cd("SUB");
    String255 dir;
    ASSERT_TRUE(FindSwapDirectory(dir));
    EXPECT_EQ(dir.Str(), "C:\\SUB\\");
  }
  if (geteuid() != 0) {
    // A read-only current directory is passed over for the root.
    DosNamesFixture fx({"TEMP=C:\\NOPE\\"});
    fx.Cd("SUB");
    ASSERT_EQ(chmod((fx.dir().path() + "/SUB").c_str(), 0555), 0);
    String255 dir;
    EXPECT_TRUE(FindSwapDirectory(dir));
    EXPECT_EQ(dir.Str(), "C:\\");
    chmod((fx.dir().path() + "/SUB").c_str(), 0755);
  }
}

TEST(EnvironmentCopy, SetRemoveAndHandOn) {
  DosNamesFixture fx({"COMSPEC=C:\\COMMAND.COM", "path=C:\\OLD", "TMP=C:\\T"});
  // Before any change the reads go to DOS.
  EXPECT_EQ(GetEnvVar("Path").Str(), "C:\\OLD");
  EXPECT_FALSE(EnvCopy.has_value());

  EXPECT_EQ(SetEnvVar(String255("path=C:\\")), 3);
  EXPECT_EQ(GetEnvVar("PATH").Str(), "C:\\");
  EXPECT_EQ(SetEnvVar(String255("no equals sign")), 3);
  EXPECT_EQ(SetEnvVar(String255("prompt=$p$g")), 4);
  EXPECT_EQ(GetEnvVar("PROMPT").Str(), "$p$g");
  // Removing leaves an empty slot; a removed name can come back.
  EXPECT_EQ(SetEnvVar(String255("PATH=")), 4);
  EXPECT_EQ(GetEnvVar("PATH").Str(), "");
  EXPECT_EQ(SetEnvVar(String255("NEVER=")), 4);
  const std::vector<std::uint8_t> block = EnvironmentBlock();
  const std::string text(block.begin(), block.end());
  const char kBlock[] = "COMSPEC=C:\\COMMAND.COM\0TMP=C:\\T\0PROMPT=$p$g\0";
  EXPECT_EQ(text, std::string(kBlock, sizeof kBlock));
  // The removed variable's slot stays empty: it comes back at the end.
  EXPECT_EQ(SetEnvVar(String255("Path=C:\\NEW")), 5);
  EXPECT_EQ(GetEnvVar("path").Str(), "C:\\NEW");
  // A value's letters are kept as they were.
  EXPECT_EQ(SetEnvVar(String255("mixed=AbC")), 6);
  EXPECT_EQ(EnvCopy->entries.back().Str(), "MIXED=AbC");
}

// A second run in the same process starts as the first did: reads go to
// its DOS environment again and the interpreter is looked for afresh.
TEST(EnvironmentCopy, StartupForgetsTheLastRun) {
  DosNamesFixture fx({"COMSPEC=C:\\TEST.EXE /E:1024", "PATH=C:\\OLD"});
  FindCommandInterpreter();
  EXPECT_EQ(ComSpecPath.Str(), "C:\\TEST.EXE");
  SetEnvVar(String255("PATH=C:\\NEW"));
  ASSERT_EQ(GetEnvVar("PATH").Str(), "C:\\NEW");

  ProgramExecutionStartup();
  EXPECT_FALSE(EnvCopy.has_value());
  EXPECT_EQ(GetEnvVar("PATH").Str(), "C:\\OLD");
  EXPECT_TRUE(ComSpecPath.Empty());
  EXPECT_TRUE(ComSpecArgs.Empty());
  SetEnvVar(String255("COMSPEC=C:\\ONLY.BAT"));
  FindCommandInterpreter();
  EXPECT_EQ(ComSpecPath.Str(), "C:\\ONLY.BAT");
}

struct RedirectCase {
  const char* label;
  const char* params;
  bool ok;
  const char* rest;
  const char* in;
  const char* out;
  const char* err;
};
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.label; }

const RedirectCase kRedirectCases[] = {
    {"none", "/C DIR", true, "/C DIR", "", "", ""},
    {"output", "X > OUT.TXT", true, "X ", "", "OUT.TXT", ""},
    {"appended", "X >>OUT.TXT", true, "X ", "", ">OUT.TXT", ""},
    {"input_before_output", "p <a >b", true, "p ", "a", "b", ""},
    {"output_before_input", "p >b <a", true, "p ", "a", "b", ""},
    {"error", "p >&err.txt", true, "p ", "", "", "err.txt"},
    {"error_appended", "p >& > err.txt", false, "", "", "", ""},
    {"error_appended_joined", "p >&>err.txt", true, "p ", "", "", ">err.txt"},
    {"name_ends_at_separator", "p >a,b", true, "p ", "", "a", ""},
    {"text_after_the_names_dropped", "p >a tail <b", true, "p ", "", "a", ""},
    {"missing_name", "p >", false, "", "", "", ""},
    {"same_stream_twice", "p >a >b", false, "", "", "", ""},
};

class RedirectCases : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectCases, SplitTheParameters) {
  const RedirectCase& c = GetParam();
  String255 params(c.params);
  Redirections names;
  ASSERT_EQ(ParseRedirections(params, names), c.ok);
  if (!c.ok) return;
  EXPECT_EQ(params.Str(), c.rest);
  EXPECT_EQ(names.input.Str(), c.in);
  EXPECT_EQ(names.output.Str(), c.out);
  EXPECT_EQ(names.error.Str(), c.err);
}

INSTANTIATE_TEST_SUITE_P(Parameters, RedirectCases, ::testing::ValuesIn(kRedirectCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
