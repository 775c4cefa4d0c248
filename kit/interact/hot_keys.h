// The sysop's hot keys, offered every key typed on the local keyboard while
// the door waits; chat is one of them.
#pragma once

#include <cstdint>

#include "comm/port_table.h"
#include "platform/pstring.h"

inline constexpr char kThrowOut[] = "The Sysop is throwing you out of the door!";
inline constexpr char kStandby[] = "Standby as control returns to ";
inline constexpr char kPoff[] = "Poff!";
inline constexpr char kShellLeaving[] = "SysOp has left the building...";
inline constexpr char kShellBack[] = "Thnx for waiting.";
inline constexpr char kShellPrompt[] =
    "PROMPT=Type \"EXIT\" to return to VOLSAR Version 2.67$_$p$g";
inline constexpr char kShellCommandSwitch[] = "/C ";
// More than any door has: the door is always swapped out for the shell.
inline constexpr std::uint16_t kShellMemoryWanted = 0xFFFF;
inline constexpr char kTypeFileTitle[] = "[ ^Enter path + filename to display or Esc to quit^ ]";
inline constexpr std::uint8_t kExitThrownOut = 1;
inline constexpr std::uint16_t kLevelStep = 5;
inline constexpr std::uint16_t kMaxLevel = 255;
inline constexpr std::int16_t kMaxMinutes = 999;

// True when the key was used and must not reach the door; during chat it
// may change the key.
bool HotKeyHandler(std::uint8_t& key);
void TypeFilePrompt();
void ToggleScreenLines();
// The port's state while the shell runs.
extern PortStateRecord ShellPortState;
// The command interpreter, interactive for an empty command, else running
// it with /C; gives RunProgram's result code.
std::uint16_t DoorShell(const String255& command);
void SysopClick();
