// The kit's switches: two passes, the help screen, the two errors.
#include <gtest/gtest.h>

#include "kit/startup/door_settings.h"
#include "platform/console.h"
#include "tests/virtual_pc.h"

namespace {

const std::string kBadArgument =
    "\r\nVOLSAR 2.67: Abnormal termination.\r\n"
    "ERROR #1 Unknown or incorrect argument on command line.\r\n"
    "\r\nUse /? or -? for help with command line switches...\r\n\r\n";
const std::string kBadNode =
    "\r\nVOLSAR 2.67: Abnormal termination.\r\n"
    "ERROR #2 Invalid or missing value in -N:x. \"x\" should be 0..9\r\n"
    "\r\nUse /? or -? for help with command line switches...\r\n\r\n";
const std::string kHelpStart =
    "\r\n Valid command line switches for all doors written with VOLSAR Version 2.67\r\n\r\n"
    " -A  Force no ANSI color switch\r\n"
    " -C  Force no carrier checking switch\r\n"
    " -D  Force no direct screen writes switch\r\n"
    " -L  Force local mode switch\r\n"
    " -I  Force internal ansi emulation switch\r\n"
    " -N  Node number switch\r\n"
    " -T  Time limit override switch\r\n"
    " -Q  Local quiet mode switch\r\n"
    " -?  This help screen switch\r\n\r\n";

enum class Out { Nothing, Help, BadArgument, BadNode };

struct Case {
  const char* name;
  std::vector<std::string> params;
  int exitCode;
  Out out;
  int node;  // -1: not checked
  std::function<bool(const DoorSettingsRecord&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, ExitCodeMessageAndSettings) {
  const Case& c = GetParam();
  VirtualPc pc({c.params, {}});
  const int status = pc.Run([] { DoorInit(); });
  EXPECT_EQ(status, c.exitCode);
  switch (c.out) {
    case Out::Nothing: EXPECT_EQ(pc.out(), ""); break;
    case Out::BadArgument: EXPECT_EQ(pc.out(), kBadArgument); break;
    case Out::BadNode: EXPECT_EQ(pc.out(), kBadNode); break;
    case Out::Help: {
      ASSERT_EQ(pc.out().substr(0, kHelpStart.size()), kHelpStart);
      // The closing line: a blank, then box-drawing rules around the name.
      const std::string last = pc.out().substr(kHelpStart.size());
      ASSERT_GE(last.size(), 4u);
      EXPECT_EQ(last[0], ' ');
      EXPECT_EQ(static_cast<unsigned char>(last[1]), 196);
      EXPECT_NE(last.find("[ VOLSAR 2.67"), std::string::npos);
      EXPECT_EQ(last.substr(last.size() - 3), "\xC4\r\n");
      break;
    }
  }
  if (c.node >= 0) {
    EXPECT_EQ(DoorSettings.Node, c.node);
  }
  if (c.check) {
    EXPECT_TRUE(c.check(DoorSettings));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CommandLine,
    // clang-format off
    ::testing::Values(
        Case{"none", {}, 0, Out::Nothing, 0,
             [](auto& s) { return s.LocalMode && !s.CarrierCheck && s.TimeLimitCheck; }},
        Case{"lowerNode", {"-n5"}, 0, Out::Nothing, 5, nullptr},
        Case{"slashNode", {"/N5"}, 0, Out::Nothing, 5, nullptr},
        Case{"nodeTooLong", {"-N5x"}, 2, Out::BadNode, -1, nullptr},
        Case{"nodeColonForm", {"-N:3"}, 2, Out::BadNode, -1, nullptr},
        Case{"nodeMissing", {"-N"}, 2, Out::BadNode, -1, nullptr},
        Case{"nodeNotDigit", {"-NX"}, 0, Out::Nothing, 0, nullptr},
        Case{"help", {"-?"}, 0, Out::Help, -1, nullptr},
        Case{"helpAfterSwitches", {"-L", "-N3", "/?"}, 0, Out::Help, -1, nullptr},
        Case{"helpBeforeGarbage", {"-?", "x"}, 0, Out::Help, -1, nullptr},
        Case{"garbageBeforeHelp", {"x", "-?"}, 1, Out::BadArgument, -1, nullptr},
        Case{"loneMinus", {"-"}, 1, Out::BadArgument, -1, nullptr},
        Case{"word", {"x"}, 1, Out::BadArgument, -1, nullptr},
        Case{"badNodeBeforeGarbage", {"-N12", "x"}, 2, Out::BadNode, -1, nullptr},
        Case{"lettersAfterSwitchIgnored", {"-Lfoo", "-Qbar"}, 0, Out::Nothing, -1,
             [](auto& s) { return s.LocalMode && s.Quiet; }},
        Case{"unknownLetterIgnored", {"-Z", "/x"}, 0, Out::Nothing, -1, nullptr},
        Case{"passTwoSwitches", {"-A", "-C", "-T", "-I"}, 0, Out::Nothing, -1,
             [](auto& s) {
               return !s.Ansi && !s.CarrierCheck && !s.TimeLimitCheck && s.InternalAnsi;
             }},
        Case{"directWritesOff", {"-d"}, 0, Out::Nothing, -1,
             [](auto&) { return !DirectVideo(); }}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineMono, MonochromeDisplayGivesBlackOnLightGreyBar) {
  VirtualPc pc({{}, {}, /*mono=*/true});
  EXPECT_EQ(pc.Run([] { DoorInit(); }), 0);
  EXPECT_TRUE(DoorSettings.MonoDisplay);
  EXPECT_EQ(DoorSettings.StatusLabelColor, 0);
  EXPECT_EQ(DoorSettings.StatusValueColor, 0);
  EXPECT_EQ(DoorSettings.StatusBackColor, 15);
}

TEST(CommandLineColour, ColourDisplayKeepsStartColours) {
  VirtualPc pc;
  EXPECT_EQ(pc.Run([] { DoorInit(); }), 0);
  EXPECT_FALSE(DoorSettings.MonoDisplay);
  EXPECT_EQ(DoorSettings.StatusValueColor, 4);
}

}  // namespace
