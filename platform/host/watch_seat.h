// The sysop's seat at a door from elsewhere: a Unix socket of the door's
// own on which watchers (tools/nodewatch) attach, are sent the local
// screen and bell, and type on the local keyboard. Only the door's own
// user or root may attach; anyone else is told so in one line and let go.
// A watcher that stops reading is cut once kWatcherBufferBytes wait for
// it, so none can hold the door. Names no host header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/bridges.h"
#include "platform/host/lines.h"

namespace host {

// What may wait in the door for one watcher, beyond what its socket holds:
// about sixty whole screens of 80x25.
inline constexpr std::size_t kWatcherBufferBytes = 256 * 1024;
// Watchers at once; one more is told so and let go.
inline constexpr std::size_t kMostWatchers = 4;

// The directory of the watch sockets: $XDG_RUNTIME_DIR/miravelt, or
// $TMPDIR/miravelt-UID (/tmp when TMPDIR is unset).
std::string WatchDirectory();
std::string WatchSocketPath(const std::string& directory, int node);

class WatchSeat {
 public:
  virtual ~WatchSeat() = default;
  // Where it listens, and the line that says so.
  virtual const std::string& Path() const = 0;
  virtual bool Watched() const = 0;
  // The screen and the bell, to every watcher.
  virtual void Draw(const VideoFrame& frame) = 0;
  virtual void Bell() = 0;
  // Takes new watchers and requests, and what the watchers typed, decoded
  // as the terminal's keys are; with takeKeys false their keys are left
  // waiting. Without mayRead only a held-back ESC can come out.
  virtual void TakeKeys(std::vector<Keystroke>& out, std::uint64_t nowMicros, bool mayRead,
                        bool takeKeys) = 0;
  // Forgets what the watchers typed and was not yet taken.
  virtual void DropUnreadKeys() = 0;
  // Requests waiting for the call's summary (a list, a new watcher).
  virtual bool SummaryWanted() const = 0;
  // caller in CP437, minutesLeft < 0 when not known.
  virtual void AnswerSummary(std::string_view caller, int minutesLeft) = 0;
  // What the idle wait watches: the socket, and each watcher (writable too
  // while output waits for it, readable unless its keys are left waiting).
  virtual std::size_t WaitDescriptors(LineWaitFd* out, std::size_t room, bool takeKeys) const = 0;
  // The watchers are told the node ended, the socket is closed and
  // removed. Safe to call more than once.
  virtual void Close(int exitCode) = 0;
};

// Listens on the socket of the node; none when it cannot (why in `notice`,
// as where it listens otherwise). A stale socket of a door that is gone is
// replaced; one a running door listens on is left alone.
std::unique_ptr<WatchSeat> OpenWatchSeat(int node, std::string& notice);

}  // namespace host
