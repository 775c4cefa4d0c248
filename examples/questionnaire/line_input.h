// A line typed by the caller or the sysop, with the editing keys callers
// know, read on DoorGetKey: the watchdog and the sysop's keys go on while
// it waits. Copy it into a door of your own.
//
//   Left, Right, Ctrl-S, Ctrl-D   one character left or right
//   Home, End                     the start or the end of the line
//   Backspace (BS or DEL)         deletes left of the cursor
//   Delete, Ctrl-G                deletes at the cursor
//   Insert, Ctrl-V                inserting or typing over
//   Ctrl-Y                        clears the line
//   Enter                         ends it
//
// Only printable ASCII is taken, so the text holds no escape sequence for
// another caller's screen. It is echoed with the kit's codes off: what the
// caller types is what shows. The cursor moves back by BS, which every
// terminal takes, ANSI or not.
#pragma once

#include <cstddef>

#include <volsar/volsar.h>

// Room for the line, at most 120 characters (each redraw is one write of
// the kit's 255).
inline constexpr std::size_t kLineInputMaxRoom = 120;

// Reads a line of at most `room` characters, starting from `start` with
// the cursor at its end.
String255 DoorInputLine(std::size_t room, const String255& start = {});

// A caller's own text as typed: pipe, @X and macro codes in it are left
// alone.
void DoorWritePlain(const String255& text);
