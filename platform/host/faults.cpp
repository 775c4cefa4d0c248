// Fatal signals as run-time errors. The handler runs on its own stack so a
// stack overflow can still be reported.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdlib>

#include "platform/host/bridges.h"
#include "platform/host/terminal_restore.h"

namespace host {
namespace {

FaultHandler g_handler = nullptr;
std::uintptr_t g_imageBase = 0;
std::uintptr_t g_stackLow = 0;
std::uintptr_t g_stackHigh = 0;
alignas(16) unsigned char g_altStack[64 * 1024];

constexpr std::uint8_t kDivisionByZero = 200;
constexpr std::uint8_t kStackOverflow = 202;
constexpr std::uint8_t kBadPointer = 204;
// A fault this close below the stack's lowest mapped page is an overflow.
constexpr std::uintptr_t kStackGuardReach = 256 * 1024;
constexpr std::uintptr_t kPageSize = 4096;
// The stack a door keeps to when the host sets no limit: the usual default.
constexpr rlim_t kOwnStackLimit = 8 * 1024 * 1024;
rlimit g_hostStackLimit{};
bool g_stackLimitLowered = false;

void OnFault(int sig, siginfo_t* info, void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
  std::uintptr_t pc = 0;
#if defined(__x86_64__)
  pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
#endif
  std::uint8_t error = kBadPointer;
  if (sig == SIGFPE) {
    error = kDivisionByZero;
  } else {
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (g_stackLow != 0 && addr < g_stackHigh && addr + kStackGuardReach >= g_stackLow) {
      error = kStackOverflow;
    }
  }
  if (g_handler == nullptr) {
    RestoreTerminalFromSignal();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  g_handler(error, static_cast<std::uint32_t>(pc - g_imageBase));
}

}  // namespace

void InstallFaultHandlers(FaultHandler handler) {
  g_handler = handler;
  const auto* here = reinterpret_cast<const void*>(&InstallFaultHandlers);
  g_imageBase = reinterpret_cast<std::uintptr_t>(here) - CodeOffset(here);
  // The main stack reaches down from about here by its limit. The C
  // library (pthread_getattr_np) would read and parse /proc/self/maps at
  // every start for the same answer, give or take the few kilobytes of
  // arguments and environment above this frame; only without a limit is
  // the stack's end where the next mapping lies, which only it knows.
  int marker = 0;
  const std::uintptr_t top =
      (reinterpret_cast<std::uintptr_t>(&marker) + kPageSize - 1) & ~(kPageSize - 1);
  // Without a limit a runaway recursion would grow the stack until the
  // host's memory is gone; the door keeps to a limit of its own instead
  // and gives the programs it starts the host's back.
  rlimit limit{};
  const bool known = ::getrlimit(RLIMIT_STACK, &limit) == 0;
  if (known && limit.rlim_cur == RLIM_INFINITY) {
    rlimit own = limit;
    own.rlim_cur = kOwnStackLimit;
    if (::setrlimit(RLIMIT_STACK, &own) == 0) {
      g_hostStackLimit = limit;
      g_stackLimitLowered = true;
      limit = own;
    }
  }
  if (known && limit.rlim_cur != RLIM_INFINITY) {
    if (limit.rlim_cur < top) {
      g_stackHigh = top;
      g_stackLow = top - static_cast<std::uintptr_t>(limit.rlim_cur);
    }
  } else {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        g_stackLow = reinterpret_cast<std::uintptr_t>(addr);
        g_stackHigh = g_stackLow + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = OnFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGFPE, &sa, nullptr);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

void GiveBackHostStackLimit() {
  if (g_stackLimitLowered) ::setrlimit(RLIMIT_STACK, &g_hostStackLimit);
}

}  // namespace host
