// Host local time, the monotonic clock, and where code lies in the executable.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>

#include "platform/host/bridges.h"

// The executable's ELF header, placed by the linker at the image's start.
extern "C" const char __ehdr_start[];

namespace host {
namespace {

class HostClock : public Clock {
 public:
  DateTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    DateTime t;
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    t.day = static_cast<std::uint8_t>(local.tm_mday);
    t.weekday = static_cast<std::uint8_t>(local.tm_wday);
    t.hour = static_cast<std::uint8_t>(local.tm_hour);
    t.minute = static_cast<std::uint8_t>(local.tm_min);
    t.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    t.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10000000);
    return t;
  }
  std::uint64_t MonotonicMicros() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
  }
  void Sleep(std::uint32_t micros) override {
    timespec req{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  }
};

}  // namespace

std::unique_ptr<Clock> MakeHostClock() { return std::make_unique<HostClock>(); }

std::uint32_t CodeOffset(const void* where) {
  Dl_info info{};
  std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(where);
  if (dladdr(where, &info) != 0 && info.dli_fbase != nullptr) {
    offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  } else {
    // A statically linked executable has no loader to ask; the linker
    // marks where its image begins.
    offset -= reinterpret_cast<std::uintptr_t>(__ehdr_start);
  }
  return static_cast<std::uint32_t>(offset);
}

}  // namespace host
