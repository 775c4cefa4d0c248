// What the sysop's screen needs to know of the terminal, read from its
// compiled terminfo entry (the format of term(5)). The screen itself is
// drawn with the ECMA-48 sequences every terminal a sysop runs today speaks
// (xterm and its kin, tmux, screen, the Linux console, rxvt); the entry
// says only what differs between them: whether the cursor can be placed at
// all, how many colours there are, and the few fixed strings for the
// alternate screen, the cursor's visibility and the bell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct TermCaps {
  bool canPlaceCursor = false;   // cup
  bool backColourErase = false;  // bce: a clear takes the current background
  int colours = 0;               // 0 when the terminal shows none
  int lines = 0;                 // the entry's own size, 0 when it gives none
  int columns = 0;
  std::string enterScreen;  // smcup, empty when there is none
  std::string leaveScreen;  // rmcup
  std::string hideCursor;   // civis
  std::string showCursor;   // cnorm
  std::string bell;         // bel
};

// Reads a compiled entry; nothing when the bytes are no entry.
std::optional<TermCaps> ParseTermInfo(std::string_view entry);

// Finds and reads the entry of a terminal name where ncurses would look:
// $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an empty part standing for the
// system's places), then /etc/terminfo, /lib/terminfo, /usr/share/terminfo;
// each by first letter or its hexadecimal code. Nothing for an unknown name.
std::optional<TermCaps> LoadTermInfo(std::string_view name);

}  // namespace host
