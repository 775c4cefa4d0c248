// The caller's keys over a real port: a cursor key whose ANSI sequence
// arrives in two network packets is still one key; a lone ESC is ESC.
#include <gtest/gtest.h>

#include "kit/interact/door_input.h"
#include "tests/remote_board.h"

namespace {

struct SplitCase {
  const char* name;
  std::string first;
  std::string rest;  // arrives gap microseconds after the first part
  std::uint64_t gap;
  std::uint8_t key;
  std::uint8_t nextKey;  // 0: none expected
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitSequence : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSequence, ReadAsTheCallerMeantIt) {
  const SplitCase& c = GetParam();
  RemoteBoard board;
  VirtualPc pc(board.Options());
  std::uint8_t key = 0, next = 0;
  double tookMs = -1;
  const int status = board.Run(pc, [&] {
    CallerLine& line = *board.line;
    line.Send(c.first);
    const std::uint64_t start = line.Now();
    line.At(start + c.gap, [&c](CallerLine& l) { l.Send(c.rest); });
    key = DoorGetKey();
    tookMs = static_cast<double>(line.Now() - start) / 1000;
    if (c.nextKey != 0) next = DoorGetKey();
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(key, c.key);
  EXPECT_EQ(next, c.nextKey);
  // However the packets fall, the key is decided within a few ticks.
  EXPECT_LT(tookMs, 250);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteCall, SplitSequence,
    ::testing::Values(SplitCase{"restTenMsLater", "\x1b", "[A", 10'000, key::kUp, 0},
                      SplitCase{"restFortyMsLater", "\x1b", "[D", 40'000, key::kLeft, 0},
                      SplitCase{"letterTenMsLater", "\x1b[", "C", 10'000, key::kRight, 0},
                      SplitCase{"escThenByteTenMsLater", "\x1b", "x", 10'000, 'x', 0},
                      SplitCase{"loneEscape", "\x1b", "y", 800'000, key::kEsc, 'y'}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
