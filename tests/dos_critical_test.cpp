// The critical-error interrupt (24h): DOS raises it for a drive with no
// disk in it (its directory is not there), the call then fails with
// "drive not ready"; SplitPath's handler notes it and gives −6, and puts
// the vector back.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "platform/pc/machine.h"
#include "platform/ports.h"
#include "shell/program_search.h"
#include "tests/virtual_pc.h"

namespace {

int g_raised = 0;
void Count() { ++g_raised; }

class CriticalError : public ::testing::Test {
 protected:
  void SetUp() override {
    VirtualPcOptions o;
    o.drives.roots['A' - 'A'] = m_dir.path() + "/no-disk-here";
    o.drives.roots['C' - 'A'] = m_dir.path();
    m_pc = std::make_unique<VirtualPc>(std::move(o));
    m_dir.Write("THERE.TXT", "x");
    g_raised = 0;
  }
  ScratchDir m_dir;
  std::unique_ptr<VirtualPc> m_pc;
};

TEST_F(CriticalError, RaisedForADriveWithoutItsDiskOnly) {
  SetIntVec(0x24, HandlerAddress(Count));
  const struct {
    const char* name;
    std::uint16_t error;
    int raised;
  } kCases[] = {
      {"A:\\FOO.TXT", dos::kDriveNotReady, 1},
      {"C:\\THERE.TXT", 0, 0},
      {"Q:\\FOO.TXT", dos::kInvalidDrive, 0},  // no such drive at all
  };
  for (const auto& c : kCases) {
    g_raised = 0;
    std::uint16_t handle = 0;
    const std::uint16_t err = DosOpen(c.name, dos::kAccessRead, handle);
    EXPECT_EQ(err, c.error) << c.name;
    EXPECT_EQ(g_raised, c.raised) << c.name;
    if (!err) DosClose(handle);
    std::uint8_t attr = 0;
    g_raised = 0;
    EXPECT_EQ(DosGetAttr(c.name, attr), c.error) << c.name;
    EXPECT_EQ(g_raised, c.raised) << c.name;
  }
}

TEST_F(CriticalError, SplitPathGivesMinusSixAndPutsTheVectorBack) {
  const std::uint32_t before = GetIntVec(0x24);
  SplitName parts;
  EXPECT_EQ(SplitPath(String255("A:\\FOO.TXT"), split::kFileMode, parts), split::kCriticalError);
  EXPECT_EQ(GetIntVec(0x24), before);
  EXPECT_GE(SplitPath(String255("C:\\THERE.TXT"), split::kFileMode, parts), 0);
  EXPECT_EQ(g_raised, 0);
}

}  // namespace
