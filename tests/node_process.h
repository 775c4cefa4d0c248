// bbsnode in a process of its own, as a test starts it: its standard
// output read back (the door it runs is headless), the port it listens on
// taken from its first line, and the process ended with the test.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/line_peers.h"

class NodeProcess {
 public:
  explicit NodeProcess(std::vector<std::string> args) {
    auto [outRead, outWrite] = peers::Pipe();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 2);
    args.insert(args.begin(), BBSNODE_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    m_out = std::move(outRead);
    outWrite.Reset();
    const std::string said = "listening on 127.0.0.1:";
    ReadUntil(said);
    const std::size_t at = m_text.find(said);
    if (at != std::string::npos) ReadUntil("\n");
    if (at != std::string::npos)
      port = static_cast<std::uint16_t>(std::stoi(m_text.substr(at + said.size())));
  }
  ~NodeProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  NodeProcess(const NodeProcess&) = delete;
  NodeProcess& operator=(const NodeProcess&) = delete;

  bool ReadUntil(const std::string& text, int millis = 5000) {
    const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
    while (m_text.find(text) == std::string::npos && peers::NowMicros() < end)
      m_text += peers::ReadFor(m_out.get(), 4096, 20);
    return m_text.find(text) != std::string::npos;
  }
  // Its exit status once it ended by itself, -1 if it did not in time.
  int Wait(int millis = 5000) {
    const std::uint64_t end = peers::NowMicros() + static_cast<std::uint64_t>(millis) * 1000;
    while (m_pid > 0 && peers::NowMicros() < end) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_text += peers::ReadFor(m_out.get(), 1 << 16, 50);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      m_text += peers::ReadFor(m_out.get(), 4096, 5);
    }
    return -1;
  }
  const std::string& Text() const { return m_text; }

  std::uint16_t port = 0;

 private:
  pid_t m_pid = -1;
  peers::Fd m_out;
  std::string m_text;
};
