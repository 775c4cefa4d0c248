// The drop files today's BBSes write for a door (DOOR32.SYS, DOOR.SYS,
// DORINFOn.DEF), each read by a table of its lines: what the call is, which
// of the kit's record fields each line gives, and which lines take back the
// fields a door changes; and each written from the kit's records, as a BBS
// stand-in hands them to a door. Pure text work: the files themselves are read and
// written by the drop-file session (drop_session.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/records/record_layout.h"

namespace host {

enum class DropFormat { Door32, DoorSys, DorInfo };

// How the caller reaches the door.
enum class DropLine {
  Local,   // no caller on a line: the sysop at the BBS's keyboard
  Port,    // COMn, whose line --comN= or COMn names
  Socket,  // a connected telnet socket handed over by descriptor
  Serial,  // a serial device handed over by descriptor
};

// The values the door may change and the drop file takes back.
struct DropBack {
  std::int32_t securityLevel = 0;
  std::int32_t minutesLeft = 0;
};

struct DropCall {
  DropFormat format = DropFormat::Door32;
  DropLine line = DropLine::Local;
  int port = 1;     // the kit's COM port, 1 to 8
  int handle = -1;  // the descriptor of a Socket or Serial line
  int node = 0;
  DropBack back;
  // The kit's record fields the drop file gives, as `Field=value` words
  // with the records writer's value text.
  std::vector<std::string> fields;
};

// The largest drop file read: the largest of them is a few hundred bytes.
inline constexpr std::size_t kMostDropFileBytes = 64 * 1024;

// Reads a drop file's bytes; `name` is the file's path, for the format
// (told by its name in any case, else by its content) and for the one line
// of `error` naming the line and what was expected there.
bool ParseDropFile(std::string_view name, std::string_view bytes, DropCall& call,
                   std::string& error);

// A drop file of `call.format` as a BBS writes one for this caller and
// board (the longer DOOR.SYS form), its call from `call` (line, port,
// handle, node): what the BBS stand-in hands a door.
std::string DropFileText(const DropCall& call, const CallerRecordBlock& caller,
                         const BbsConfigBlock& config, std::string_view lineEnd = "\r\n");

// The drop file's bytes with the changed values of `now` written into their
// lines in the file's own format; every other byte, line ends included, as
// it was.
std::string DropFileWrittenBack(std::string_view bytes, const DropCall& call, const DropBack& now);

}  // namespace host
