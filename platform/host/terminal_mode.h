// The terminal mode a door gives back: only what it changed itself. The
// terminal may be shared (several doors of one BBS node manager on one
// terminal, each finding the mode the other left): a door that puts back
// the whole mode it found would put back another door's raw mode, and a
// terminal would be left raw by whichever ends last. Pure, no host call.
#pragma once

#include <termios.h>

#include <cstddef>

namespace host {

// From the mode as it is now: each flag bit and control character the door
// changed (found differs from set) as it was found, the rest as it is.
inline termios ModeGivenBack(const termios& found, const termios& set, const termios& now) {
  termios back = now;
  const auto flags = [](tcflag_t was, tcflag_t ours, tcflag_t is) {
    const tcflag_t changed = was ^ ours;
    return static_cast<tcflag_t>((is & ~changed) | (was & changed));
  };
  back.c_iflag = flags(found.c_iflag, set.c_iflag, now.c_iflag);
  back.c_oflag = flags(found.c_oflag, set.c_oflag, now.c_oflag);
  back.c_cflag = flags(found.c_cflag, set.c_cflag, now.c_cflag);
  back.c_lflag = flags(found.c_lflag, set.c_lflag, now.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i)
    if (found.c_cc[i] != set.c_cc[i]) back.c_cc[i] = found.c_cc[i];
  return back;
}

}  // namespace host
