// PROMPT's text as the host's shell shows it: PS1 made from PROMPT, shown
// by the real dash and bash, must read as COMMAND.COM would show it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "platform/pc/dos_prompt.h"
#include "tests/virtual_pc.h"

namespace {

// What an interactive shell prints as its prompt for a PS1, the text
// between two markers (the shell's own notes about job control around it).
std::string ShownBy(const std::string& shell, const std::string& ps1) {
  const std::string prompt = "{{" + ps1 + "}}";
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child == 0) {
    int in[2];
    if (pipe(in) != 0) _exit(127);
    (void)!write(in[1], "exit\n", 5);
    close(in[1]);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    const std::string ps1Entry = "PS1=" + prompt;
    char* const env[] = {const_cast<char*>(ps1Entry.c_str()), nullptr};
    if (shell == "bash")
      execle("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr), env);
    else
      execle("/bin/sh", "sh", "-i", static_cast<char*>(nullptr), env);
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(child, nullptr, 0);
  const std::size_t from = said.find("{{"), to = said.rfind("}}");
  if (from == std::string::npos || to == std::string::npos || to < from) return "(none) " + said;
  return said.substr(from + 2, to - from - 2);
}

struct PromptCase {
  const char* name;
  std::string prompt;  // PROMPT's value
  std::string shown;   // what the shell shows; @ stands for the current directory
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class DosPrompt : public ::testing::TestWithParam<std::tuple<const char*, PromptCase>> {};

TEST_P(DosPrompt, ShownAsCommandComShowsIt) {
  const auto& [shell, c] = GetParam();
  if (std::string(shell) == "bash" && access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
  ScratchDir dir;  // the shell's current directory
  std::string shown;
  for (char ch : c.shown) shown += ch == '@' ? dir.path() : std::string(1, ch);
  EXPECT_EQ(ShownBy(shell, PosixPromptFor(c.prompt, 'C', "MS-DOS Version 6.22")), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, DosPrompt,
    ::testing::Combine(::testing::Values("sh", "bash"),
                       ::testing::Values(
                           // What Alt+J sets.
                           PromptCase{"kits",
                                      "Type \"EXIT\" to return to VOLSAR Version 2.67$_$p$g",
                                      "Type \"EXIT\" to return to VOLSAR Version 2.67\n@>"},
                           PromptCase{"eachCode", "$n$g$l$b$q$$$v", "C><|=$MS-DOS Version 6.22"},
                           PromptCase{"lowerAndUpper", "$P$G$p$g", "@>@>"},
                           // An unknown code and a "$" at the end show nothing.
                           PromptCase{"unknownAndTrailing", "a$yb$", "ab"},
                           PromptCase{"escapeAndBackspace", "$e[1mX$hY", "\033[1mX\bY"},
                           // Text a shell would expand must stay text ("$(" and "${" are
                           // unknown codes, so only the rest of them shows).
                           PromptCase{"shellsOwnCharacters", "$$HOME `id` \\w $(x) ${PWD} $$(id)",
                                      "$HOME `id` \\w x) PWD} $(id)"},
                           PromptCase{"dollarBeforeName", "$$PWD$$$$", "$PWD$$"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

TEST(DosPrompt, DateAndTimeAreTodays) {
  const std::string shown = ShownBy("sh", PosixPromptFor("$d $t", 'C', ""));
  EXPECT_TRUE(std::regex_match(shown, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) "
                                                 "[01][0-9]-[0-3][0-9]-[0-9]{4} "
                                                 "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
      << shown;
}

TEST(DosPrompt, PromptBecomesThePs1OfTheShellsEnvironment) {
  std::vector<std::string> env = {"PATH=/bin", "PS1=mine", "PROMPT=$p$g"};
  AddPosixPrompt(env, 'C', "");
  EXPECT_EQ(env, (std::vector<std::string>{"PATH=/bin", "PROMPT=$p$g", "PS1=${PWD}>"}));
  // Without a PROMPT the shell keeps its own.
  std::vector<std::string> without = {"PATH=/bin", "PS1=mine"};
  AddPosixPrompt(without, 'C', "");
  EXPECT_EQ(without, (std::vector<std::string>{"PATH=/bin", "PS1=mine"}));
}

}  // namespace
