// A door's start as RunDoor makes it, and the sharp edges a door author
// meets around it: DoorInit with the kit not started, DoorSendChar in a
// local call.
#include <gtest/gtest.h>

#include "kit/interact/door_input.h"
#include "kit/output/door_output.h"
#include "kit/startup/door_settings.h"
#include "platform/runtime.h"
#include "tests/virtual_pc.h"
#include "volsar/run_door.h"

namespace {

TEST(RunDoor, DoorInitBeforeTheKitsStartUpSaysSoAndEnds) {
  ScratchDir dir;
  VirtualPc pc;
  KitStarted = false;
  bool went_on = false;
  const int status = RunProgram([&] {
    DoorInit();
    went_on = true;
  });
  EXPECT_EQ(status, kErrorNotStarted);
  EXPECT_FALSE(went_on);
  EXPECT_NE(pc.out().find(kNotStartedMessage), std::string::npos) << pc.out();
}

TEST(RunDoor, AfterTheStartUpDoorInitGoesOn) {
  ScratchDir dir;
  VirtualPc pc;
  bool went_on = false;
  EXPECT_EQ(pc.Run([&] {
    DoorInit();
    went_on = true;
  }),
            0);
  EXPECT_TRUE(went_on);
  EXPECT_EQ(pc.out().find(kNotStartedMessage), std::string::npos) << pc.out();
}

// A local call has no port: a character meant for the caller alone goes
// nowhere, nothing is waited for, and the door carries on.
TEST(RunDoor, CallerOnlyRoutinesInALocalCallDoNothingAndTheDoorGoesOn) {
  ScratchDir dir;
  VirtualPc pc;
  EXPECT_EQ(pc.Run([] {
    DoorInit();
    ASSERT_TRUE(DoorSettings.LocalMode);
    DoorSendChar('x');
    EXPECT_FALSE(DoorOutputPending());
    LetOutputLeave();
    DoorWrite("after");
  }),
            0);
  EXPECT_EQ(pc.RowTrimmed(1), "after");
  EXPECT_FALSE(ErrorAddrSet());
}

TEST(RunDoor, VersionLineNamesTheDoorAndTheKit) {
  EXPECT_EQ(DoorVersionLine("Colours 1.0"), "Colours 1.0 on VOLSAR 2.67");
  EXPECT_EQ(DoorVersionLine(""), "VOLSAR 2.67");
}

}  // namespace
