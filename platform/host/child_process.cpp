#include "platform/host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/dos_errors.h"
#include "platform/host/bridges.h"

namespace host {
namespace {

constexpr std::uint16_t kBadFormat = 11;
constexpr std::uint16_t kNoMemory = 8;
constexpr std::uint16_t kFileExists = 80;
// Network file systems, as statfs names them: NFS, SMB, CIFS, SMB2.
constexpr long kRemoteMagic[] = {0x6969, 0x517B, static_cast<long>(0xFF534D42),
                                 static_cast<long>(0xFE534D42)};

std::uint16_t ExecError(int e) {
  switch (e) {
    case ENOENT: return dos::kFileNotFound;
    case EACCES:
    case EPERM: return dos::kAccessDenied;
    case ENOEXEC: return kBadFormat;
    default: return kNoMemory;
  }
}

}  // namespace

std::string HostShell() {
  const char* s = std::getenv("SHELL");
  return s && *s ? s : "/bin/sh";
}

ChildEnd RunChild(const ChildProgram& child) {
  ChildEnd end;
  if (child.argv.empty()) {
    end.error = dos::kFileNotFound;
    return end;
  }
  std::vector<char*> argv, envp;
  for (const std::string& a : child.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : child.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    end.error = kNoMemory;
    return end;
  }
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    GiveBackHostStackLimit();
    for (int i = 0; i < 3; ++i)
      if (child.stdio[i] >= 0) dup2(child.stdio[i], i);
    // Nothing of the door's (the caller's socket, its files) goes along.
    const long top = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (top > 0 && top < 65536 ? top : 65536); ++fd)
      if (fd != report[1]) close(fd);
    execve(argv[0], argv.data(), envp.data());
    const int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    end.error = kNoMemory;
  } else {
    int e = 0;
    ssize_t n;
    while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof e)) {
      end.error = ExecError(e);
    } else if (WIFEXITED(status)) {
      end.code = static_cast<std::uint8_t>(WEXITSTATUS(status));
    } else {
      end.kind = 1;
    }
  }
  close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return end;
}

int DuplicateFile(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// What a door creates (a swap file holding its memory, a program's
// output) is its own: a link planted at the name would make it write
// where the planter chose, and other users have no business reading it.
std::uint16_t CreateFile(const std::string& path, bool exclusive, int& fd) {
  const int flags =
      O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | (exclusive ? O_EXCL : O_TRUNC);
  fd = open(path.c_str(), flags, 0600);
  if (fd >= 0) return 0;
  switch (errno) {
    case EEXIST: return kFileExists;
    case ENOENT:
    case ENOTDIR: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    default: return dos::kAccessDenied;
  }
}

std::uint16_t DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return 0;
  return errno == ENOENT ? dos::kFileNotFound : dos::kAccessDenied;
}

bool IsRemoteFile(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  for (long magic : kRemoteMagic)
    if (static_cast<long>(fs.f_type) == magic) return true;
  return false;
}

}  // namespace host
