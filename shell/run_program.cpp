#include "shell/run_program.h"

#include <vector>

#include "platform/dos.h"
#include "platform/intr.h"
#include "shell/dos_call.h"
#include "shell/environment.h"
#include "shell/kept_area.h"
#include "shell/program_search.h"
#include "shell/redirection.h"
#include "shell/swap.h"

namespace {

// The swap file's name on DOS 2, which cannot make one up.
constexpr std::string_view kSwapFileName = "VOLSAR.SWP";
constexpr std::size_t kMaxSwapName = 81;
constexpr std::uint8_t kDos3 = 3;

std::uint16_t LargestFreeBlock() { return Dos21(0x4800, 0xFFFF).bx; }

std::uint8_t DosMajorVersion() { return Dos21(0x3000).Al(); }

// While a file of the name exists its last character goes up by one; from
// one already at "Z" or above, the dot skipped, the one before it is used.
void FreeSwapName(String255& name) {
  std::size_t at = name.Length();
  while (PlainFileExists(name)) {
    while (at > 0 && (name[at - 1] >= 'Z' || name[at - 1] == '.')) --at;
    if (at == 0) return;
    ++name[at - 1];
  }
}

}  // namespace

void ProgramExecutionStartup() {
  EnvCopy.reset();
  ComSpecPath.Clear();
  ComSpecArgs.Clear();
  SwapMethod = method::kNothing;
}

std::uint16_t RunProgram(const String255& programGiven, const String255& parametersGiven,
                         std::uint16_t swapOptions, std::uint16_t needed, bool passEnvironment) {
  FindCommandInterpreter();
  String255 program = programGiven;
  String255 parameters = parametersGiven;
  const int kind = FindProgram(program);
  if (kind <= 0) return static_cast<std::uint16_t>(run::kNotFound + (-kind));
  if (kind == kBatchFile || kind == kInterpreter) {
    if (ComSpecPath.Length() == 0) return run::kNoInterpreter;
    String255 p(ComSpecArgs.View());
    if (kind == kBatchFile) {
      p += "/c ";
      p += program.View();
      p += " ";
    }
    p += parameters.View();
    parameters = p;
    program = ComSpecPath;
  }
  Redirections names;
  if (parameters.View().find_first_of("<>") != std::string_view::npos &&
      !ParseRedirections(parameters, names))
    return run::kBadRedirection;
  const std::vector<std::uint8_t> environment =
      passEnvironment ? EnvironmentBlock() : std::vector<std::uint8_t>();

  std::uint8_t mode = kept::kModeRunAndEnd;
  String255 swapName;
  if (swapOptions != 0) {
    mode = needed < LargestFreeBlock() ? kept::kModeInPlace : kept::kModeSwapped;
    if (mode == kept::kModeInPlace) swapOptions = 0;
  }
  if (mode == kept::kModeSwapped && (swapOptions & swap::kFile)) {
    String255 dir;
    if (!FindSwapDirectory(dir)) {
      swapOptions &= static_cast<std::uint16_t>(~swap::kFile);
    } else if (DosMajorVersion() < kDos3) {
      swapName = dir;
      if (!swapName.View().ends_with('\\') && !swapName.View().ends_with('/')) swapName += '\\';
      swapName += kSwapFileName;
      if (swapName.Length() > kMaxSwapName) swapName.SetLength(kMaxSwapName);
      FreeSwapName(swapName);
    } else {
      swapOptions |= swap::kUniqueName;
      swapName = dir;
    }
  }
  if (mode == kept::kModeSwapped) {
    if (environment.empty()) swapOptions |= swap::kEnvironmentKept;
    const int m = PrepareSwap(swapOptions, swapName);
    if (m < 0) return static_cast<std::uint16_t>(run::kNoSwapMedium - 1 + (-m));
  } else if (environment.empty()) {
    swapOptions |= swap::kEnvironmentKept;
  }
  return SpawnSwapped(swapOptions, mode, program, parameters, environment, names);
}
