// DoorShowFile: which file is chosen, what the caller receives for it, and
// where the "More" prompt stops the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "console/ansi_emulator.h"
#include "kit/output/door_output.h"
#include "kit/output/file_display.h"
#include "kit/startup/door_settings.h"
#include "kit/startup/host_files.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

const std::string ESC = "\x1b";
const std::string kPrompt = ESC + "[s" + "More [Y/n] >";
const std::string kRestore = ESC + "[u";

// What the caller should receive for a file's bytes when every prompt is
// answered with a key other than N: each character as it is, a line end
// (CR and an LF right after it, or the end of the file) as CR LF, a prompt
// after PageLength - 1 such line ends on an 8-bit counter.
struct Shown {
  std::string wire;
  int prompts = 0;
};
Shown Model(const std::string& file, bool paging, std::uint16_t pageLength) {
  const std::string text = file.substr(0, file.find('\x1a'));
  const std::uint16_t limit = static_cast<std::uint16_t>(pageLength - 1);
  std::uint8_t lines = 0;
  Shown s;
  for (std::size_t i = 0; i < text.size();) {
    s.wire += text[i++];
    if (i < text.size() && text[i] != '\r') continue;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    s.wire += "\r\n";
    ++lines;
    if (paging && lines >= limit) {
      s.wire += kPrompt + kRestore;
      ++s.prompts;
      lines = 0;
    }
  }
  return s;
}

std::string ReadHostFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every cell of the screen, character and attribute.
std::string Cells(const VirtualPc& pc) {
  std::string s;
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) s += {char(pc.Char(c, r)), char(pc.Attr(c, r))};
  return s;
}

// Settings shared by the runs: a remote ANSI caller with no carrier watch
// and no time limit (the records hold no minutes), with a page length.
void RemoteCaller(WireRecorder& wire, std::uint16_t pageLength) {
  wire.Install();
  DoorSettings.CarrierCheck = false;
  DoorSettings.TimeLimitCheck = false;
  DoorSettings.Ansi = true;
  SetRecordNumber(CallerRecord, caller_field::PageLength, pageLength);
}

// ---- the real ANSI art ---------------------------------------------------

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  if (!HaveCorpus()) return files;
  for (const auto& e : std::filesystem::directory_iterator(CorpusDir() + "/ansi")) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
    if (ext == ".ANS" || ext == ".ASC" || ext == ".DIZ") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string TestName(const std::filesystem::path& p) {
  std::string n = p.filename().string();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class Corpus : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(Corpus, WireMatchesTheModelWithAndWithoutPaging) {
  const std::string bytes = ReadHostFile(GetParam());
  ASSERT_FALSE(bytes.empty());
  const std::size_t ctrlZ = bytes.find('\x1a');
  for (const bool paging : {false, true}) {
    SCOPED_TRACE(paging ? "paging" : "no paging");
    const Shown want = Model(bytes, paging, 24);
    ScratchDir dir;
    dir.Write("PIC.ANS", bytes);  // DOS names are cut to 8.3
    VirtualPc pc;
    WireRecorder wire;
    pc.machine().Keys().TypeText(std::string(static_cast<std::size_t>(want.prompts), 'y'));
    std::uint8_t state = 255;
    std::size_t pending = 255;
    const int status = pc.Run([&] {
      RemoteCaller(wire, 24);
      DoorShowFile("PIC.ANS", paging);
      // Whatever the picture left open, a reset sequence brings the
      // emulator back to its ground state.
      EmulatorWrite("\x1b[0m", 4);
      state = Emulator.ParserState;
      pending = Emulator.PendingChars.Length();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pc.out(), "");
    EXPECT_EQ(state, kGround);
    EXPECT_EQ(pending, 0u);
    EXPECT_FALSE(pc.machine().Keys().KeysQueued());
    // Compared piecewise, so a failure names the first byte that differs.
    const auto diff =
        std::mismatch(want.wire.begin(), want.wire.end(), wire.sent.begin(), wire.sent.end());
    EXPECT_TRUE(diff.first == want.wire.end() && diff.second == wire.sent.end())
        << "first difference at byte " << (diff.first - want.wire.begin()) << " of "
        << want.wire.size() << " expected, " << wire.sent.size() << " sent";
    if (ctrlZ != std::string::npos && bytes.find("SAUCE00", ctrlZ) != std::string::npos &&
        bytes.rfind("SAUCE", ctrlZ) == std::string::npos) {
      EXPECT_EQ(wire.sent.find("SAUCE"), std::string::npos) << "the record after Ctrl-Z was sent";
    }
  }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);
INSTANTIATE_TEST_SUITE_P(ShowFile, Corpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) { return TestName(info.param); });

// The local screen is fed the same bytes as the caller: a picture leaves the
// same cells whether a caller is on the line or not.
TEST(ShowFileMirror, LocalAndRemoteCallsLeaveTheSameScreen) {
  if (!HaveCorpus()) GTEST_SKIP() << "no corpus under " << CorpusDir();
  for (const char* name : {"x84-wfc.ans", "icy-DR-HEART.ASC", "alovejs-ELM.ANS"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadHostFile(CorpusDir() + "/ansi/" + name);
    ASSERT_FALSE(bytes.empty());
    ScratchDir dir;
    dir.Write("PIC.ANS", bytes);

    VirtualPc local;
    local.Run([&] {
      DoorSettings.CarrierCheck = false;  // as DoorInit leaves a local call
      DoorSettings.Ansi = true;
      DoorShowFile("PIC.ANS", false);
    });

    VirtualPc remote;
    WireRecorder wire;
    remote.Run([&] {
      RemoteCaller(wire, 24);
      DoorShowFile("PIC.ANS", false);
    });
    ASSERT_FALSE(wire.sent.empty());
    const std::string a = Cells(local), b = Cells(remote);
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(diff.first == a.end()) << "first differing cell: " << (diff.first - a.begin()) / 2;
    // Not a blank screen on both sides.
    bool drawn = false;
    for (int r = 1; r <= 25; ++r) drawn = drawn || !local.RowTrimmed(r).empty();
    EXPECT_TRUE(drawn);
  }
}

// In local mode nothing is sent and the carrier is never asked for, even
// though the port would report none.
TEST(ShowFileLocal, CarrierIsNeverLookedAt) {
  ScratchDir dir;
  dir.Write("PIC.ASC", "first\r\nsecond\r\n");
  VirtualPc pc;
  WireRecorder wire;
  const int status = pc.Run([&] {
    wire.Install();
    DoorSettings.LocalMode = true;
    DoorSettings.CarrierCheck = false;
    wire.carrier = false;
    DoorShowFile("PIC", false);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(wire.carrierQueries, 0);
  EXPECT_EQ(wire.sent, "");
  EXPECT_EQ(pc.RowTrimmed(1), "first");
  EXPECT_EQ(pc.RowTrimmed(2), "second");
}

// A file that exists but that no open can get (another program holds it
// with no sharing) shows nothing, after the open has been tried again.
TEST(ShowFileLocked, FileThatCannotBeOpenedShowsNothing) {
  ScratchDir dir;
  dir.Write("PIC.ANS", "locked\r\n");
  VirtualPc pc;
  WireRecorder wire;
  std::uint16_t openResult = 1;
  const int status = pc.Run([&] {
    RemoteCaller(wire, 24);
    std::uint16_t handle = 0;
    openResult = DosOpen("PIC.ANS", dos::kAccessRead | dos::kDenyAll, handle);
    DoorShowFile("PIC", false);
    DosClose(handle);
    DoorShowFile("PIC", false);
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(openResult, 0);
  EXPECT_EQ(wire.sent, "locked\r\n");  // only the second show, once the file is free
}

// ---- small files ---------------------------------------------------------

// Numbered lines "01" .. n, each ended by CR LF.
std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(100 + i).substr(1) + "\r\n";
  return s;
}
std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The carrier drops as the port is handed this byte.
char g_dropCarrierAt = 0;

struct Fixture {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  const char* show;
  std::string wire;
  bool ansi = true;
  bool paging = false;
  std::uint16_t pageLength = 24;
  std::string localKeys = "";
  std::string remoteKeys = "";
  std::string remoteKeysLeft = "";
  bool quiet = false;
  char dropCarrierAt = 0;
};
void PrintTo(const Fixture& c, std::ostream* os) { *os << c.name; }

class ShowFileFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(ShowFileFixture, BytesSentToTheCaller) {
  const Fixture& c = GetParam();
  ScratchDir dir;
  for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
  VirtualPc pc;
  WireRecorder wire;
  pc.machine().Keys().TypeText(c.localKeys);
  bool returned = false, localKeyLeft = true;
  const int status = pc.Run([&] {
    RemoteCaller(wire, c.pageLength);
    DoorSettings.Ansi = c.ansi;
    DoorSettings.Quiet = c.quiet;
    wire.incoming = c.remoteKeys;
    if (c.dropCarrierAt != 0) {
      DoorSettings.CarrierCheck = true;
      g_dropCarrierAt = c.dropCarrierAt;
      PortTable.PortPutChar = [](PortRef, std::uint8_t ch) {
        g_wire->sent += static_cast<char>(ch);
        if (ch == static_cast<std::uint8_t>(g_dropCarrierAt)) g_wire->carrier = false;
      };
    }
    DoorShowFile(c.show, c.paging);
    returned = true;
    localKeyLeft = KeyPressed();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(returned);
  EXPECT_EQ(pc.out(), "");  // never a lost-carrier message
  EXPECT_EQ(wire.sent, c.wire);
  EXPECT_EQ(wire.incoming, c.remoteKeysLeft);
  EXPECT_FALSE(localKeyLeft);
  EXPECT_FALSE(pc.machine().Keys().KeysQueued());
}

INSTANTIATE_TEST_SUITE_P(
    Paging, ShowFileFixture,
    ::testing::Values(
        // Choosing the file.
        Fixture{.name = "exactNameWins",
                .files = {{"PIC", "exact\r\n"}, {"PIC.ANS", "ans\r\n"}, {"PIC.ASC", "asc\r\n"}},
                .show = "PIC",
                .wire = "exact\r\n"},
        Fixture{.name = "ansiPrefersAns",
                .files = {{"PIC.ANS", "ans\r\n"}, {"PIC.ASC", "asc\r\n"}},
                .show = "PIC",
                .wire = "ans\r\n"},
        Fixture{.name = "ansiTakesAscAlone",
                .files = {{"PIC.ASC", "asc\r\n"}},
                .show = "PIC",
                .wire = "asc\r\n"},
        Fixture{.name = "plainTakesAsc",
                .files = {{"PIC.ANS", "ans\r\n"}, {"PIC.ASC", "asc\r\n"}},
                .show = "PIC",
                .wire = "asc\r\n",
                .ansi = false},
        Fixture{.name = "plainNeverTakesAns",
                .files = {{"PIC.ANS", "ans\r\n"}},
                .show = "PIC",
                .wire = "",
                .ansi = false},
        Fixture{.name = "extensionIsAppendedNotReplaced",
                .files = {{"PIC.ANS", "ans\r\n"}, {"PIC.ASC", "asc\r\n"}},
                .show = "PIC.TXT",
                .wire = ""},
        Fixture{
            .name = "nothingFound", .files = {{"OTHER.ANS", "ans\r\n"}}, .show = "PIC", .wire = ""},
        // Line ends.
        Fixture{.name = "crLfLines",
                .files = {{"T.ANS", "ab\r\ncd\r\n"}},
                .show = "T",
                .wire = "ab\r\ncd\r\n"},
        Fixture{.name = "lastLineWithoutEnd",
                .files = {{"T.ANS", "ab\r\ncd"}},
                .show = "T",
                .wire = "ab\r\ncd\r\n"},
        Fixture{.name = "loneCrBecomesCrLf",
                .files = {{"T.ANS", "ab\rcd\r"}},
                .show = "T",
                .wire = "ab\r\ncd\r\n"},
        Fixture{.name = "longLines",
                .files = {{"T.ANS", std::string(127, 'a') + "\r\n" + std::string(128, 'b') +
                                        "\r\n" + std::string(126, 'c') + "\r\n\r\n"}},
                .show = "T",
                // The empty last line is sent as it stands, then the file's
                // end is a line end of its own.
                .wire = std::string(127, 'a') + "\r\n" + std::string(128, 'b') + "\r\n" +
                        std::string(126, 'c') + "\r\n\r\n\r\n"},
        Fixture{.name = "ctrlZEndsTheFile",
                .files = {{"T.ANS",
                           "ab\r\ncd\x1a"
                           "ef\r\n"}},
                .show = "T",
                .wire = "ab\r\ncd\r\n"},
        Fixture{.name = "ctrlZFirst",
                .files = {{"T.ANS",
                           "\x1a"
                           "ab\r\n"}},
                .show = "T",
                .wire = ""},
        Fixture{.name = "emptyFile", .files = {{"T.ANS", ""}}, .show = "T", .wire = ""},
        Fixture{.name = "codesReachTheCallerUnchanged",
                .files = {{"T.ANS", "|01@X1F@USERNAME@" + ESC + "[1;31mx\r\n"}},
                .show = "T",
                .wire = "|01@X1F@USERNAME@" + ESC + "[1;31mx\r\n"},
        Fixture{.name = "bellKept",
                .files = {{"T.ANS",
                           "a\x07"
                           "b\r\n"}},
                .show = "T",
                .wire = "a\x07"
                        "b\r\n"},
        Fixture{.name = "quietDropsBell",
                .files = {{"T.ANS",
                           "a\x07"
                           "b\r\n"}},
                .show = "T",
                .wire = "ab\r\n",
                .quiet = true},
        // Counted line ends, seen by where the prompt comes (after 2 with
        // PageLength 3): empty lines alternate between sent as they stand
        // and counted; LF alone is never counted.
        Fixture{.name = "emptyLinesAlternate",
                .files = {{"T.ANS", "A\r\n\r\n\r\n\r\nB\r\n"}},
                .show = "T",
                .wire = "A\r\n\r\n\r\n" + kPrompt + kRestore + "\r\nB\r\n",
                .paging = true,
                .pageLength = 3,
                .localKeys = "y"},
        Fixture{.name = "lfAloneNeverCounted",
                .files = {{"T.ANS", "a\nb\nc\n"}},
                .show = "T",
                .wire = "a\nb\nc\n\r\n" + kPrompt + kRestore,
                .paging = true,
                .pageLength = 2,
                .localKeys = "y"},
        // Page lengths.
        Fixture{.name = "page24After23Lines",
                .files = {{"T.ANS", Lines(1, 30)}},
                .show = "T",
                .wire = Lines(1, 23) + kPrompt + kRestore + Lines(24, 30),
                .paging = true,
                .localKeys = "Y"},
        Fixture{.name = "pagingOffNeverPrompts",
                .files = {{"T.ANS", Lines(1, 30)}},
                .show = "T",
                .wire = Lines(1, 30)},
        Fixture{.name = "page0Never",
                .files = {{"T.ANS", Repeat("x\r\n", 300)}},
                .show = "T",
                .wire = Repeat("x\r\n", 300),
                .paging = true,
                .pageLength = 0},
        Fixture{.name = "page1EveryLine",
                .files = {{"T.ANS", Lines(1, 3)}},
                .show = "T",
                .wire = Lines(1, 1) + kPrompt + kRestore + Lines(2, 2) + kPrompt + kRestore +
                        Lines(3, 3) + kPrompt + kRestore,
                .paging = true,
                .pageLength = 1,
                .localKeys = "yyy"},
        Fixture{.name = "page256After255Lines",
                .files = {{"T.ANS", Repeat("x\r\n", 300)}},
                .show = "T",
                .wire = Repeat("x\r\n", 255) + kPrompt + kRestore + Repeat("x\r\n", 45),
                .paging = true,
                .pageLength = 256,
                .localKeys = "y"},
        Fixture{.name = "page300Never",
                .files = {{"T.ANS", Repeat("x\r\n", 300)}},
                .show = "T",
                .wire = Repeat("x\r\n", 300),
                .paging = true,
                .pageLength = 300},
        // Answers.
        Fixture{.name = "promptOnTheLastLineThenAnyKeyEnds",
                .files = {{"T.ANS", Lines(1, 2)}},
                .show = "T",
                .wire = Lines(1, 2) + kPrompt + kRestore,
                .paging = true,
                .pageLength = 3,
                .remoteKeys = " "},
        Fixture{.name = "enterContinues",
                .files = {{"T.ANS", Lines(1, 4)}},
                .show = "T",
                .wire = Lines(1, 2) + kPrompt + kRestore + Lines(3, 4) + kPrompt + kRestore,
                .paging = true,
                .pageLength = 3,
                .remoteKeys = "\r\r"},
        Fixture{.name = "remoteNStopsAndFlushes",
                .files = {{"T.ANS", Lines(1, 30)}},
                .show = "T",
                .wire = Lines(1, 23) + kPrompt + "\r\n",
                .paging = true,
                .remoteKeys = "nyyy"},
        // The sysop's "x", typed with the "n" but not yet in the BIOS
        // buffer, is dropped by the flush as well.
        Fixture{.name = "localNDropsKeysTypedWithIt",
                .files = {{"T.ANS", Lines(1, 30)}},
                .show = "T",
                .wire = Lines(1, 23) + kPrompt + "\r\n",
                .paging = true,
                .localKeys = "nx"},
        Fixture{.name = "localUpperNStopsAndFlushes",
                .files = {{"T.ANS", Lines(1, 30)}},
                .show = "T",
                .wire = Lines(1, 23) + kPrompt + "\r\n",
                .paging = true,
                .localKeys = "N",
                .remoteKeys = "zz"},
        // Carrier lost in the middle of a line: the display ends silently.
        Fixture{.name = "carrierLostStops",
                .files = {{"T.ANS", "abcdef\r\n"}},
                .show = "T",
                .wire = "abc",
                .dropCarrierAt = 'c'}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
