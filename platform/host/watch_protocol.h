// What a door and a watcher of its local screen say to each other on the
// door's watch socket. Pure byte work, no host calls, shared by both ends
// and tested on its own.
//
// The watcher opens with one request line, "watch" or "list". The door
// answers a watcher it refuses with one line of text and hangs up;
// otherwise with one summary line (kSummaryTag, node, caller, minutes
// left, started, tab-separated). After a "list" it hangs up; after a
// "watch" messages follow, each a type byte, a 32-bit little-endian length
// and that many bytes: the screen (whole, then the rows that changed), the
// bell, and the node's end with its exit code. What the watcher sends from
// then on is what its terminal's keys sent, taken as the door's keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/bridges.h"

namespace host::watch {

inline constexpr char kWatchRequest[] = "watch";
inline constexpr char kListRequest[] = "list";
// A request line longer than this is no request.
inline constexpr std::size_t kMaxRequestLine = 32;
inline constexpr char kSummaryTag[] = "miravelt-node";

enum class Message : std::uint8_t { kScreen = 'S', kBell = 'B', kEnded = 'E' };
inline constexpr std::size_t kHeaderBytes = 5;
// Larger than any screen (50 rows of 80 cells): a length past it is no
// message of ours, and ends the session.
inline constexpr std::uint32_t kMaxMessageBytes = 1 << 16;

// The screen's flags byte.
inline constexpr std::uint8_t kCursorVisible = 1, kMono = 2, kWhole = 4;

// What a summary line carries; minutesLeft < 0 is not known.
struct Summary {
  int node = 0;
  std::string caller;  // UTF-8
  int minutesLeft = -1;
  std::string started;  // "YYYY-MM-DD HH:MM"
};
std::string SummaryLine(const Summary& s);
std::optional<Summary> ParseSummaryLine(std::string_view line);

// The door's side: the screen sent as messages. The first frame goes whole,
// later ones as the rows that changed since the last; a new watcher calls
// Restart to be sent the whole screen.
class ScreenEncoder {
 public:
  // Appends the message that brings a watcher from the last frame to this
  // one; nothing when nothing changed.
  void Encode(const VideoFrame& frame, std::string& out);
  void Restart() { m_rows = -1; }

 private:
  std::vector<std::uint8_t> m_cells;
  int m_rows = -1, m_cols = 0, m_cursorCol = -1, m_cursorRow = -1;
  std::uint8_t m_flags = 0;
};

void AppendMessage(Message type, std::string_view payload, std::string& out);
void AppendEnded(int exitCode, std::string& out);

// The watcher's side: messages taken from the byte stream as they come,
// the screen kept to be drawn.
class MessageReader {
 public:
  void Feed(std::string_view bytes) { m_buffer.append(bytes); }
  // The next whole message; false when none is whole yet. A length past
  // kMaxMessageBytes makes the stream broken().
  bool Next(Message& type, std::string& payload);
  bool Broken() const { return m_broken; }

 private:
  std::string m_buffer;
  bool m_broken = false;
};

class WatchedScreen {
 public:
  // Applies a screen message; false when it is malformed (then nothing
  // changed) or names rows before any whole screen came.
  bool Apply(std::string_view payload);
  bool Known() const { return m_rows > 0; }
  // Valid while the screen is not changed again.
  VideoFrame Frame() const;

 private:
  std::vector<std::uint8_t> m_cells;
  int m_rows = 0, m_cols = 0, m_cursorCol = 0, m_cursorRow = 0;
  std::uint8_t m_flags = 0;
};

}  // namespace host::watch
