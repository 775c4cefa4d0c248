#include "platform/pc/dos_prompt.h"

#include <cctype>

namespace {

constexpr std::string_view kPromptVariable = "PROMPT=";
constexpr std::string_view kShellPromptVariable = "PS1=";

// COMMAND.COM's prompt codes and what a POSIX shell's PS1 makes of each:
// the shell expands PS1 like a double-quoted word before every prompt, so
// the directory, date and time stay current there too.
struct PromptCode {
  char code;  // after "$", either case
  std::string_view shell;
};
constexpr PromptCode kPromptCodes[] = {
    {'P', "${PWD}"},  // current drive and directory
    {'G', ">"},
    {'L', "<"},
    {'B', "|"},
    {'Q', "="},
    // A bare "$" could start an expansion, and bash takes "\$" for "#" as root.
    {'$', "$(printf %s '$')"},
    {'_', "\n"},                      // CR LF
    {'E', "\033"},                    // ESC, for ANSI.SYS sequences
    {'H', "\b"},                      // backspace: the character before is taken back
    {'T', "$(date +%H:%M:%S)"},       // current time
    {'D', "$(date '+%a %m-%d-%Y')"},  // current date, as DOS shows it
};

}  // namespace

std::string PosixPromptFor(std::string_view prompt, char drive, std::string_view version) {
  std::string out;
  for (std::size_t i = 0; i < prompt.size(); ++i) {
    const char c = prompt[i];
    if (c != '$') {
      // Characters the shell's expansion would take as its own.
      if (c == '\\' || c == '`') out += '\\';
      out += c;
      continue;
    }
    if (++i == prompt.size()) break;  // a "$" at the end shows nothing
    const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[i])));
    if (code == 'N') {
      out += drive;
    } else if (code == 'V') {
      for (char v : version) {
        if (v == '\\' || v == '`') out += '\\';
        out += v;
      }
    } else {
      for (const PromptCode& p : kPromptCodes)
        if (p.code == code) out += p.shell;
    }
  }
  return out;
}

void AddPosixPrompt(std::vector<std::string>& environment, char drive, std::string_view version) {
  std::string_view prompt;
  bool found = false;
  for (const std::string& e : environment)
    if (e.starts_with(kPromptVariable)) {
      prompt = std::string_view(e).substr(kPromptVariable.size());
      found = true;
      break;
    }
  if (!found) return;
  std::string ps1 = std::string(kShellPromptVariable) + PosixPromptFor(prompt, drive, version);
  std::erase_if(environment,
                [](const std::string& e) { return e.starts_with(kShellPromptVariable); });
  environment.push_back(std::move(ps1));
}
