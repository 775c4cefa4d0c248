// The smallest door: greets the caller by name, waits for a key, ends.
#include <volsar/volsar.h>

namespace {

constexpr char kGreeting[] = "|11Hello, |15@USERNAME@|11! Welcome to |14@BOARDNAME@|11.";
constexpr char kPrompt[] = "|07Press any key to go back to the board. ";

void HelloMain() {
  DoorInit();
  DoorSettings.StatusTitle = " Hello door";
  DoorClearScreen();
  DoorWriteLn(kGreeting);
  DoorNewLine();
  DoorWrite(kPrompt);
  DoorGetKey();
  DoorNewLine();
}

}  // namespace

int main(int argc, char** argv) { return RunDoor(argc, argv, HelloMain, "Hello 1.0"); }
