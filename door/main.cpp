// The door's executable: the info door, started as every door of the kit
// is.
#include <volsar/volsar.h>

#include "door/miravelt.h"

int main(int argc, char** argv) { return RunDoor(argc, argv, MiraveltMain, "Miravelt 1.00"); }
