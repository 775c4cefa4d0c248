// The real door run as a BBS runs it for a caller: a scratch copy of the
// demo board whose drop file asks for a remote call on COM1, the COMn
// bindings in its environment, the caller's line handed over as a
// descriptor (or as standard input and output), its standard output and
// error kept in files of the board.
//
//   DemoBoard board;
//   DoorProcess door(board, {"COM1=fd:7"}, {{caller.get(), 7}});
//   ... the caller's side reads the screen and sends a key ...
//   EXPECT_EQ(door.Wait(), 0);
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/line_peers.h"
#include "tests/virtual_pc.h"

struct DemoBoard {
  // Drop-file fields over demo/board.txt, as bbsfiles takes them; the
  // board is a remote call on COM1 unless a field says otherwise.
  explicit DemoBoard(const std::vector<std::string>& fields = {});

  ScratchDir dir;
  bool ok = false;  // the records were written
};

// The door's session: the test's own, or a new one, with no controlling
// terminal or with this terminal (a pty's slave) as its controlling
// terminal and standard error.
struct DoorSession {
  bool own = false;
  std::string terminal;
};

class DoorProcess {
 public:
  struct Handed {
    int fd;      // the test's descriptor
    int number;  // what the door finds it as
  };
  // `environment`: NAME=value entries added to the test's own. Standard
  // input is /dev/null and standard output and error go to the board's
  // door.out and door.err unless `handed` puts a descriptor there.
  // `program`: another door than miravelt, by its path.
  DoorProcess(const DemoBoard& board, const std::vector<std::string>& environment,
              const std::vector<Handed>& handed = {}, const DoorSession& session = {},
              const std::string& program = {});
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  bool Started() const { return m_pid > 0; }
  // The exit code, 128 + the signal for a death by one, or -1 if it has
  // not ended within the time.
  int Wait(int millis = 5000);
  bool Running();
  pid_t Pid() const { return m_pid; }
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  const DemoBoard& m_board;
  pid_t m_pid = -1;
  int m_status = -1;
};

// A door on COM1=stdio, as inetd or socat runs one: the caller's socket
// is its standard input and output, and a new 80x25 pseudo-terminal its
// controlling one, the sysop's screen and keys.
struct StdioDoor {
  explicit StdioDoor(const DemoBoard& board, const std::string& program = {});

  peers::Fd terminal, terminalSlave;  // the sysop's terminal: read and type on the first
  peers::Fd doorEnd, caller;          // the caller's socket: the test holds the second
  std::unique_ptr<DoorProcess> door;
};

// A stream from a telnet line with the commands taken out and IAC IAC
// made one 0xFF again: what a telnet client shows.
std::string TelnetData(const std::string& wire);
