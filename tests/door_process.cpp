#include "tests/door_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "platform/host/telnet.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

}  // namespace

DemoBoard::DemoBoard(const std::vector<std::string>& fields) {
  std::error_code ec;
  std::filesystem::copy(MIRAVELT_DEMO_DIR, dir.path(), std::filesystem::copy_options::recursive,
                        ec);
  if (ec) return;
  std::string command = Quoted(ProgramPath("bbsfiles")) + " write " + Quoted(dir.path()) +
                        " --node 0 --fresh --from " +
                        Quoted(std::string(MIRAVELT_DEMO_DIR) + "/board.txt") +
                        " LocalLogin=0 ComPort=1";
  for (const std::string& f : fields) command += " " + Quoted(f);
  ok = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

DoorProcess::DoorProcess(const DemoBoard& board, const std::vector<std::string>& environment,
                         const std::vector<Handed>& handed, const DoorSession& session,
                         const std::string& door)
    : m_board(board) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The dispositions a BBS starts its door with, whatever the test runner
  // was started with (a background job ignores SIGINT and SIGQUIT).
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(
      &attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | (session.own ? POSIX_SPAWN_SETSID : 0)));
  bool own[3] = {true, true, true};
  for (const Handed& h : handed)
    if (h.number >= 0 && h.number < 3) own[h.number] = false;
  if (own[0]) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = board.dir.path() + "/door.out", err = board.dir.path() + "/door.err";
  if (own[1])
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The session leader's first terminal opened becomes its controlling one.
  if (!session.terminal.empty())
    posix_spawn_file_actions_addopen(&actions, 2, session.terminal.c_str(), O_RDWR, 0);
  else if (own[2])
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // dup2 to another number leaves the copy open across exec.
  for (const Handed& h : handed) posix_spawn_file_actions_adddup2(&actions, h.fd, h.number);
  // Only what is handed over, as from a BBS: nothing else the test process
  // has open (the test runner's own descriptors) goes along.
  int top = 2;
  for (const Handed& h : handed) top = std::max(top, h.number);
  for (int n = 3; n <= top; ++n)
    if (std::none_of(handed.begin(), handed.end(), [n](const Handed& h) { return h.number == n; }))
      posix_spawn_file_actions_addclose(&actions, n);
  posix_spawn_file_actions_addclosefrom_np(&actions, top + 1);
  posix_spawn_file_actions_addchdir_np(&actions, board.dir.path().c_str());

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("PCEXPRESS=" + board.dir.path());
  // A headless door's seat for watchers in the board's own directory, so
  // doors of tests running at once never meet on one node's socket.
  env.push_back("XDG_RUNTIME_DIR=" + board.dir.path());
  for (const std::string& e : environment) env.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string program = door.empty() ? ProgramPath("miravelt") : door;
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&m_pid, program.c_str(), &actions, &attr, argv, envp.data()) != 0) m_pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
}

DoorProcess::~DoorProcess() {
  if (Running()) {
    kill(m_pid, SIGKILL);
    Wait();
  }
}

bool DoorProcess::Running() {
  if (m_pid <= 0 || m_status >= 0) return false;
  int status = 0;
  if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
  m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int DoorProcess::Wait(int millis) {
  for (int waited = 0; Running(); waited += 2) {
    if (waited >= millis) return -1;
    const timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
  return m_status;
}

std::string DoorProcess::Stdout() const { return Slurp(m_board.dir.path() + "/door.out"); }
std::string DoorProcess::Stderr() const { return Slurp(m_board.dir.path() + "/door.err"); }

StdioDoor::StdioDoor(const DemoBoard& board, const std::string& program) {
  std::string terminalPath;
  std::tie(terminal, terminalSlave) = peers::PtyPair(&terminalPath);
  winsize size{25, 80, 0, 0};
  ioctl(terminal.get(), TIOCSWINSZ, &size);
  std::tie(doorEnd, caller) = peers::SocketPair();
  door = std::make_unique<DoorProcess>(
      board, std::vector<std::string>{"COM1=stdio", "TERM=xterm"},
      std::vector<DoorProcess::Handed>{{doorEnd.get(), 0}, {doorEnd.get(), 1}},
      DoorSession{true, terminalPath}, program);
}

std::string TelnetData(const std::string& wire) {
  namespace t = telnet;
  std::string data;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(wire[i]);
    if (b != t::kIac || i + 1 >= wire.size()) {
      data += wire[i];
      continue;
    }
    const auto command = static_cast<std::uint8_t>(wire[++i]);
    if (command == t::kIac) {
      data += wire[i];
    } else if (command >= t::kWill) {
      ++i;  // the option
    } else if (command == t::kSb) {
      while (i + 1 < wire.size() && !(static_cast<std::uint8_t>(wire[i]) == t::kIac &&
                                      static_cast<std::uint8_t>(wire[i + 1]) == t::kSe))
        ++i;
      ++i;
    }
  }
  return data;
}
