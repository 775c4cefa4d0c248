// Inside the host folder only: the one line over host descriptors that
// every binding opens, and what a binding tells it about them.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "platform/host/lines.h"

namespace host {

enum class EndpointKind : std::uint8_t {
  Socket,     // shut down to hang up
  Terminal,   // a tty: DTR low to hang up, termios, maybe modem lines
  PtyMaster,  // our own pseudo-terminal: closed to hang up
  Pipe,       // stdio on pipes: replaced by /dev/null to hang up
};

// A descriptor as the line found it, to be put back at the end.
struct SavedDescriptor {
  int fd = -1;
  int flags = 0;
  bool haveTermios = false;
  termios settings{};
};

struct Endpoint {
  EndpointKind kind = EndpointKind::Socket;
  int readFd = -1;
  int writeFd = -1;   // the same as readFd but on stdio
  int listenFd = -1;  // listen: no caller accepted yet
  // Opened by the door: closed at the end. Otherwise the BBS's: only its
  // flags and terminal settings change, and they are put back.
  bool owned = false;
  bool telnet = false;
  bool offerTelnet = false;  // the door opened the connection itself
  bool modemLines = false;   // TIOCMGET answers: real DCD, CTS, DSR, RI
  bool takesSpeed = false;   // a tty whose speed and format the chip sets
  LineCharset charset = LineCharset::Cp437;
  SavedDescriptor saved[2];  // inherited descriptors (read, write)
  // stdio: the saved descriptors are the line's own copies of standard
  // input and output, closed once they are put back.
  bool closeSaved = false;
  std::string link;       // pty:LINK, removed at the end
  std::string slavePath;  // pty: the caller's side
};

std::unique_ptr<Line> MakeFdLine(Endpoint endpoint);

// CLOCK_MONOTONIC in microseconds: the scale lines' times are on.
std::uint64_t MonotonicMicros();

// Raw mode for a terminal: bytes through untouched both ways, no signals,
// no echo. `full` also sets the format a door's own device starts with
// (8 bits, no parity, receiver on, modem control off for open).
void MakeRaw(termios& t, bool full);

}  // namespace host
