// The door's configuration file: how its bytes become the 40 info lines,
// and how the door ends when the file cannot be opened or read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/miravelt.h"
#include "tests/virtual_pc.h"

namespace {

namespace fs = std::filesystem;

const std::string kNotFound = "\\MIRAVELT.CFG not found";

// clang-format off
enum class Setup {
  Bytes, LowerCaseName, Missing, Directory, Unreadable, ReadError,
  Fifo, DevZero, EndlessLine,
};
// clang-format on

struct ConfigCase {
  const char* name;
  Setup setup;
  std::string bytes;
  int exitCode;
  std::string out;
  std::vector<std::string> lines;  // entries from the first; the rest must be empty
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> v;
  for (int i = 1; i <= count; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

std::string Digits(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// Bytes no text file of the door would hold, but none of them ends a line
// or the file.
std::string Binary() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    if (b != 13 && b != 26) s += static_cast<char>(b);
  return s;
}

// Lines of 300 characters, and what is kept of them.
std::vector<std::string> Long(int count) {
  std::vector<std::string> v;
  for (int i = 1; i <= count; ++i) v.push_back(std::to_string(i) + Digits(300));
  return v;
}
std::vector<std::string> Cut(std::vector<std::string> lines) {
  for (std::string& l : lines) l.resize(255);
  return lines;
}

// LF-ended lines: all of them are one line up to the first CR.
const std::string kLfRun = Joined(Numbered(40), "\n");

class InfoConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(InfoConfig, LinesOrFailure) {
  const ConfigCase& c = GetParam();
  if (c.setup == Setup::Unreadable && geteuid() == 0)
    GTEST_SKIP() << "root reads a file whatever its permissions";
  // A read or an open that never ends fails the test instead of hanging it.
  alarm(20);
  ScratchDir dir;
  switch (c.setup) {
    case Setup::Bytes: dir.Write("MIRAVELT.CFG", c.bytes); break;
    case Setup::LowerCaseName: dir.Write("miravelt.cfg", c.bytes); break;
    case Setup::Missing: dir.Write("OTHER.CFG", c.bytes); break;
    case Setup::Directory: fs::create_directory(fs::path(dir.path()) / "MIRAVELT.CFG"); break;
    case Setup::Unreadable:
      dir.Write("MIRAVELT.CFG", c.bytes);
      fs::permissions(fs::path(dir.path()) / "MIRAVELT.CFG", fs::perms::none);
      break;
    case Setup::ReadError:
      // Opens like any file; a read at offset 0 fails with EIO.
      fs::create_symlink("/proc/self/mem", fs::path(dir.path()) / "MIRAVELT.CFG");
      break;
    case Setup::Fifo: ASSERT_EQ(mkfifo((dir.path() + "/MIRAVELT.CFG").c_str(), 0666), 0); break;
    case Setup::DevZero:
      fs::create_symlink("/dev/zero", fs::path(dir.path()) / "MIRAVELT.CFG");
      break;
    case Setup::EndlessLine:
      // 64 GiB of zero bytes without a line end, taking no room on disk.
      dir.Write("MIRAVELT.CFG", c.bytes);
      fs::resize_file(fs::path(dir.path()) / "MIRAVELT.CFG", 1ull << 36);
      break;
  }
  VirtualPc pc;
  EXPECT_EQ(pc.Run([] { ReadInfoConfig(); }), c.exitCode);
  alarm(0);
  EXPECT_EQ(pc.out(), c.out);
  if (c.exitCode != 0) return;
  ASSERT_LE(c.lines.size(), static_cast<std::size_t>(kInfoLineCount));
  for (int n = 0; n < kInfoLineCount; ++n) {
    const std::string want = n < static_cast<int>(c.lines.size()) ? c.lines[n] : "";
    EXPECT_EQ(InfoLines[n].Str(), want) << "line " << n + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, InfoConfig,
    // clang-format off
    ::testing::Values(
        ConfigCase{"crEnds", Setup::Bytes, "one\rtwo\rthree\r", 0, "", {"one", "two", "three"}},
        ConfigCase{"crLfEnds", Setup::Bytes, "one\r\ntwo\r\nthree\r\n", 0, "",
                   {"one", "two", "three"}},
        ConfigCase{"lastLineWithoutEnd", Setup::Bytes, "one\r\ntwo", 0, "", {"one", "two"}},
        ConfigCase{"emptyLinesKeepTheirPlace", Setup::Bytes, "one\r\n\r\n\rfour\r\n", 0, "",
                   {"one", "", "", "four"}},
        ConfigCase{"onlyOneLfBelongsToTheEnd", Setup::Bytes, "one\r\n\ntwo\r\n", 0, "",
                   {"one", "\ntwo"}},
        ConfigCase{"lfOnlyIsOneLine", Setup::Bytes, "one\ntwo\nthree\n", 0, "",
                   {"one\ntwo\nthree\n"}},
        ConfigCase{"lfOnlyUpToFirstCrCut", Setup::Bytes, kLfRun + "\r\nnext\r\n", 0, "",
                   {kLfRun.substr(0, 255), "next"}},
        ConfigCase{"crLfAcrossBufferEdge", Setup::Bytes,
                   std::string(127, 'x') + "\r\nsecond\r\n", 0, "",
                   {std::string(127, 'x'), "second"}},
        ConfigCase{"ctrlZBetweenLines", Setup::Bytes, "one\r\ntwo\r\n\x1Athree\r\nfour\r\n", 0,
                   "", {"one", "two"}},
        ConfigCase{"ctrlZInsideALine", Setup::Bytes, "one\r\ntw\x1Ao\r\nthree\r\n", 0, "",
                   {"one", "tw"}},
        ConfigCase{"longLineCut", Setup::Bytes, Digits(300) + "\r\nnext\r\n", 0, "",
                   {Digits(255), "next"}},
        ConfigCase{"lineOf255Whole", Setup::Bytes, Digits(255) + "\r\nnext\r\n", 0, "",
                   {Digits(255), "next"}},
        ConfigCase{"fourLines", Setup::Bytes, Joined(Numbered(4), "\r\n"), 0, "", Numbered(4)},
        ConfigCase{"sixLines", Setup::Bytes, Joined(Numbered(6), "\r\n"), 0, "", Numbered(6)},
        ConfigCase{"fortyLines", Setup::Bytes, Joined(Numbered(40), "\r\n"), 0, "",
                   Numbered(40)},
        ConfigCase{"fortyFiveLinesKeepForty", Setup::Bytes, Joined(Numbered(45), "\r\n"), 0, "",
                   Numbered(40)},
        ConfigCase{"empty", Setup::Bytes, "", 0, "", {}},
        ConfigCase{"binaryKeptAsText", Setup::Bytes, Binary() + "\r\nafter\r\n", 0, "",
                   {Binary(), "after"}},
        ConfigCase{"nameAnyCase", Setup::LowerCaseName, "one\r\n", 0, "", {"one"}},
        ConfigCase{"missing", Setup::Missing, "one\r\n", 2, kNotFound, {}},
        ConfigCase{"directory", Setup::Directory, "", 5, kNotFound, {}},
        ConfigCase{"unreadable", Setup::Unreadable, "one\r\n", 5, kNotFound, {}},
        ConfigCase{"readError", Setup::ReadError, "", 100, "", {}},
        // What is not a file does not open; what never ends is read only
        // as far as forty lines can reach, as if it ended there.
        ConfigCase{"fifo", Setup::Fifo, "", 5, kNotFound, {}},
        ConfigCase{"devZero", Setup::DevZero, "", 5, kNotFound, {}},
        ConfigCase{"endlessLine", Setup::EndlessLine, "one\r\n", 0, "",
                   {"one", std::string(255, '\0')}},
        ConfigCase{"pastTheLimitIsNotRead", Setup::Bytes,
                   std::string(kInfoConfigReadLimit, 'x') + "\r\nnext\r\n", 0, "",
                   {std::string(255, 'x')}},
        ConfigCase{"fortyLongLinesFit", Setup::Bytes, Joined(Long(40), "\r\n"), 0, "", Cut(Long(40))}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
