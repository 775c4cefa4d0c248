// The platform's options at the front of the command line: what each
// sets, what is left for the program, the one-line refusals; and the real
// door's --version, --help, a wrong option and --comN= over COMn.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/options.h"
#include "tests/program_run.h"
#include "tests/virtual_pc.h"

namespace {

struct OptionCase {
  const char* name = "";
  std::vector<std::string> words = {};
  std::vector<std::string> left = {};  // what the program sees
  std::string error = {};              // empty when the words are taken
  std::string dropFile = {};
  std::vector<std::pair<std::size_t, std::string>> comLines = {};
  DriverChoice driver = DriverChoice::FromDropFile;
  bool version = false;
  bool help = false;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreTakenFromTheFrontOrRefusedInOneLine) {
  const OptionCase& c = GetParam();
  std::vector<std::string> params = c.words;
  PlatformOptions options;
  std::string error;
  const bool taken = TakePlatformOptions(params, options, error);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(taken, c.error.empty());
  EXPECT_EQ(params, c.error.empty() ? c.left : c.words);
  if (!taken) return;
  EXPECT_EQ(options.dropFile, c.dropFile);
  for (std::size_t port = 0; port < kComOptionPorts; ++port) {
    std::string expected;
    for (const auto& [p, line] : c.comLines)
      if (p == port) expected = line;
    EXPECT_EQ(options.comLines[port], expected) << "COM" << port + 1;
  }
  EXPECT_EQ(options.driver, c.driver);
  EXPECT_EQ(options.version, c.version);
  EXPECT_EQ(options.help, c.help);
}

INSTANTIATE_TEST_SUITE_P(
    Words, Options,
    ::testing::Values(
        OptionCase{.name = "none"},
        OptionCase{.name = "kitSwitchesOnly", .words = {"-N1", "/L"}, .left = {"-N1", "/L"}},
        OptionCase{.name = "dropFileBeforeSwitches",
                   .words = {"--dropfile=/sbbs/node1/door32.sys", "-N1", "-T"},
                   .left = {"-N1", "-T"},
                   .dropFile = "/sbbs/node1/door32.sys"},
        OptionCase{.name = "valueHoldsEquals", .words = {"--dropfile=a=b"}, .dropFile = "a=b"},
        OptionCase{
            .name = "everyComPort",
            .words = {"--com1=fd:5", "--com2=tcp:127.0.0.1:2323", "--com3=/dev/ttyS2", "--com4=pty",
                      "--com5=stdio", "--com6=fd:6,raw", "--com7=listen::23", "--com8=fd:9"},
            .comLines = {{0, "fd:5"},
                         {1, "tcp:127.0.0.1:2323"},
                         {2, "/dev/ttyS2"},
                         {3, "pty"},
                         {4, "stdio"},
                         {5, "fd:6,raw"},
                         {6, "listen::23"},
                         {7, "fd:9"}}},
        OptionCase{.name = "laterWins",
                   .words = {"--com1=fd:3", "--com1=fd:4"},
                   .comLines = {{0, "fd:4"}}},
        OptionCase{.name = "driverUart", .words = {"--driver=uart"}, .driver = DriverChoice::Uart},
        OptionCase{.name = "driverFossil",
                   .words = {"--driver=fossil", "-N2"},
                   .left = {"-N2"},
                   .driver = DriverChoice::Fossil},
        OptionCase{.name = "version", .words = {"--version"}, .version = true},
        OptionCase{.name = "help", .words = {"--help", "-?"}, .left = {"-?"}, .help = true},
        OptionCase{.name = "afterASwitchIsTheProgramsOwn",
                   .words = {"-N1", "--version"},
                   .left = {"-N1", "--version"}},
        OptionCase{.name = "doubleDashEndsThem",
                   .words = {"--com1=fd:3", "--", "--x", "-L"},
                   .left = {"--x", "-L"},
                   .comLines = {{0, "fd:3"}}},
        OptionCase{.name = "unknown",
                   .words = {"--frob=1", "-N1"},
                   .error = "--frob=1: not a platform option (--help lists them)"},
        OptionCase{.name = "unknownAfterGoodOnes",
                   .words = {"--com1=fd:3", "--com9=fd:4"},
                   .error = "--com9=fd:4: not a platform option (--help lists them)"},
        OptionCase{.name = "namesAreLowerCase",
                   .words = {"--COM1=fd:3"},
                   .error = "--COM1=fd:3: not a platform option (--help lists them)"},
        OptionCase{.name = "valueMissing",
                   .words = {"--dropfile"},
                   .error = "--dropfile: needs a value (--NAME=VALUE)"},
        OptionCase{.name = "valueEmpty",
                   .words = {"--com2="},
                   .error = "--com2: needs a value (--NAME=VALUE)"},
        OptionCase{.name = "valueNotTaken",
                   .words = {"--version=2"},
                   .error = "--version=2: takes no value"},
        OptionCase{.name = "badDriver",
                   .words = {"--driver=modem"},
                   .error = "--driver=modem: not a driver (uart or fossil)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(OptionTable, EveryRowIsFoundByItsNameAndHelpNamesTheKitsSwitches) {
  const std::string help = PlatformOptionsHelp();
  for (const PlatformOption& row : PlatformOptionTable()) {
    std::vector<std::string> params{"--" + std::string(row.name) +
                                    (row.value == OptionValue::kRequired ? "=x" : "")};
    PlatformOptions options;
    std::string error;
    // --driver=x is refused by its row, not as an unknown option.
    TakePlatformOptions(params, options, error);
    EXPECT_EQ(error.find("not a platform option"), std::string::npos) << row.name;
    if (!row.help.empty()) {
      EXPECT_NE(help.find("--" + std::string(row.name)), std::string::npos) << row.name;
    }
  }
  EXPECT_NE(help.find("-?"), std::string::npos);
}

// The real door, in a directory with no configuration at all.
TEST(DoorOptions, VersionAndHelpNeedNoBoardAndAWrongOptionIsOneLineAndExitOne) {
  ScratchDir dir;
  const ProgramResult version = RunProgramToEnd(MIRAVELT_PROGRAM, {"--version", "-N1"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, "Miravelt 1.00 on VOLSAR 2.67\n");
  EXPECT_EQ(version.err, "");

  const ProgramResult help = RunProgramToEnd(MIRAVELT_PROGRAM, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--dropfile="), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-?"), std::string::npos) << help.out;

  const ProgramResult wrong = RunProgramToEnd(MIRAVELT_PROGRAM, {"--dropfle=x", "-N1"});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, "--dropfle=x: not a platform option (--help lists them)\n");
}

TEST(DoorOptions, AComOptionBindsItsPortInsteadOfTheVariable) {
  ScratchDir dir;
  // No MIRAVELT.CFG here: the door ends with 2 once its ports are bound.
  const ProgramResult r =
      RunProgramToEnd(MIRAVELT_PROGRAM, {"--com1=bogus"}, {"COM1=fd:99", "COM2=fd:98"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--com1=bogus: not a line"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("COM1=fd:99"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("COM2=fd:98: descriptor 98 is not open"), std::string::npos) << r.err;
}

TEST(DoorOptions, ABadDropFileIsOneLineExitOneAndNothingWritten) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() + "/tmp");
  const std::string bytes = "2\r\n5\r\n38400\r\nSynchronet\r\n1\r\nJane\r\nJ\r\nlots\r\n";
  dir.Write("door32.sys", bytes);
  const std::string path = dir.path() + "/door32.sys";
  const ProgramResult r = RunProgramToEnd(MIRAVELT_PROGRAM, {"--dropfile=" + path, "-N1"},
                                          {"TMPDIR=" + dir.path() + "/tmp"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, path + ": 8 lines, where a DOOR32.SYS has at least 11\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/tmp"));
  EXPECT_EQ(dir.Read("door32.sys"), bytes);
}

}  // namespace
