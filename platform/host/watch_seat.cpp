// The watch socket of a door: its directory and path, the stale socket of
// a door that is gone replaced, the peers' credentials checked, and each
// watcher's requests, keys and output, never waited on.
#include "platform/host/watch_seat.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host/key_decoder.h"
#include "platform/host/watch_protocol.h"

namespace host {
namespace {

constexpr char kRefusedOtherUser[] = "refused: only the door's own user or root may watch node ";
constexpr char kRefusedTooMany[] = "refused: too many watchers on node ";
constexpr std::size_t kReadChunk = 4096;
constexpr int kBacklog = 8;

// ---- the socket removed when a signal ends the door ------------------------
//
// SIGHUP and SIGTERM end the door through its own exit path; these would
// end it where it stands. The handler removes the socket, then lets the
// signal do what it did before.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGABRT};
constexpr int kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
char gPath[sizeof(sockaddr_un::sun_path)] = {};
pid_t gOwner = 0;  // a forked child inherits the handler, not the socket
struct sigaction gPrevious[kEndingCount];
bool gInstalled[kEndingCount] = {};

void OnEndingSignal(int sig) {
  const int savedErrno = errno;
  if (gOwner != 0 && ::getpid() == gOwner) ::unlink(gPath);
  gOwner = 0;
  for (int i = 0; i < kEndingCount; ++i) {
    if (kEndingSignals[i] != sig) continue;
    const struct sigaction& prev = gPrevious[i];
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && !(prev.sa_flags & SA_SIGINFO)) {
      prev.sa_handler(sig);
    } else {
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(sig, &dfl, nullptr);
      ::raise(sig);
    }
  }
  errno = savedErrno;
}

void InstallRemoval(const std::string& path) {
  std::strncpy(gPath, path.c_str(), sizeof gPath - 1);
  gOwner = ::getpid();
  for (int i = 0; i < kEndingCount; ++i) {
    struct sigaction current {};
    ::sigaction(kEndingSignals[i], nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction ours {};
    ours.sa_handler = OnEndingSignal;
    sigemptyset(&ours.sa_mask);
    gInstalled[i] = ::sigaction(kEndingSignals[i], &ours, &gPrevious[i]) == 0;
  }
}

void RemoveRemoval() {
  for (int i = 0; i < kEndingCount; ++i) {
    if (gInstalled[i]) ::sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    gInstalled[i] = false;
  }
  gOwner = 0;
}

// ---- the directory and the path --------------------------------------------

// Ours alone: a directory (not a link to one) of this user, closed to others.
bool OwnDirectory(const std::string& dir, std::string& why) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + dir + " (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    why = dir + " is not a directory of this user's own";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    why = dir + " is open to others and cannot be closed";
    return false;
  }
  return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A socket at the path that nobody listens on is a door's that is gone.
// Anything else there is ours to replace too (the directory is ours
// alone), but never followed: a link is removed, not connected through.
bool ClearPath(const std::string& path, const sockaddr_un& addr, int node, std::string& why) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISSOCK(st.st_mode)) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool live = probe >= 0 && (::connect(probe, reinterpret_cast<const sockaddr*>(&addr),
                                               sizeof addr) == 0 ||
                                     errno == EAGAIN || errno == EINPROGRESS);
    if (probe >= 0) ::close(probe);
    if (live) {
      why = "another door listens at " + path + " for node " + std::to_string(node);
      return false;
    }
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    why = "cannot replace " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

std::string StartedText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

void SendNow(int fd, std::string_view bytes) {
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// One line and let go. What the peer sent already is read first: a Unix
// socket closed with bytes unread resets its peer, whose copy of the line
// would be lost.
void Refuse(int fd, const std::string& line) {
  SendNow(fd, line);
  char drain[256];
  while (::recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
  }
  ::close(fd);
}

// ---- the seat -------------------------------------------------------------

class Watcher {
 public:
  enum class State { kRequest, kWantsList, kWantsWatch, kWatching };

  explicit Watcher(int fd) : m_fd(fd) {}
  ~Watcher() { ::close(m_fd); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  int Fd() const { return m_fd; }
  State state = State::kRequest;
  std::string in;       // the request line, then keys not yet decoded
  std::string pending;  // output the socket would not take yet
  KeyDecoder decoder;
  bool gone = false;

  // Sends what it can now; the rest waits, up to the buffer's size.
  void Send(std::string_view bytes) {
    if (gone) return;
    if (pending.empty()) {
      const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        gone = true;
        return;
      }
      if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (pending.size() + bytes.size() > kWatcherBufferBytes) {
      gone = true;  // it stopped reading: cut, the door goes on
      return;
    }
    pending.append(bytes);
  }

  void FlushPending() {
    if (gone || pending.empty()) return;
    const ssize_t n = ::send(m_fd, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EINTR) gone = true;
    if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
  }

 private:
  int m_fd;
};

class SocketSeat final : public WatchSeat {
 public:
  SocketSeat(int fd, std::string path, int node)
      : m_listener(fd), m_path(std::move(path)), m_node(node), m_started(StartedText()) {
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0) m_inode = st.st_ino;
    InstallRemoval(m_path);
  }
  ~SocketSeat() override { Close(0); }

  const std::string& Path() const override { return m_path; }

  bool Watched() const override {
    for (const auto& w : m_watchers)
      if (w->state == Watcher::State::kWatching) return true;
    return false;
  }

  void Draw(const VideoFrame& frame) override {
    if (!Watched()) return;
    std::string out;
    m_encoder.Encode(frame, out);
    if (out.empty()) return;
    for (auto& w : m_watchers)
      if (w->state == Watcher::State::kWatching) w->Send(out);
    Prune();
  }

  void Bell() override {
    std::string out;
    watch::AppendMessage(watch::Message::kBell, {}, out);
    for (auto& w : m_watchers)
      if (w->state == Watcher::State::kWatching) w->Send(out);
    Prune();
  }

  void TakeKeys(std::vector<Keystroke>& out, std::uint64_t nowMicros, bool mayRead,
                bool takeKeys) override {
    if (m_listener < 0) return;
    if (mayRead) {
      pollfd polled[1 + kMostWatchers];
      std::size_t n = 0;
      polled[n++] = pollfd{m_listener, POLLIN, 0};
      for (auto& w : m_watchers) {
        short events = 0;
        if (w->state == Watcher::State::kRequest || takeKeys) events |= POLLIN;
        if (!w->pending.empty()) events |= POLLOUT;
        polled[n++] = pollfd{w->Fd(), events, 0};
      }
      if (::poll(polled, n, 0) > 0) {
        for (std::size_t i = 1; i < n; ++i) {
          Watcher& w = *m_watchers[i - 1];
          if (polled[i].revents & POLLOUT) w.FlushPending();
          if (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) Read(w, nowMicros, takeKeys, out);
        }
        if (polled[0].revents & POLLIN) Accept();
      }
    }
    for (auto& w : m_watchers)
      if (w->state == Watcher::State::kWatching) w->decoder.Flush(nowMicros, out);
    Prune();
  }

  void DropUnreadKeys() override {
    for (auto& w : m_watchers) {
      if (w->state != Watcher::State::kWatching) continue;
      char drain[kReadChunk];
      while (::recv(w->Fd(), drain, sizeof drain, MSG_DONTWAIT) > 0) {
      }
      w->in.clear();
      w->decoder = KeyDecoder();
    }
  }

  bool SummaryWanted() const override {
    for (const auto& w : m_watchers)
      if (w->state == Watcher::State::kWantsList || w->state == Watcher::State::kWantsWatch)
        return true;
    return false;
  }

  void AnswerSummary(std::string_view caller, int minutesLeft) override {
    watch::Summary s;
    s.node = m_node;
    s.caller = Cp437ToUtf8(caller);
    s.minutesLeft = minutesLeft;
    s.started = m_started;
    const std::string line = watch::SummaryLine(s);
    for (auto& w : m_watchers) {
      if (w->state == Watcher::State::kWantsList) {
        w->Send(line);
        w->gone = true;  // a list is one line
      } else if (w->state == Watcher::State::kWantsWatch) {
        w->Send(line);
        w->state = Watcher::State::kWatching;
        m_encoder.Restart();  // the next screen goes whole, to everyone
      }
    }
    Prune();
  }

  std::size_t WaitDescriptors(LineWaitFd* out, std::size_t room, bool takeKeys) const override {
    std::size_t n = 0;
    if (m_listener < 0 || room == 0) return 0;
    out[n++] = LineWaitFd{m_listener, true, false};
    for (const auto& w : m_watchers) {
      if (n == room) break;
      const bool reading = w->state == Watcher::State::kRequest ||
                           (w->state == Watcher::State::kWatching && takeKeys);
      out[n++] = LineWaitFd{w->Fd(), reading, !w->pending.empty()};
    }
    return n;
  }

  void Close(int exitCode) override {
    if (m_listener < 0) return;
    std::string ended;
    watch::AppendEnded(exitCode, ended);
    for (auto& w : m_watchers) {
      if (w->state != Watcher::State::kWatching) continue;
      w->FlushPending();
      if (w->pending.empty()) SendNow(w->Fd(), ended);
    }
    m_watchers.clear();
    ::close(m_listener);
    m_listener = -1;
    // Only the socket this door made: never one another door put there.
    struct stat st {};
    if (::lstat(m_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == m_inode)
      ::unlink(m_path.c_str());
    RemoveRemoval();
  }

 private:
  void Accept() {
    for (;;) {
      const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      ucred cred{};
      socklen_t len = sizeof cred;
      const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
      if (!known || (cred.uid != ::geteuid() && cred.uid != 0)) {
        Refuse(fd, kRefusedOtherUser + std::to_string(m_node) + "\n");
        continue;
      }
      if (m_watchers.size() >= kMostWatchers) {
        Refuse(fd, kRefusedTooMany + std::to_string(m_node) + "\n");
        continue;
      }
      m_watchers.push_back(std::make_unique<Watcher>(fd));
    }
  }

  void Read(Watcher& w, std::uint64_t nowMicros, bool takeKeys, std::vector<Keystroke>& out) {
    if (w.state != Watcher::State::kRequest && w.state != Watcher::State::kWatching) return;
    if (w.state == Watcher::State::kWatching && !takeKeys) return;
    char buffer[kReadChunk];
    const ssize_t n = ::recv(w.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      w.gone = true;
      return;
    }
    if (n < 0) return;
    w.in.append(buffer, static_cast<std::size_t>(n));
    if (w.state == Watcher::State::kRequest) {
      const std::size_t end = w.in.find('\n');
      if (end == std::string::npos) {
        if (w.in.size() > watch::kMaxRequestLine) w.gone = true;
        return;
      }
      const std::string line = w.in.substr(0, end);
      w.in.erase(0, end + 1);
      if (line == watch::kWatchRequest) {
        w.state = Watcher::State::kWantsWatch;
      } else if (line == watch::kListRequest) {
        w.state = Watcher::State::kWantsList;
      } else {
        w.gone = true;  // no request of ours: nothing
      }
      return;
    }
    w.decoder.Feed(reinterpret_cast<const std::uint8_t*>(w.in.data()), w.in.size(), nowMicros, out);
    w.in.clear();
  }

  void Prune() {
    std::erase_if(m_watchers, [](const std::unique_ptr<Watcher>& w) { return w->gone; });
  }

  int m_listener;
  std::string m_path;
  int m_node;
  std::string m_started;
  ino_t m_inode = 0;
  std::vector<std::unique_ptr<Watcher>> m_watchers;
  watch::ScreenEncoder m_encoder;
};

}  // namespace

std::string WatchDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/miravelt";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  return base + "/miravelt-" + std::to_string(::geteuid());
}

std::string WatchSocketPath(const std::string& directory, int node) {
  return directory + "/node" + std::to_string(node);
}

std::unique_ptr<WatchSeat> OpenWatchSeat(int node, std::string& notice) {
  const std::string dir = WatchDirectory();
  const std::string path = WatchSocketPath(dir, node);
  const std::string head = "node " + std::to_string(node) + ": no sysop's seat to watch: ";
  std::string why;
  sockaddr_un addr{};
  if (!SocketAddress(path, addr)) {
    notice = head + path + " is too long for a socket\n";
    return nullptr;
  }
  if (!OwnDirectory(dir, why) || !ClearPath(path, addr, node, why)) {
    notice = head + why + "\n";
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    notice = head + "socket: " + std::strerror(errno) + "\n";
    return nullptr;
  }
  // Made 0600 from the start: there is no moment the socket is open wider.
  const mode_t mask = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  const int bindError = errno;
  ::umask(mask);
  if (!bound || ::listen(fd, kBacklog) != 0) {
    notice = head + path + ": " + std::strerror(bound ? errno : bindError) + "\n";
    ::close(fd);
    if (bound) ::unlink(path.c_str());
    return nullptr;
  }
  notice = "node " + std::to_string(node) + ": the sysop's seat is at " + path + " (nodewatch " +
           std::to_string(node) + ")\n";
  return std::make_unique<SocketSeat>(fd, path, node);
}

}  // namespace host
