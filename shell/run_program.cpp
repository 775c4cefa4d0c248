#include "shell/run_program.h"

#include <array>
#include <vector>

#include "platform/bios_data.h"
#include "platform/dos.h"
#include "platform/intr.h"
#include "shell/environment.h"
#include "shell/program_search.h"
#include "shell/redirection.h"

namespace {

// The PSP's room the hand-over fills (and puts back afterwards): the
// load-and-execute parameter block, the program path and the command tail.
constexpr std::uint16_t kSavedFrom = 0x005C;
constexpr std::uint16_t kSavedTo = 0x0580;
constexpr std::uint16_t kFcb1 = 0x0060;
constexpr std::uint16_t kFcb2 = 0x0070;
constexpr std::uint16_t kParamBlock = 0x0082;
constexpr std::uint16_t kProgramPath = 0x00BC;
constexpr std::uint16_t kTail = 0x010E;
constexpr std::size_t kMaxPath = 81;
constexpr std::size_t kMaxTail = 126;
constexpr std::uint8_t kCr = 13;

constexpr std::uint8_t kOpenRead = 0x00;
constexpr std::uint8_t kOpenReadWrite = 0x02;

std::uint16_t PspSegment() {
  Registers r;
  r.ax = 0x6200;
  Intr(0x21, r);
  return r.bx;
}

Registers Call21(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  Intr(0x21, r);
  return r;
}

bool Failed(const Registers& r) { return (r.flags & kCarryFlag) != 0; }

// One redirected stream: the file opened or created, the standard handle
// kept aside and the file forced onto it.
struct Redirected {
  std::uint16_t standard;
  std::uint16_t kept = 0xFFFF;
};

std::uint16_t OpenRedirection(const String255& given, bool input, std::uint16_t& handle) {
  std::string_view name = given.View();
  const bool append = !input && !name.empty() && name[0] == '>';
  if (append) name.remove_prefix(1);
  std::uint16_t err = 0;
  if (input) return DosOpen(name, kOpenRead, handle);
  if (append && DosOpen(name, kOpenReadWrite, handle) == 0) {
    std::uint32_t pos = 0;
    return DosSeek(handle, 0, 2, pos);
  }
  err = DosCreate(name, 0, handle);
  return err;
}

void PutBack(std::vector<Redirected>& done) {
  for (const Redirected& d : done) {
    Call21(0x4600, d.kept, d.standard);
    DosClose(d.kept);
  }
  done.clear();
}

}  // namespace

std::uint16_t RunProgram(const String255& programGiven, const String255& parametersGiven,
                         std::uint16_t swapOptions, std::uint16_t needed, bool passEnvironment) {
  (void)swapOptions;
  (void)needed;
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

  std::uint16_t envSeg = 0;
  if (passEnvironment) {
    const std::vector<std::uint8_t> block = EnvironmentBlock();
    if (!block.empty()) {
      const Registers a = Call21(0x4800, static_cast<std::uint16_t>((block.size() + 15) / 16));
      if (Failed(a)) return run::kNoEnvironmentMemory;
      envSeg = a.ax;
      for (std::size_t i = 0; i < block.size(); ++i)
        PokeB(envSeg, static_cast<std::uint16_t>(i), block[i]);
    }
  }

  const std::uint16_t psp = PspSegment();
  std::vector<std::uint8_t> saved(kSavedTo - kSavedFrom);
  for (std::size_t i = 0; i < saved.size(); ++i)
    saved[i] = PeekB(psp, static_cast<std::uint16_t>(kSavedFrom + i));

  std::uint16_t result = 0;
  std::vector<Redirected> done;
  const std::array<std::pair<const String255*, std::uint16_t>, 3> streams = {
      {{&names.input, 0}, {&names.output, 1}, {&names.error, 2}}};
  for (const auto& [name, standard] : streams) {
    if (name->Length() == 0) continue;
    std::uint16_t file = 0;
    std::uint16_t err = OpenRedirection(*name, standard == 0, file);
    if (!err) {
      const Registers kept = Call21(0x4500, standard);
      if (Failed(kept)) {
        err = kept.ax;
      } else {
        done.push_back({standard, kept.ax});
        const Registers forced = Call21(0x4600, file, standard);
        if (Failed(forced)) err = forced.ax;
      }
      DosClose(file);
    }
    if (err) {
      result = static_cast<std::uint16_t>(run::kBadRedirection + err);
      break;
    }
  }

  if (!result) {
    const auto put = [psp](std::uint16_t off, std::string_view text) {
      for (std::size_t i = 0; i < text.size(); ++i)
        PokeB(psp, static_cast<std::uint16_t>(off + i), static_cast<std::uint8_t>(text[i]));
    };
    std::string path = program.Str();
    if (path.size() > kMaxPath - 1) path.resize(kMaxPath - 1);
    put(kProgramPath, path);
    PokeB(psp, static_cast<std::uint16_t>(kProgramPath + path.size()), 0);
    std::string tail = parameters.Str();
    if (tail.size() > kMaxTail) tail.resize(kMaxTail);
    PokeB(psp, kTail, static_cast<std::uint8_t>(tail.size()));
    put(kTail + 1, tail);
    PokeB(psp, static_cast<std::uint16_t>(kTail + 1 + tail.size()), kCr);
    const std::uint16_t block[] = {envSeg, kTail, psp, kFcb1, psp, kFcb2, psp};
    for (std::size_t i = 0; i < 7; ++i)
      PokeW(psp, static_cast<std::uint16_t>(kParamBlock + 2 * i), block[i]);
    Registers ex;
    ex.ax = 0x4B00;
    ex.ds = psp;
    ex.dx = kProgramPath;
    ex.es = psp;
    ex.bx = kParamBlock;
    Intr(0x21, ex);
    result = Failed(ex) ? static_cast<std::uint16_t>(run::kLoadFailed + (ex.ax & 0xFF))
                        : Call21(0x4D00).ax;
  }
  PutBack(done);
  for (std::size_t i = 0; i < saved.size(); ++i)
    PokeB(psp, static_cast<std::uint16_t>(kSavedFrom + i), saved[i]);
  if (envSeg) {
    Registers f;
    f.ax = 0x4900;
    f.es = envSeg;
    Intr(0x21, f);
  }
  return result;
}
