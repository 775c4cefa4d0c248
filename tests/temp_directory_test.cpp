// TEMP offered to DOS programs where the host's environment sets neither
// TMP nor TEMP: the host's temporary directory under a DOS name that
// reaches it, and nothing where the sysop set one of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/temp_directory.h"
#include "tests/virtual_pc.h"

namespace {

struct TempCase {
  const char* name;
  std::vector<std::string> environment;
  std::vector<std::pair<char, std::string>> drives;  // letter, root; "@" the scratch directory
  std::string offered;  // TEMP's value, "@" the scratch directory; empty: none offered
};
void PrintTo(const TempCase& c, std::ostream* os) { *os << c.name; }

class HostTemp : public ::testing::TestWithParam<TempCase> {};

TEST_P(HostTemp, OfferedWhereNeitherTmpNorTempIsSet) {
  const TempCase& c = GetParam();
  ScratchDir dir;
  mkdir((dir.path() + "/tmp").c_str(), 0700);
  const auto place = [&](const std::string& s) {
    std::string out;
    for (char ch : s) out += ch == '@' ? dir.path() : std::string(1, ch);
    return out;
  };
  host::DriveMap drives;
  for (const auto& [letter, root] : c.drives) drives.roots[letter - 'A'] = place(root);
  std::vector<std::string> env = c.environment;
  OfferHostTempDirectory(env, drives, dir.path() + "/tmp");
  std::vector<std::string> expected = c.environment;
  if (!c.offered.empty()) expected.push_back("TEMP=" + place(c.offered));
  EXPECT_EQ(env, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, HostTemp,
    ::testing::Values(
        // C: is the host's root: the host's own spelling is the DOS name.
        TempCase{"neither", {"PATH=/bin"}, {}, "@/tmp"},
        TempCase{"tmpSet", {"TMP=D:\\SWAP"}, {}, ""},
        TempCase{"tempSet", {"TEMP=/var/tmp"}, {}, ""},
        // An empty value is no value, to a DOS program as to the kit.
        TempCase{"emptyTmp", {"TMP="}, {}, "@/tmp"},
        // Another C: root: through the drive whose root is the longest.
        TempCase{"throughADrive", {}, {{'C', "@/board"}, {'D', "/"}, {'T', "@"}}, "T:\\tmp"},
        TempCase{"driveIsTheDirectory", {}, {{'C', "@/board"}, {'T', "@/tmp"}}, "T:\\"},
        TempCase{"noDriveReachesIt", {}, {{'C', "@/board"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostTemp, TmpdirElseSlashTmp) {
  EXPECT_EQ(HostTempDirectory({"TMPDIR=/srv/tmp"}), "/srv/tmp");
  EXPECT_EQ(HostTempDirectory({"TMPDIR="}), "/tmp");
  EXPECT_EQ(HostTempDirectory({}), "/tmp");
}

}  // namespace
