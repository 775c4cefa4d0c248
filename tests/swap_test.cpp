// The door's memory swapped out around a child and back: on each medium
// every block of the door comes back at its segment with its bytes; the
// memory is really gone while the child runs; a child that stays in the
// door's memory ends the process with 255; the swap file lives only while
// the child runs, owner-only.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/intr.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "platform/runtime.h"
#include "shell/dos_call.h"
#include "shell/environment.h"
#include "shell/kept_area.h"
#include "shell/program_search.h"
#include "shell/run_program.h"
#include "shell/swap.h"
#include "tests/mcb_chain.h"
#include "tests/resident_child.h"
#include "tests/virtual_pc.h"

namespace {

constexpr std::uint16_t kPsp = Dos::kPspSegment;
// The saved handle table, its count and its reference.
constexpr std::uint16_t kHandleFieldsSize = 26;
// The runtime's transfer area, which the kit's own DOS calls fill before
// the swap: its bytes are the kit's, not the pattern's.
constexpr std::uint32_t kTransferFrom = 0x20000, kTransferTo = 0x20400;

std::uint8_t Pattern(std::uint32_t linear) {
  return static_cast<std::uint8_t>(linear * 131 + (linear >> 9) + 7);
}

// The door's bytes: its block from the kept area's saved part on, and
// every other block it owns, whole.
std::vector<std::pair<std::uint32_t, std::uint32_t>> DoorRanges(Machine& m) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (const Block& b : Chain(m)) {
    if (b.owner != kPsp) continue;
    const std::uint32_t from = (b.mcb + 1u) * 16 + (b.mcb == kPsp - 1 ? kept::kSavedFrom : 0);
    ranges.push_back({from, (b.mcb + 1u + b.size) * 16});
  }
  return ranges;
}

bool OutsideTransfer(std::uint32_t a) { return a < kTransferFrom || a >= kTransferTo; }

struct MediumCase {
  const char* label;
  std::uint16_t emsPages;
  std::uint8_t emsVersion;
  std::uint32_t xmsKilobytes;
  int method;
};
// clang-format off
const MediumCase kMedia[] = {
    {"ems",           64, 0x40, 0,    1},
    {"ems2_then_xms", 64, 0x20, 1024, 2},
    {"xms",           0,  0x40, 1024, 2},
    {"small_ems_file", 2, 0x40, 16,   4},
    {"file",          0,  0x40, 0,    4},
};
// clang-format on

// What the child saw of the machine while it ran.
struct Seen {
  bool ran = false;
  std::vector<Block> chain;
  std::uint16_t doorSize = 0;
  std::size_t patternLeft = 0;  // paragraphs of the pattern still in the door's old place
  std::vector<std::string> environment;
  std::string fcbNames;  // the child's two FCBs' names, from its PSP
  std::string tail;      // and its command tail
  std::vector<std::string> swapFiles;
  std::vector<unsigned> swapModes;
  std::vector<std::uint8_t> keptHandles;  // the kept area's handle fields
};

class Swap : public ::testing::Test {
 protected:
  // Children stand in for the host process: they look at the machine and
  // may use DOS, as the program would.
  void Build(const MediumCase& medium, std::function<void()> child = {}) {
    std::filesystem::create_directory(m_dir.path() + "/SWAP");
    m_dir.Write("CHILD.EXE", "");
    chmod((m_dir.path() + "/CHILD.EXE").c_str(), 0755);
    VirtualPcOptions o;
    o.drives.roots['C' - 'A'] = m_dir.path();
    o.environment = {"TMP=C:\\SWAP", "PATH=C:\\"};
    o.ems.pages = medium.emsPages;
    o.ems.version = medium.emsVersion;
    o.xms.kilobytes = medium.xmsKilobytes;
    o.remoteDrives = m_remoteDrives;
    o.childProgram = [this, child](const host::ChildProgram& p) {
      Look(p);
      if (child) child();
      return m_childEnd;
    };
    m_pc = std::make_unique<VirtualPc>(std::move(o));
    EnvCopy.reset();
    ComSpecPath.Clear();
    ComSpecArgs.Clear();
  }

  void Look(const host::ChildProgram& p) {
    Machine& m = m_pc->machine();
    m_seen.ran = true;
    m_seen.chain = Chain(m);
    m_seen.doorSize = m.ReadW(Machine::Linear(kPsp - 1, 3));
    for (std::uint16_t i = 0; i < kHandleFieldsSize; ++i)
      m_seen.keptHandles.push_back(
          m.ReadB(Machine::Linear(kPsp, static_cast<std::uint16_t>(kept::kHandleTable + i))));
    m_seen.environment = p.environment;
    const std::uint16_t child = Dos21(0x6200).bx;
    for (const std::uint16_t fcb : {0x5C, 0x6C})
      for (std::uint16_t i = 1; i < 12; ++i)
        m_seen.fcbNames +=
            static_cast<char>(m.ReadB(Machine::Linear(child, static_cast<std::uint16_t>(fcb + i))));
    for (std::uint8_t i = 0; i < m.ReadB(Machine::Linear(child, 0x80)); ++i)
      m_seen.tail +=
          static_cast<char>(m.ReadB(Machine::Linear(child, static_cast<std::uint16_t>(0x81 + i))));
    // A whole paragraph of it: a single byte may match by chance.
    for (const auto& [from, to] : m_before)
      for (std::uint32_t a = from; a + 16 <= to; a += 16) {
        if (a < (kPsp + kept::kParagraphs + 8u) * 16 || !OutsideTransfer(a)) continue;
        std::uint32_t same = 0;
        while (same < 16 && m.ReadB(a + same) == Pattern(a + same)) ++same;
        if (same == 16) ++m_seen.patternLeft;
      }
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "/SWAP")) {
      m_seen.swapFiles.push_back(e.path().filename().string());
      struct stat st {};
      stat(e.path().c_str(), &st);
      m_seen.swapModes.push_back(st.st_mode & 0777);
    }
  }

  // Blocks of the door's own besides its program block: two with a hole
  // between them.
  void MoreBlocks() {
    const Registers a = Dos21(0x4800, 0x300);
    const Registers b = Dos21(0x4800, 0x100);
    const Registers c = Dos21(0x4800, 0x40);
    ASSERT_FALSE((a.flags | b.flags | c.flags) & kCarryFlag);
    Dos21(0x4900, 0, 0, b.ax);
  }
  // A hole right after the program block, then a block of the door's.
  void HoleFirst() {
    const Registers hole = Dos21(0x4800, 0x100);
    const Registers a = Dos21(0x4800, 0x300);
    ASSERT_FALSE((hole.flags | a.flags) & kCarryFlag);
    Dos21(0x4900, 0, 0, hole.ax);
  }
  // A block of the door's, then all the memory that is left: the door owns
  // the last ("Z") block.
  void OwnsLast() {
    ASSERT_FALSE(Dos21(0x4800, 0x300).flags & kCarryFlag);
    const Registers largest = Dos21(0x4800, 0xFFFF);
    ASSERT_TRUE(largest.flags & kCarryFlag);
    ASSERT_FALSE(Dos21(0x4800, largest.bx).flags & kCarryFlag);
    ASSERT_EQ(Chain(m_pc->machine()).back().owner, kPsp);
  }
  // The PSP's handle fields as DOS 3 keeps them: the table at 18h, the
  // count at 32h and the table's reference at 34h; the words between them
  // (the environment, the stack) are something else. What the kept area
  // must hold of them.
  std::vector<std::uint8_t> HandleFields() {
    Machine& m = m_pc->machine();
    const std::uint8_t table[20] = {1,    1,    1,    0,    2,    3,    4,    0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::uint16_t i = 0; i < 20; ++i) m.WriteB(Machine::Linear(kPsp, 0x18 + i), table[i]);
    m.WriteW(Machine::Linear(kPsp, 0x2E), 0x1234);
    m.WriteW(Machine::Linear(kPsp, 0x30), 0x5678);
    m.WriteW(Machine::Linear(kPsp, 0x32), 20);
    m.WriteW(Machine::Linear(kPsp, 0x34), 0x0018);
    m.WriteW(Machine::Linear(kPsp, 0x36), kPsp);
    std::vector<std::uint8_t> kept(table, table + 20);
    for (const std::uint16_t w : {std::uint16_t{20}, std::uint16_t{0x0018}, kPsp}) {
      kept.push_back(static_cast<std::uint8_t>(w));
      kept.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return kept;
  }

  void Fill() {
    Machine& m = m_pc->machine();
    m_before = DoorRanges(m);
    for (const auto& [from, to] : m_before)
      for (std::uint32_t a = from; a < to; ++a) m.WriteB(a, Pattern(a));
    m_chainBefore = Chain(m);
  }

  void ExpectDoorBack() {
    Machine& m = m_pc->machine();
    EXPECT_EQ(Chain(m), m_chainBefore);
    EXPECT_EQ(m.ReadW(Machine::Linear(kPsp, 0x2C)), Dos::kEnvSegment);
    std::size_t wrong = 0;
    std::uint32_t first = 0;
    for (const auto& [from, to] : m_before)
      for (std::uint32_t a = from; a < to; ++a)
        if (OutsideTransfer(a) && m.ReadB(a) != Pattern(a) && wrong++ == 0) first = a;
    EXPECT_EQ(wrong, 0u) << "first at linear " << std::hex << first;
  }

  std::size_t SwapFilesLeft() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "/SWAP")) {
      (void)e;
      ++n;
    }
    return n;
  }

  // Expanded and extended memory are all free again.
  void ExpectMediaFree(const MediumCase& medium) {
    if (medium.emsPages) {
      Registers r;
      r.ax = 0x4200;
      Intr(0x67, r);
      EXPECT_EQ(r.bx, medium.emsPages);
    }
    if (medium.xmsKilobytes) {
      Registers e;
      e.ax = 0x4310;
      Intr(0x2F, e);
      Registers r;
      r.ax = 0x0800;
      CallFar(e.es, e.bx, r);
      EXPECT_EQ(r.dx, medium.xmsKilobytes);
    }
    EXPECT_EQ(SwapFilesLeft(), 0u);
  }

  ScratchDir m_dir;
  std::uint32_t m_remoteDrives = 0;
  host::ChildEnd m_childEnd{0, 0, 7};
  std::unique_ptr<VirtualPc> m_pc;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_before;
  std::vector<Block> m_chainBefore;
  Seen m_seen;
};

// The door's blocks besides its program block and environment.
enum class Layout { OneBlock, ThreeBlocks, HoleFirst, OwnsLast };
constexpr const char* kLayoutNames[] = {"_oneBlock", "_threeBlocks", "_holeFirst", "_ownsLast"};

struct RoundTrip {
  MediumCase medium;
  bool passEnvironment;
  Layout layout;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.medium.label; }
std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> out;
  for (const MediumCase& m : kMedia) {
    out.push_back({m, true, Layout::ThreeBlocks});
    out.push_back({m, false, Layout::ThreeBlocks});
    out.push_back({m, false, Layout::OneBlock});
    for (const Layout l : {Layout::HoleFirst, Layout::OwnsLast}) {
      out.push_back({m, true, l});
      out.push_back({m, false, l});
    }
  }
  return out;
}
std::string RoundTripName(const ::testing::TestParamInfo<RoundTrip>& info) {
  return std::string(info.param.medium.label) +
         (info.param.passEnvironment ? "_envPassed" : "_envKept") +
         kLayoutNames[static_cast<int>(info.param.layout)];
}

class SwapRoundTrip : public Swap, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SwapRoundTrip, DoorBlocksComeBackAtTheirSegmentsWithTheirBytes) {
  const RoundTrip& c = GetParam();
  Build(c.medium);
  SetEnvVar(String255("PROMPT=$p$g"));
  switch (c.layout) {
    case Layout::OneBlock: break;
    case Layout::ThreeBlocks: MoreBlocks(); break;
    case Layout::HoleFirst: HoleFirst(); break;
    case Layout::OwnsLast: OwnsLast(); break;
  }
  const std::vector<std::uint8_t> handleFields = HandleFields();
  Fill();
  EXPECT_EQ(RunProgram("C:\\CHILD.EXE", "one two", swap::kEms | swap::kXms | swap::kFile, 0xFFFF,
                       c.passEnvironment),
            0x0007);
  EXPECT_EQ(SwapMethod, c.medium.method);
  ASSERT_TRUE(m_seen.ran);
  // While the child ran the door held only its kept area (and the
  // environment it passed), and nothing of its bytes was left behind.
  const std::uint16_t envParagraphs = m_seen.doorSize - kept::kParagraphs;
  EXPECT_EQ(envParagraphs == 0, !c.passEnvironment) << m_seen.doorSize;
  EXPECT_LT(envParagraphs, 8);
  EXPECT_EQ(m_seen.patternLeft, 0u);
  EXPECT_EQ(m_seen.tail, "one two");
  EXPECT_EQ(m_seen.fcbNames, "ONE        TWO        ");
  EXPECT_EQ(m_seen.keptHandles, handleFields);
  const bool envBlockThere = std::any_of(m_seen.chain.begin(), m_seen.chain.end(), [](auto& b) {
    return b.mcb == Dos::kEnvSegment - 1 && b.owner == kPsp;
  });
  EXPECT_EQ(envBlockThere, !c.passEnvironment);
  if (c.passEnvironment) {
    EXPECT_EQ(m_seen.environment,
              (std::vector<std::string>{"TMP=C:\\SWAP", "PATH=C:\\", "PROMPT=$p$g"}));
  }
  if (c.medium.method == 4) {
    ASSERT_EQ(m_seen.swapFiles.size(), 1u);
    EXPECT_EQ(m_seen.swapModes[0], 0600u);
  } else {
    EXPECT_TRUE(m_seen.swapFiles.empty());
  }
  ExpectDoorBack();
  ExpectMediaFree(c.medium);
}

INSTANTIATE_TEST_SUITE_P(Media, SwapRoundTrip, ::testing::ValuesIn(RoundTrips()), RoundTripName);

// A child that stays in memory the door used: with the environment swapped
// it keeps a block where the environment was, so its re-creation fails;
// with the environment kept it keeps one in the door's old block, so the
// door cannot grow back. Either way the process ends at once with 255: the
// door's exit procedures do not run (DOS ends it), so the drop file is not
// written back and the port stays as the shell left it.
struct ResidentCase {
  MediumCase medium;
  bool passEnvironment;
};
void PrintTo(const ResidentCase& c, std::ostream* os) { *os << c.medium.label; }
std::vector<ResidentCase> ResidentCases() {
  std::vector<ResidentCase> out;
  for (const MediumCase& m : kMedia) {
    out.push_back({m, true});
    out.push_back({m, false});
  }
  return out;
}

class SwapResidentChild : public Swap, public ::testing::WithParamInterface<ResidentCase> {};

bool g_exitProcRan = false;
void NoteExit() { g_exitProcRan = true; }

TEST_P(SwapResidentChild, EndsTheProcessWith255) {
  const ResidentCase& c = GetParam();
  Build(c.medium, StayResident);
  g_exitProcRan = false;
  bool returned = false;
  const int status = m_pc->Run([&] {
    SetExitProc(NoteExit);
    SetEnvVar(String255("PROMPT=$p$g"));
    MoreBlocks();
    RunProgram("C:\\CHILD.EXE", "", swap::kEms | swap::kXms | swap::kFile, 0xFFFF,
               c.passEnvironment);
    returned = true;
  });
  EXPECT_TRUE(m_seen.ran);
  EXPECT_EQ(status, 255);
  EXPECT_FALSE(returned);
  EXPECT_FALSE(g_exitProcRan);
  ExpectMediaFree(c.medium);
}

INSTANTIATE_TEST_SUITE_P(Media, SwapResidentChild, ::testing::ValuesIn(ResidentCases()),
                         [](const auto& info) {
                           return std::string(info.param.medium.label) +
                                  (info.param.passEnvironment ? "_envPassed" : "_envKept");
                         });

// Swap options 0: the door gives up its memory, runs the program and ends
// with the program's exit code, its own exit procedures not run.
TEST_F(Swap, RunAndEndEndsTheDoorWithTheProgramsCode) {
  Build(kMedia[4]);
  g_exitProcRan = false;
  bool returned = false;
  const int status = m_pc->Run([&] {
    SetExitProc(NoteExit);
    MoreBlocks();
    RunProgram("C:\\CHILD.EXE", "", 0, 0xFFFF, true);
    returned = true;
  });
  EXPECT_TRUE(m_seen.ran);
  EXPECT_EQ(m_seen.doorSize, kept::kParagraphs);
  EXPECT_EQ(status, 7);
  EXPECT_FALSE(returned);
  EXPECT_FALSE(g_exitProcRan);
  EXPECT_EQ(SwapFilesLeft(), 0u);
}

// The media in their order, each only when its bit is set.
struct OrderCase {
  const char* label;
  MediumCase medium;
  std::uint16_t options;
  int method;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.label; }
constexpr MediumCase kBoth{"both", 64, 0x40, 1024, 0};
constexpr MediumCase kBothSmall{"both_small", 2, 0x40, 16, 0};
// clang-format off
const OrderCase kOrders[] = {
    {"emsBeforeXms",     kBoth,      swap::kEms | swap::kXms,                   1},
    {"xmsFirst",         kBoth,      swap::kEms | swap::kXms | swap::kXmsFirst, 2},
    {"xmsFirstNoXmsBit", kBoth,      swap::kEms | swap::kXmsFirst,              1},
    {"onlyXmsBit",       kBoth,      swap::kXms,                                2},
    {"emsBitNotSet",     kMedia[0],  swap::kXms | swap::kFile,                  4},
    {"allTooSmall",      kBothSmall, swap::kEms | swap::kXms,                   -1},
    {"noBits",           kBoth,      0,                                         -1},
};
// clang-format on

class SwapOrder : public Swap, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SwapOrder, MethodPrepared) {
  const OrderCase& c = GetParam();
  Build(c.medium);
  MoreBlocks();
  EXPECT_EQ(PrepareSwap(c.options | swap::kUniqueName, String255("C:\\SWAP\\")), c.method);
  EXPECT_EQ(SwapMethod, c.method);
}

INSTANTIATE_TEST_SUITE_P(Options, SwapOrder, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.label); });

// Failures on the way out and back: each gives its result code with the
// door's memory as it was, the medium released and no swap file left.
struct FailureCase {
  const char* label;
  MediumCase medium;
  std::uint16_t options;
  const char* parameters;
  host::ChildEnd childEnd;
  std::uint16_t result;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

constexpr std::uint16_t kAllMedia = swap::kEms | swap::kXms | swap::kFile;
// clang-format off
const FailureCase kFailures[] = {
    {"no_medium",          kMedia[4], swap::kEms | swap::kXms, "", {0, 0, 7}, 0x0101},
    {"redirection_ems",    kMedia[0], kAllMedia, "<MISSING.TXT", {0, 0, 7}, 0x0602},
    {"redirection_xms",    kMedia[2], kAllMedia, "<MISSING.TXT", {0, 0, 7}, 0x0602},
    {"redirection_file",   kMedia[4], kAllMedia, "<MISSING.TXT", {0, 0, 7}, 0x0602},
    {"load_refused_ems",   kMedia[0], kAllMedia, "", {5, 0, 0}, 0x0305},
    {"load_refused_xms",   kMedia[2], kAllMedia, "", {5, 0, 0}, 0x0305},
    {"load_refused_file",  kMedia[4], kAllMedia, "", {5, 0, 0}, 0x0305},
};
// clang-format on

class SwapFailure : public Swap, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SwapFailure, ResultCodeAndTheDoorAsItWas) {
  const FailureCase& c = GetParam();
  m_childEnd = c.childEnd;
  Build(c.medium);
  SetEnvVar(String255("PROMPT=$p$g"));
  MoreBlocks();
  Fill();
  EXPECT_EQ(RunProgram("C:\\CHILD.EXE", c.parameters, c.options, 0xFFFF, true), c.result);
  ExpectDoorBack();
  ExpectMediaFree(c.medium);
}

INSTANTIATE_TEST_SUITE_P(Paths, SwapFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Swap, DoorBlockWithinTheKeptAreaIsALayoutError) {
  Build(kMedia[0]);
  ASSERT_FALSE(Dos21(0x4A00, kept::kParagraphs, 0, kPsp).flags & kCarryFlag);
  EXPECT_EQ(PrepareSwap(kAllMedia, String255("C:\\SWAP\\")), -2);
  EXPECT_EQ(RunProgram("C:\\CHILD.EXE", "", kAllMedia, 0xFFFF, true), 0x0102);
  EXPECT_FALSE(m_seen.ran);
  ExpectMediaFree(kMedia[0]);
}

// Swap-out failures, made after the medium was reserved: the medium taken
// away behind the door's back, or the chain changed under it.
enum class Sabotage { TakeMedium, DisownLastBlock, NoMethod };
struct SwapOutCase {
  const char* label;
  MediumCase medium;
  Sabotage sabotage;
  std::uint16_t result;
};
void PrintTo(const SwapOutCase& c, std::ostream* os) { *os << c.label; }
// clang-format off
const SwapOutCase kSwapOuts[] = {
    {"ems_page_lost",    kMedia[0], Sabotage::TakeMedium,      0x0502},
    {"xms_block_lost",   kMedia[2], Sabotage::TakeMedium,      0x0502},
    {"file_closed",      kMedia[4], Sabotage::TakeMedium,      0x0502},
    {"chain_ems",        kMedia[0], Sabotage::DisownLastBlock, 0x0501},
    {"chain_file",       kMedia[4], Sabotage::DisownLastBlock, 0x0501},
    {"no_method",        kMedia[4], Sabotage::NoMethod,        0x0500},
};
// clang-format on

class SwapOutFailure : public Swap, public ::testing::WithParamInterface<SwapOutCase> {};

TEST_P(SwapOutFailure, ResultCodeAndTheMediumReleased) {
  const SwapOutCase& c = GetParam();
  Build(c.medium);
  MoreBlocks();
  const int m = PrepareSwap(kAllMedia | swap::kUniqueName, String255("C:\\SWAP\\"));
  ASSERT_EQ(m, c.medium.method);
  Machine& pc = m_pc->machine();
  switch (c.sabotage) {
    case Sabotage::TakeMedium: {
      // The first handle each driver and DOS give out.
      Registers r;
      r.dx = 1;
      if (m == 1) {
        r.ax = 0x4500;
        Intr(0x67, r);
      } else if (m == 2) {
        Registers e;
        e.ax = 0x4310;
        Intr(0x2F, e);
        r.ax = 0x0A00;
        CallFar(e.es, e.bx, r);
      } else {
        Dos21(0x3E00, 5);
      }
      break;
    }
    case Sabotage::DisownLastBlock: {
      const std::vector<Block> chain = Chain(pc);
      pc.WriteW(Machine::Linear(chain[chain.size() - 2].mcb, 1), 0x0008);
      break;
    }
    case Sabotage::NoMethod:
      Dos21(0x3E00, 5);
      SwapMethod = -1;
      break;
  }
  const std::vector<Block> before = Chain(pc);
  EXPECT_EQ(SpawnSwapped(kAllMedia, kept::kModeSwapped, String255("C:\\CHILD.EXE"), String255(), {},
                         Redirections{}),
            c.result);
  EXPECT_FALSE(m_seen.ran);
  EXPECT_EQ(Chain(pc), before);
  if (c.sabotage != Sabotage::NoMethod) ExpectMediaFree(c.medium);
}

INSTANTIATE_TEST_SUITE_P(Paths, SwapOutFailure, ::testing::ValuesIn(kSwapOuts),
                         [](const auto& info) { return std::string(info.param.label); });

// The swap file's full size is reserved before the door goes out, unless
// told not to, or on a network drive with the network check; hidden or
// not, it is owner-only: it holds the door's memory.
struct ReserveCase {
  const char* label;
  std::uint16_t options;
  bool remote;
  bool reserved;
  unsigned mode;
};
void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.label; }
constexpr std::uint16_t kUniqueFile = swap::kFile | swap::kUniqueName;
// clang-format off
const ReserveCase kReserves[] = {
    {"local",                   kUniqueFile,                          false, true,  0600},
    {"remote_checked",          kUniqueFile | swap::kNetworkCheck,    true,  false, 0600},
    {"remote_unchecked",        kUniqueFile,                          true,  true,  0600},
    {"local_checked",           kUniqueFile | swap::kNetworkCheck,    false, true,  0600},
    {"no_preallocation",        kUniqueFile | swap::kNoPreallocation, false, false, 0600},
    {"named_hidden",            swap::kFile | swap::kHiddenFile,      false, true,  0600},
    {"named",                   swap::kFile,                          false, true,  0600},
};
// clang-format on

class SwapReserve : public Swap, public ::testing::WithParamInterface<ReserveCase> {};

TEST_P(SwapReserve, FileSizeAtPreparation) {
  const ReserveCase& c = GetParam();
  if (c.remote) m_remoteDrives = 1u << ('C' - 'A');
  Build(kMedia[4]);
  MoreBlocks();
  std::uint32_t total = 0;
  for (const Block& b : Chain(m_pc->machine()))
    if (b.owner == kPsp) total += b.mcb == kPsp - 1 ? b.size - kept::kParagraphs : b.size + 2u;
  const bool unique = c.options & swap::kUniqueName;
  ASSERT_EQ(PrepareSwap(c.options, String255(unique ? "C:\\SWAP\\" : "C:\\SWAP\\VOLSAR.SWP")), 4);
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "/SWAP"))
    files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::file_size(files[0]), c.reserved ? total * 16 : 0u);
  struct stat st {};
  stat(files[0].c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, c.mode);
  std::filesystem::remove(files[0]);
}

INSTANTIATE_TEST_SUITE_P(Options, SwapReserve, ::testing::ValuesIn(kReserves),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
