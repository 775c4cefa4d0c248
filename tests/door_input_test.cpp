// Keys from both sides through DoorGetKey: local extended keys folded into
// one byte, the caller's ANSI cursor keys turned into the same codes.
#include <gtest/gtest.h>

#include "kit/interact/door_input.h"
#include "kit/startup/door_settings.h"
#include "platform/pc/machine.h"
#include "tests/virtual_pc.h"
#include "tests/wire_recorder.h"

namespace {

struct LocalCase {
  const char* name;
  std::uint16_t biosCode;
  std::uint8_t expected;
};
void PrintTo(const LocalCase& c, std::ostream* os) { *os << c.name; }

class LocalKeys : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalKeys, FoldedToKitCodes) {
  const LocalCase& c = GetParam();
  VirtualPc pc;
  std::uint8_t got = 0;
  pc.machine().Keys().TypeKeys({{c.biosCode, 0}});
  pc.Run([&] {
    DoorSettings.CarrierCheck = false;
    DoorSettings.HotKeysOff = true;  // the folding alone, before any hot key takes the key
    got = DoorGetKey();
  });
  EXPECT_EQ(got, c.expected);
  EXPECT_FALSE(DoorSettings.LastKeyRemote);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LocalKeys,
    ::testing::Values(LocalCase{"letter", 0x1E61, 'a'}, LocalCase{"enter", 0x1C0D, 13},
                      LocalCase{"escape", 0x011B, 27}, LocalCase{"f1", 0x3B00, 187},
                      LocalCase{"f10", 0x4400, 196}, LocalCase{"home", 0x4700, 199},
                      LocalCase{"up", 0x4800, 200}, LocalCase{"pgdn", 0x5100, 209},
                      LocalCase{"delete", 0x5300, 211}, LocalCase{"altQ", 0x1000, 144},
                      LocalCase{"altC", 0x2E00, 174}, LocalCase{"altZ", 0x2C00, 172},
                      LocalCase{"shiftTab", 0x0F00, 143}, LocalCase{"ctrlF11", 0x8900, 143},
                      LocalCase{"altF12", 0x8C00, 146},
                      // scans outside every range stay as they are
                      LocalCase{"altEquals", 0x8300, 137}, LocalCase{"altDigit", 0x7800, 248},
                      LocalCase{"altBracket", 0x1A00, 26}, LocalCase{"ctrlUp", 0x8D00, 141},
                      LocalCase{"ctrlBreakScan", 0x0300, 3}),
    [](const auto& info) { return std::string(info.param.name); });

struct RemoteCase {
  const char* name;
  std::string bytes;
  std::uint8_t expected;
};
void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

class RemoteKeys : public ::testing::TestWithParam<RemoteCase> {};

TEST_P(RemoteKeys, AnsiSequencesFromTheCaller) {
  const RemoteCase& c = GetParam();
  VirtualPc pc;
  WireRecorder wire;
  std::uint8_t got = 0;
  pc.Run([&] {
    wire.Install();
    DoorSettings.CarrierCheck = false;
    wire.incoming = c.bytes;
    got = DoorGetKey();
  });
  EXPECT_EQ(got, c.expected);
  EXPECT_TRUE(DoorSettings.LastKeyRemote);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RemoteKeys,
    ::testing::Values(RemoteCase{"up", "\x1b[A", 200}, RemoteCase{"upLowerCase", "\x1b[a", 200},
                      RemoteCase{"down", "\x1b[B", 208}, RemoteCase{"left", "\x1b[D", 203},
                      RemoteCase{"right", "\x1b[C", 205}, RemoteCase{"home", "\x1b[H", 199},
                      RemoteCase{"end", "\x1b[K", 207},
                      RemoteCase{"unlistedThirdByte", "\x1b[Z", 'Z'},
                      RemoteCase{"unlistedKeepsCase", "\x1b[z", 'z'},
                      RemoteCase{"escThenLetter", "\x1bx", 'x'}, RemoteCase{"loneEsc", "\x1b", 27},
                      RemoteCase{"nulIgnored", std::string("\0k", 2), 'k'},
                      RemoteCase{"plain", "y", 'y'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocalTypeAhead, AKeyReadDropsWhatIsLeftInTheBiosBuffer) {
  VirtualPc pc;
  std::uint8_t first = 0;
  bool more = true;
  pc.Run([&] {
    DoorSettings.CarrierCheck = false;
    // Two keys straight into the BIOS buffer, as a fast typist would leave them.
    PokeW(bda::kSegment, bda::kKbdBufferStart, 0x1E61);
    PokeW(bda::kSegment, bda::kKbdBufferStart + 2, 0x3062);
    PokeW(bda::kSegment, bda::kKbdTail, bda::kKbdBufferStart + 4);
    first = DoorGetKey();
    more = DoorKeyAvailable();
  });
  EXPECT_EQ(first, 'a');
  EXPECT_FALSE(more);
}

}  // namespace
