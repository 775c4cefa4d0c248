#include "shell/swap.h"

#include <array>
#include <string_view>

#include "platform/bios_data.h"
#include "platform/dos.h"
#include "platform/intr.h"
#include "shell/dos_call.h"
#include "shell/kept_area.h"
#include "shell/mcb.h"
#include "shell/resident.h"
#include "shell/run_codes.h"
#include "shell/swap_medium.h"

int SwapMethod = method::kNothing;

namespace {

constexpr std::uint16_t kPspEnvironment = 0x2C;
// The PSP's handle table, its count and its reference, as DOS 3 keeps
// them; the kept area holds the three one after the other.
constexpr std::uint16_t kPspHandles = 0x18;
constexpr std::uint16_t kPspHandleCount = 0x32;
constexpr std::uint16_t kPspHandleTableRef = 0x34;
struct HandleField {
  std::uint16_t pspOffset;
  std::uint16_t size;
};
constexpr HandleField kHandleFields[] = {
    {kPspHandles, 20}, {kPspHandleCount, 2}, {kPspHandleTableRef, 4}};
constexpr std::uint8_t kCr = 13;
constexpr std::size_t kMaxPath = 81;
constexpr std::size_t kMaxTail = 126;
constexpr std::uint8_t kDivideError = 0;
constexpr std::uint8_t kSkipSeparators = 0x01;  // function 29h

constexpr std::string_view kEmsName = "EMMXXXX0";
constexpr std::uint16_t kEmsNameOffset = 0x000A;
constexpr std::uint8_t kEmsVersion3 = 0x30;
constexpr std::uint16_t kEmsPageParagraphs = 1024;
constexpr std::uint16_t kXmsKilobyteParagraphs = 64;
constexpr std::uint8_t kXmsInstalled = 0x80;

constexpr std::uint8_t kOpenRead = 0x00;
constexpr std::uint8_t kOpenReadWrite = 0x02;

// The swap control data as PrepareSwap fills it; it goes into the kept
// area at the hand-over.
std::array<std::uint8_t, kept::kControlSize> g_control{};

void ControlW(std::uint16_t field, std::uint16_t v) {
  g_control[field - kept::kControl] = static_cast<std::uint8_t>(v);
  g_control[field - kept::kControl + 1u] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t ControlWord(std::uint16_t field) {
  return static_cast<std::uint16_t>(g_control[field - kept::kControl] |
                                    g_control[field - kept::kControl + 1u] << 8);
}

std::uint16_t PspSegment() { return Dos21(0x6200).bx; }

// The resident image travels in the door's own block, above the kept
// area: a block that does not reach past the kept area cannot hold it.
bool LayoutAllows(std::uint16_t psp) {
  return McbAt{static_cast<std::uint16_t>(psp - 1)}.Size() > kept::kParagraphs;
}

bool TryEms(std::uint32_t total) {
  const std::uint16_t seg = static_cast<std::uint16_t>(PeekD(0, 0x67 * 4) >> 16);
  for (std::size_t i = 0; i < kEmsName.size(); ++i)
    if (PeekB(seg, static_cast<std::uint16_t>(kEmsNameOffset + i)) !=
        static_cast<std::uint8_t>(kEmsName[i]))
      return false;
  Registers r;
  r.ax = 0x4000;
  Intr(0x67, r);
  if (r.Ah() != 0) return false;
  r = Registers{};
  r.ax = 0x4600;
  Intr(0x67, r);
  if (r.Ah() != 0 || r.Al() < kEmsVersion3) return false;
  r = Registers{};
  r.ax = 0x4100;
  Intr(0x67, r);
  if (r.Ah() != 0) return false;
  ControlW(kept::kEmsFrame, r.bx);
  r = Registers{};
  r.ax = 0x4300;
  r.bx = static_cast<std::uint16_t>((total + kEmsPageParagraphs - 1) / kEmsPageParagraphs);
  Intr(0x67, r);
  if (r.Ah() != 0) return false;
  ControlW(kept::kMediumHandle, r.dx);
  return true;
}

bool TryXms(std::uint32_t total) {
  Registers r;
  r.ax = 0x4300;
  Intr(0x2F, r);
  if (r.Al() != kXmsInstalled) return false;
  r = Registers{};
  r.ax = 0x4310;
  Intr(0x2F, r);
  const std::uint16_t seg = r.es, off = r.bx;
  ControlW(kept::kXmsEntry, off);
  ControlW(kept::kXmsEntry + 2, seg);
  r = Registers{};
  r.ax = 0x0900;
  r.dx = static_cast<std::uint16_t>((total + kXmsKilobyteParagraphs - 1) / kXmsKilobyteParagraphs);
  CallFar(seg, off, r);
  if (r.ax != 1) return false;
  ControlW(kept::kMediumHandle, r.dx);
  return true;
}

// The file's full size is reserved in advance, so that a full disk shows
// before the door is out; not when told not to, nor on a network drive
// when asked to check.
bool TryFile(std::uint16_t options, const String255& name, std::uint32_t total) {
  const std::uint8_t attr = (options & swap::kHiddenFile) ? dos::kAttrHidden : 0;
  std::uint16_t handle = 0;
  String255 full = name;
  const std::uint16_t err = (options & swap::kUniqueName)
                                ? DosCreateUnique(name.View(), attr, handle, full)
                                : DosCreate(name.View(), attr, handle);
  if (err || full.Length() >= kept::kFileNameRoom) {
    if (!err) {
      DosClose(handle);
      DosDelete(full.View());
    }
    return false;
  }
  bool remote = false;
  const bool reserve =
      !(options & swap::kNoPreallocation) &&
      !((options & swap::kNetworkCheck) && DosHandleIsRemote(handle, remote) == 0 && remote);
  if (reserve) {
    const std::uint32_t last = total * 16 - 1;
    std::uint32_t pos = 0, start = 0;
    std::uint16_t put = 0;
    const std::uint8_t byte = 0;
    if (DosSeek(handle, static_cast<std::int32_t>(last), 0, pos) || pos != last ||
        DosWrite(handle, &byte, 1, put) || put != 1 || DosSeek(handle, 0, 0, start)) {
      DosClose(handle);
      DosDelete(full.View());
      return false;
    }
  }
  ControlW(kept::kMediumHandle, handle);
  for (std::size_t i = 0; i < full.Length(); ++i)
    g_control[kept::kFileName - kept::kControl + i] = full[i];
  g_control[kept::kFileName - kept::kControl + full.Length()] = 0;
  return true;
}

// The door's blocks the swap takes: each owned by its PSP but its own
// block and a kept environment, in chain order.
bool SwappedBlock(const McbAt& b, std::uint16_t psp, std::uint16_t keptEnv) {
  return b.Owner() == psp && b.seg != static_cast<std::uint16_t>(psp - 1) && b.seg != keptEnv;
}

void PutDescriptor(std::uint16_t psp, std::uint16_t mcb, std::uint16_t size,
                   std::uint16_t savedFrom, std::uint16_t saved, std::uint16_t following) {
  const std::uint16_t d = kept::kDescriptor;
  PokeW(psp, d + kept::kDescMcb, mcb);
  PokeW(psp, d + kept::kDescSize, size);
  PokeW(psp, d + kept::kDescSavedFrom, savedFrom);
  PokeW(psp, d + kept::kDescSaved, saved);
  PokeW(psp, d + kept::kDescFollowing, following);
  for (std::uint16_t i = 10; i < kept::kDescriptorSize; ++i)
    PokeB(psp, static_cast<std::uint16_t>(d + i), 0);
}

// The swap image: the door's saved part, then each further block's
// descriptor and its paragraphs, MCB first.
std::uint16_t SwapOut(std::uint16_t psp) {
  SwapMedium medium(psp);
  const std::uint16_t keptEnv = PeekW(psp, kept::kKeptEnvMcb);
  const McbAt door{static_cast<std::uint16_t>(psp - 1)};
  if (!medium.Write(psp, kept::kSwapped, door.Size() - kept::kParagraphs)) {
    medium.Release();
    return run::kSwapWriteFailed;
  }
  McbAt at{PeekW(psp, kept::kFirstOtherMcb)};
  for (std::uint16_t left = PeekW(psp, kept::kOtherBlocks); left > 0; --left) {
    while (!SwappedBlock(at, psp, keptEnv)) {
      if (at.Sig() != McbAt::kMiddle) {
        medium.Release();
        return run::kSwapChainBroken;
      }
      at = McbAt{at.Next()};
    }
    PutDescriptor(psp, at.seg, at.Size(), 0, static_cast<std::uint16_t>(at.Size() + 1),
                  static_cast<std::uint16_t>(left - 1));
    if (!medium.Write(psp, kept::kDescriptor, 1) || !medium.Write(at.seg, 0, at.Size() + 1u)) {
      medium.Release();
      return run::kSwapWriteFailed;
    }
    if (at.Sig() != McbAt::kMiddle && left > 1) {
      medium.Release();
      return run::kSwapChainBroken;
    }
    at = McbAt{at.Next()};
  }
  if (!medium.EndWriting()) {
    medium.Release();
    return run::kSwapWriteFailed;
  }
  return 0;
}

// Redirected standard streams: the file opened (or created), the
// standard handle's copy kept in the kept area, the file forced onto it.
std::uint16_t OpenRedirection(const String255& given, bool input, std::uint16_t& handle) {
  std::string_view name = given.View();
  const bool append = !input && !name.empty() && name[0] == '>';
  if (append) name.remove_prefix(1);
  if (input) return DosOpen(name, kOpenRead, handle);
  if (append && DosOpen(name, kOpenReadWrite, handle) == 0) {
    std::uint32_t pos = 0;
    return DosSeek(handle, 0, 2, pos);
  }
  return DosCreate(name, 0, handle);
}

std::uint16_t Redirect(std::uint16_t psp, const Redirections& names) {
  for (std::uint16_t h = 0; h < 3; ++h)
    PokeW(psp, static_cast<std::uint16_t>(kept::kStdHandles + 2 * h), 0xFFFF);
  const std::array<const String255*, 3> streams = {&names.input, &names.output, &names.error};
  for (std::uint16_t h = 0; h < 3; ++h) {
    if (streams[h]->Length() == 0) continue;
    std::uint16_t file = 0;
    std::uint16_t err = OpenRedirection(*streams[h], h == 0, file);
    if (!err) {
      const Registers copy = Dos21(0x4500, h);
      if (Failed(copy)) {
        err = copy.ax;
      } else {
        PokeW(psp, static_cast<std::uint16_t>(kept::kStdHandles + 2 * h), copy.ax);
        const Registers forced = Dos21(0x4600, file, h);
        if (Failed(forced)) err = forced.ax;
      }
      DosClose(file);
    }
    if (err) {
      StandardHandlesBack(psp);
      return static_cast<std::uint16_t>(run::kBadRedirection + (err & 0xFF));
    }
  }
  return 0;
}

void PutText(std::uint16_t psp, std::uint16_t off, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    PokeB(psp, static_cast<std::uint16_t>(off + i), static_cast<std::uint8_t>(text[i]));
}

// An empty file control block: the default drive and a blank name.
void BlankFcb(std::uint16_t psp, std::uint16_t off) {
  PokeB(psp, off, 0);
  for (std::uint16_t i = 1; i < 12; ++i) PokeB(psp, static_cast<std::uint16_t>(off + i), ' ');
  for (std::uint16_t i = 12; i < 16; ++i) PokeB(psp, static_cast<std::uint16_t>(off + i), 0);
}

// The two FCBs from the parameters, as DOS's file-name parsing gives
// them, leading separators skipped.
void ParseFcbs(std::uint16_t psp) {
  std::uint16_t from = kept::kTail + 1;
  for (const std::uint16_t fcb : {kept::kFcb1, kept::kFcb2}) {
    BlankFcb(psp, fcb);
    Registers r;
    r.ax = 0x2900 | kSkipSeparators;
    r.ds = psp;
    r.si = from;
    r.es = psp;
    r.di = fcb;
    Intr(0x21, r);
    from = r.si;
  }
}

void FillProgramArea(std::uint16_t psp, const String255& program, const String255& parameters,
                     std::uint16_t envSeg) {
  PokeB(psp, kept::kOwnTail, 0);
  PokeB(psp, kept::kOwnTail + 1, kCr);
  std::string path = program.Str();
  if (path.size() > kMaxPath) path.resize(kMaxPath);
  PutText(psp, kept::kProgramPath, path);
  PokeB(psp, static_cast<std::uint16_t>(kept::kProgramPath + path.size()), 0);
  std::string tail = parameters.Str();
  if (tail.size() > kMaxTail) tail.resize(kMaxTail);
  PokeB(psp, kept::kTail, static_cast<std::uint8_t>(tail.size()));
  PutText(psp, kept::kTail + 1, tail);
  PokeB(psp, static_cast<std::uint16_t>(kept::kTail + 1 + tail.size()), kCr);
  ParseFcbs(psp);
  const std::uint16_t block[] = {envSeg, kept::kTail, psp, kept::kFcb1, psp, kept::kFcb2, psp};
  for (std::size_t i = 0; i < 7; ++i)
    PokeW(psp, static_cast<std::uint16_t>(kept::kParamBlock + 2 * i), block[i]);
}

// The resident routine's room: its own values where its image would lie,
// an interrupt return for the divide-error vector, no swap-in image (it is
// host code), and the reference to block re-creation.
void FillResidentArea(std::uint16_t psp, std::uint8_t mode, std::uint16_t keptSize) {
  for (std::uint16_t i = 0; i < kept::kCommonCodeSize; ++i)
    PokeB(psp, static_cast<std::uint16_t>(kept::kCommonCode + i), 0);
  for (std::uint16_t i = 0; i < kept::kSwapInCodeSize; ++i)
    PokeB(psp, static_cast<std::uint16_t>(kept::kSwapInCode + i), 0);
  PokeB(psp, kept::kDivideReturn, kept::kIret);
  PokeW(psp, kept::kRecreateRef, kept::kCommonCode);
  PokeW(psp, kept::kKeptSize, keptSize);
  PokeB(psp, kept::kMode, mode);
}

void SetVector(std::uint8_t n, std::uint32_t far) {
  Registers r;
  r.ax = static_cast<std::uint16_t>(0x2500 | n);
  r.ds = static_cast<std::uint16_t>(far >> 16);
  r.dx = static_cast<std::uint16_t>(far);
  Intr(0x21, r);
}

std::uint32_t GetVector(std::uint8_t n) {
  const Registers r = Dos21(static_cast<std::uint16_t>(0x3500 | n));
  return static_cast<std::uint32_t>(r.es) << 16 | r.bx;
}

}  // namespace

int PrepareSwap(std::uint16_t options, const String255& name) {
  g_control.fill(0);
  const std::uint16_t psp = PspSegment();
  const std::uint16_t doorMcb = static_cast<std::uint16_t>(psp - 1);
  const std::uint16_t envMcb = static_cast<std::uint16_t>(PeekW(psp, kPspEnvironment) - 1);
  const std::uint16_t keptEnv = (options & swap::kEnvironmentKept) ? envMcb : 0;
  if (!LayoutAllows(psp)) return SwapMethod = method::kLayout;

  McbAt b{FirstMcb()};
  if (b.Sig() != McbAt::kMiddle) b = McbAt{doorMcb};
  std::uint32_t total = McbAt{doorMcb}.Size() - kept::kParagraphs;
  std::uint16_t others = 0, first = 0;
  // The last ("Z") block counts too: one the door owns is freed while the
  // program runs like any other.
  for (; b.Valid(); b = McbAt{b.Next()}) {
    if (SwappedBlock(b, psp, keptEnv)) {
      if (others++ == 0) first = b.seg;
      total += b.Size() + 2u;
    }
    if (b.Sig() != McbAt::kMiddle) break;
  }
  ControlW(kept::kFirstOtherMcb, first);
  ControlW(kept::kDoorMcb, doorMcb);
  ControlW(kept::kEnvMcb, envMcb);
  ControlW(kept::kKeptEnvMcb, keptEnv);
  ControlW(kept::kOtherBlocks, others);

  const int emsFirst[] = {method::kEms, method::kXms, method::kFile};
  const int xmsFirst[] = {method::kXms, method::kEms, method::kFile};
  SwapMethod = method::kNothing;
  for (const int m : (options & swap::kXmsFirst) ? xmsFirst : emsFirst) {
    const bool got =
        (m == method::kEms && (options & swap::kEms) && TryEms(total)) ||
        (m == method::kXms && (options & swap::kXms) && TryXms(total)) ||
        (m == method::kFile && (options & swap::kFile) && TryFile(options, name, total));
    if (got) {
      SwapMethod = m;
      break;
    }
  }
  g_control[kept::kMethod - kept::kControl] = static_cast<std::uint8_t>(SwapMethod);
  return SwapMethod;
}

std::uint16_t SpawnSwapped(std::uint16_t options, std::uint8_t mode, const String255& program,
                           const String255& parameters,
                           const std::vector<std::uint8_t>& environment,
                           const Redirections& names) {
  const std::uint16_t psp = PspSegment();
  if (!LayoutAllows(psp)) return run::kLayout;
  const bool swapped = mode == kept::kModeSwapped;
  if (swapped && SwapMethod != method::kEms && SwapMethod != method::kXms &&
      SwapMethod != method::kFile)
    return run::kBadSwapMethod;
  if (!swapped) {
    // Without a swap the blocks are the door's to keep; the resident
    // routine still needs to know them when it ends the door.
    g_control.fill(0);
    ControlW(kept::kDoorMcb, static_cast<std::uint16_t>(psp - 1));
    ControlW(kept::kEnvMcb, static_cast<std::uint16_t>(PeekW(psp, kPspEnvironment) - 1));
    if (options & swap::kEnvironmentKept) ControlW(kept::kKeptEnvMcb, ControlWord(kept::kEnvMcb));
  }

  // An environment passed in place is a block of its own; otherwise it
  // travels in the kept area.
  std::uint16_t envSeg = 0, envBlock = 0, keptSize = kept::kParagraphs;
  const std::uint16_t words = static_cast<std::uint16_t>((environment.size() + 1) / 2);
  if (!environment.empty()) {
    if (mode == kept::kModeInPlace) {
      const Registers a = Dos21(0x4800, static_cast<std::uint16_t>((environment.size() + 15) / 16));
      if (Failed(a)) return run::kNoEnvironmentMemory;
      envSeg = envBlock = a.ax;
      for (std::size_t i = 0; i < environment.size(); ++i)
        PokeB(envSeg, static_cast<std::uint16_t>(i), environment[i]);
    } else {
      keptSize = static_cast<std::uint16_t>(kept::kParagraphs + (words + 7) / 8);
      envSeg = static_cast<std::uint16_t>(psp + kept::kParagraphs);
    }
  }
  const auto freeEnvBlock = [&] {
    if (envBlock) Dos21(0x4900, 0, 0, envBlock);
  };

  std::array<std::uint8_t, kept::kSavedTo - kept::kSavedFrom> saved{};
  for (std::size_t i = 0; i < saved.size(); ++i)
    saved[i] = PeekB(psp, static_cast<std::uint16_t>(kept::kSavedFrom + i));
  const auto putBack = [&] {
    for (std::size_t i = 0; i < saved.size(); ++i)
      PokeB(psp, static_cast<std::uint16_t>(kept::kSavedFrom + i), saved[i]);
  };
  for (std::size_t i = 0; i < g_control.size(); ++i)
    PokeB(psp, static_cast<std::uint16_t>(kept::kControl + i), g_control[i]);
  if (swapped) {
    if (const std::uint16_t err = SwapOut(psp)) {
      putBack();
      return err;
    }
    const McbAt door{static_cast<std::uint16_t>(psp - 1)};
    PutDescriptor(psp, door.seg, door.Size(), kept::kDoorSavedFrom,
                  static_cast<std::uint16_t>(door.Size() - kept::kParagraphs),
                  PeekW(psp, kept::kOtherBlocks));
  }
  FillResidentArea(psp, mode, keptSize);
  // The handle table as the PSP holds it; the program is handed only the
  // standard handles by DOS itself here.
  std::uint16_t to = kept::kHandleTable;
  for (const HandleField& f : kHandleFields)
    for (std::uint16_t i = 0; i < f.size; ++i)
      PokeB(psp, to++, PeekB(psp, static_cast<std::uint16_t>(f.pspOffset + i)));
  for (std::uint16_t i = 0; i < 6; ++i)
    PokeB(psp, static_cast<std::uint16_t>(kept::kMovedHandles + i), 0xFF);
  if (const std::uint16_t err = Redirect(psp, names)) {
    if (swapped) SwapMedium(psp).Release();
    putBack();
    freeEnvBlock();
    return err;
  }
  FillProgramArea(psp, program, parameters, envSeg);
  PokeW(psp, kept::kDoorStack, 0);
  PokeW(psp, kept::kDoorStack + 2, 0);
  PokeW(psp, kept::kReturnSp, kept::kStackTop);
  const std::uint32_t divide = GetVector(kDivideError);
  PokeW(psp, kept::kDivideVector, static_cast<std::uint16_t>(divide));
  PokeW(psp, kept::kDivideVector + 2, static_cast<std::uint16_t>(divide >> 16));
  SetVector(kDivideError, static_cast<std::uint32_t>(psp) << 16 | kept::kDivideReturn);
  if (envSeg && !envBlock)
    for (std::size_t i = 0; i < words * 2u; ++i)
      PokeB(psp, static_cast<std::uint16_t>(kept::kSwapped + i),
            i < environment.size() ? environment[i] : 0);

  ResidentEntry(psp);

  const std::uint16_t result =
      (PeekW(psp, kept::kExecFlags) & kCarryFlag)
          ? static_cast<std::uint16_t>(run::kLoadFailed + (PeekW(psp, kept::kExecResult) & 0xFF))
          : Dos21(0x4D00).ax;
  SetVector(kDivideError, static_cast<std::uint32_t>(PeekW(psp, kept::kDivideVector + 2)) << 16 |
                              PeekW(psp, kept::kDivideVector));
  putBack();
  freeEnvBlock();
  return result;
}
