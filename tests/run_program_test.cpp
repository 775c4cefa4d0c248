// Programs run as host processes: result codes, the interpreter's /C,
// batch files through the interpreter, the environment copy handed on and
// redirections that really redirect.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "shell/environment.h"
#include "shell/program_search.h"
#include "shell/run_program.h"
#include "tests/virtual_pc.h"

namespace {

// Swap options with nothing to swap for: the program runs with the door
// in place and comes back (options 0 would end the door with its code).
constexpr std::uint16_t kInPlace = swap::kShell;

class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Script("hello", "#!/bin/sh\necho \"$@\"\necho \"prompt=$PROMPT\"\nexit 3\n");
    Script("ONLY.BAT", "echo batch \"$1\"\n");
    m_dir.Write("COMMAND.COM", "");
    VirtualPcOptions o;
    o.drives.roots['C' - 'A'] = m_dir.path();
    o.environment = {"COMSPEC=C:\\COMMAND.COM /E:1024", "PATH=/usr/bin:/bin"};
    m_pc = std::make_unique<VirtualPc>(std::move(o));
    EnvCopy.reset();
    ComSpecPath.Clear();
    ComSpecArgs.Clear();
  }
  void Script(const std::string& name, const std::string& text) {
    m_dir.Write(name, text);
    chmod((m_dir.path() + "/" + name).c_str(), 0755);
  }
  ScratchDir m_dir;
  std::unique_ptr<VirtualPc> m_pc;
};

TEST_F(RunProgramTest, ProgramGetsParametersEnvironmentAndRedirectedOutput) {
  SetEnvVar(String255("PROMPT=$p$g"));
  EXPECT_EQ(RunProgram("HELLO", "a b > OUT.TXT", kInPlace, 0, true), 0x0003);
  EXPECT_EQ(m_dir.Read("OUT.TXT"), "a b\nprompt=$p$g\n");
  // ">>" appends.
  EXPECT_EQ(RunProgram("hello", "c >>OUT.TXT", kInPlace, 0, false), 0x0003);
  EXPECT_EQ(m_dir.Read("OUT.TXT"), "a b\nprompt=$p$g\nc\nprompt=\n");
}

TEST_F(RunProgramTest, InterpreterRunsTheTextAndBatchFilesGoThroughIt) {
  EXPECT_EQ(RunProgram("", "/C echo hi >HI.TXT", kInPlace, 0, true), 0);
  EXPECT_EQ(m_dir.Read("HI.TXT"), "hi\n");
  EXPECT_EQ(ComSpecArgs.Str(), "/E:1024 ");
  EXPECT_EQ(RunProgram("ONLY", "x >B.TXT", kInPlace, 0, true), 0);
  EXPECT_EQ(m_dir.Read("B.TXT"), "batch x\n");
}

TEST_F(RunProgramTest, FailuresAreResultCodes) {
  const struct {
    const char* program;
    const char* params;
    std::uint16_t result;
  } kCases[] = {
      {"NOWHERE", "", run::kNotFound},
      {"H*", "", 0x0203},
      {"\\NODIR\\X", "", 0x0202},
      {"HELLO", "x >", run::kBadRedirection},
      {"HELLO", "<MISSING.TXT", run::kBadRedirection + 2},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(RunProgram(c.program, c.params, 0, 0xFFFF, true), c.result)
        << c.program << " " << c.params;
}

}  // namespace
