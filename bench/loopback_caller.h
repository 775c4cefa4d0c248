// The caller's end of a loopback TCP line: accepts the door's connection
// and reads all it gets on a thread of its own, counting the bytes.
#pragma once

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/host/lines.h"
#include "platform/pc/host_line.h"

class LoopbackCaller {
 public:
  LoopbackCaller() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(m_listener, 1);
    socklen_t len = sizeof a;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    m_thread = std::thread([this] {
      const int fd = accept(m_listener, nullptr, nullptr);
      char buf[65536];
      ssize_t n;
      while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        received += static_cast<std::size_t>(n);
      if (fd >= 0) close(fd);
    });
  }
  // The door's end must be closed first: the reader ends at end of file.
  ~LoopbackCaller() {
    m_thread.join();
    close(m_listener);
  }
  LoopbackCaller(const LoopbackCaller&) = delete;
  LoopbackCaller& operator=(const LoopbackCaller&) = delete;

  // COM1's line to this caller, telnet on loopback TCP, and its host end;
  // none, the benchmark skipped with the reason, when it cannot be bound.
  // `options` follow the value: ",utf8".
  std::shared_ptr<HostSerialLine> Dial(benchmark::State& state, host::Line*& hostEnd,
                                       const std::string& options = {}) const {
    host::LineBinding b = host::BindLine("COM1", "tcp:127.0.0.1:" + std::to_string(port) + options);
    if (!b.line) {
      state.SkipWithError(b.error.c_str());
      return nullptr;
    }
    hostEnd = b.line.get();
    return std::make_shared<HostSerialLine>(std::move(b.line));
  }

  std::uint16_t port = 0;
  std::atomic<std::size_t> received{0};

 private:
  int m_listener = -1;
  std::thread m_thread;
};
