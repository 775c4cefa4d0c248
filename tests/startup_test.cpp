// What the platform start-up gives the program: its own DOS path from the
// name the host started it by, its parameters and environment through
// DOS as the runtime reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/startup.h"
#include "tests/virtual_pc.h"

namespace {

struct PathCase {
  const char* name;
  const char* hostName;
  const char* dosPath;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ProgramPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProgramPath, IsTheHostNameAsADosProgramOnDriveC) {
  EXPECT_EQ(ProgramPathFor(GetParam().hostName), GetParam().dosPath);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramPath,
    ::testing::Values(PathCase{"bare", "miravelt", "C:\\MIRAVELT.EXE"},
                      PathCase{"absolute", "/usr/local/bin/miravelt", "C:\\MIRAVELT.EXE"},
                      PathCase{"relative", "./build/door/testdoor", "C:\\TESTDOOR.EXE"},
                      PathCase{"longCutTo8", "serial_throughput", "C:\\SERIAL_T.EXE"},
                      PathCase{"extensionDropped", "door.bin", "C:\\DOOR.EXE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramStart, ParamStrAndEnvStrReadThePspAndTheEnvironmentBlock) {
  VirtualPcOptions options;
  options.params = {"-L", "/N3", "x"};
  options.environment = {"PCEXPRESS=C:\\BBS", "COMSPEC=C:\\COMMAND.COM"};
  options.programPath = "C:\\DOORS\\TESTDOOR.EXE";
  VirtualPc pc(std::move(options));
  EXPECT_EQ(ParamStr(0).Str(), "C:\\DOORS\\TESTDOOR.EXE");
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(1).Str(), "-L");
  EXPECT_EQ(ParamStr(3).Str(), "x");
  EXPECT_EQ(ParamStr(4).Str(), "");
  EXPECT_EQ(EnvCount(), 2);
  EXPECT_EQ(EnvStr(2).Str(), "COMSPEC=C:\\COMMAND.COM");
  EXPECT_EQ(EnvStr(3).Str(), "");
}

// A second program run in the same process draws the numbers the first
// did, as a program started again would.
TEST(ProgramStart, EachRunStartsTheRandomNumbersAfresh) {
  std::vector<std::uint16_t> runs[2];
  for (std::vector<std::uint16_t>& drawn : runs) {
    VirtualPc pc;
    pc.Run([&] {
      for (int i = 0; i < 8; ++i) drawn.push_back(Random(1000));
    });
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
