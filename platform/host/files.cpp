// DOS names on the host file system, and DOS sharing modes enforced between
// processes with open-file-description locks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/host/bridges.h"

namespace host {
namespace {

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A DOS name part is at most 8 characters and its extension at most 3.
std::string CutTo83(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string ext = dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  // "NAME." has an empty extension, the same name as "NAME".
  return ext.empty() ? base : base + "." + ext;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  return names;
}

// Picks the host entry a DOS component names: the exact name first, then
// one that differs in case, then the name cut to 8.3. The exact name is
// asked for directly (a dangling link counts, as in a listing): a path
// spelled as the host spells it, the usual case, then costs no directory
// listing, and the door's files at start no listing of /tmp and the like.
bool MatchComponent(const std::string& dir, const std::string& comp, std::string& out) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, JoinPath(dir, comp).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    out = comp;
    return true;
  }
  const std::vector<std::string> names = ListDir(dir);
  for (const std::string& n : names)
    if (n == comp) return out = n, true;
  for (const std::string& n : names)
    if (SameNoCase(n, comp)) return out = n, true;
  const std::string cut = CutTo83(comp);
  if (cut != comp)
    for (const std::string& n : names)
      if (SameNoCase(n, cut)) return out = n, true;
  return false;
}

std::string CurrentDir() {
  char buf[4096];
  if (getcwd(buf, sizeof buf)) return buf;
  return "/";
}

// A drive's root as the host spells it, so that paths can be compared
// with the current directory.
std::string CanonicalRoot(const std::string& root) { return CanonicalDirectory(root); }

bool IsUnder(const std::string& path, const std::string& dir) {
  if (dir == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, dir.size(), dir) == 0 &&
         (path.size() == dir.size() || path[dir.size()] == '/');
}

bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint16_t ErrnoToDos(int e, std::uint16_t fallback) {
  switch (e) {
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return dos::kAccessDenied;
    case EBADF: return dos::kInvalidHandle;
    default: return fallback;
  }
}

// Sharing state lives in lock bytes far past any real data: a shared lock
// on a byte announces what this opener does or denies; a conflicting opener
// finds it with a test for an exclusive lock.
constexpr off_t kLockBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr off_t kHasRead = kLockBase + 0;
constexpr off_t kHasWrite = kLockBase + 1;
constexpr off_t kDeniesRead = kLockBase + 2;
constexpr off_t kDeniesWrite = kLockBase + 3;

bool LockHeldByOther(int fd, off_t where) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = where;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool TakeSharedLock(int fd, off_t where) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = where;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Descriptor used for the locks of a data descriptor opened write-only
// (a shared lock needs read access).
std::mutex g_lockFdsMutex;
std::map<int, int> g_lockFds;

}  // namespace

std::string DriveMap::RootOf(char drive) const {
  const int i = std::toupper(static_cast<unsigned char>(drive)) - 'A';
  if (i < 0 || i >= 26) return {};
  if (!roots[i].empty()) return roots[i];
  return i == 2 ? "/" : std::string();
}

DriveMap DriveMapFromEnvironment() {
  DriveMap m;
  for (int i = 0; i < 26; ++i) {
    std::string var = "DOSDRIVE_";
    var += static_cast<char>('A' + i);
    if (const char* v = std::getenv(var.c_str())) m.roots[i] = v;
  }
  return m;
}

Resolved ResolveDosName(std::string_view dosName, const DriveMap& drives) {
  Resolved r;
  std::string_view rest = dosName;
  bool haveDrive = false;
  std::string root;  // ".." stops here: a DOS root directory has no parent
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    haveDrive = true;
    root = drives.RootOf(rest[0]);
    if (root.empty()) return {"", dos::kInvalidDrive};
    rest.remove_prefix(2);
  } else {
    root = drives.RootOf('C');  // the current drive
  }
  root = CanonicalRoot(root);
  const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  std::string base = root;
  if (!absolute) {
    // The host has one current directory; it is the current directory of
    // the drive it lies on, and a drive it is not on is at its root.
    const std::string cwd = CurrentDir();
    if (IsUnder(cwd, root)) {
      base = cwd;
    } else if (!haveDrive) {
      base = cwd;
      root.assign(1, '/');  // not = "/", which GCC 12 at -O3 takes for an overlapping copy
    }
  }
  std::vector<std::string> comps;
  std::string cur;
  for (char c : rest) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) comps.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) comps.push_back(cur);

  std::string path = base;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const std::string& comp = comps[i];
    const bool last = i + 1 == comps.size();
    if (comp == ".") continue;
    if (comp == "..") {
      if (path == root) return {path, dos::kPathNotFound};
      const std::size_t slash = path.find_last_of('/');
      path = slash == 0 ? "/" : path.substr(0, slash);
      continue;
    }
    std::string match;
    if (MatchComponent(path, comp, match)) {
      path = JoinPath(path, match);
      if (!last && !IsDir(path)) return {path, dos::kPathNotFound};
      continue;
    }
    path = JoinPath(path, CutTo83(comp));
    return {path, last ? dos::kFileNotFound : dos::kPathNotFound};
  }
  r.path = path;
  return r;
}

std::uint16_t OpenShared(const std::string& path, std::uint8_t mode, int& fd) {
  fd = -1;
  const std::uint8_t access = mode & 0x07;
  const std::uint8_t share = (mode >> 4) & 0x07;
  if (access > 2 || share > 4 || (mode & 0x08)) return dos::kInvalidAccess;
  // Only a regular file opens: a directory is access denied as on DOS, and
  // so is anything else (a FIFO, a socket, a device), which could block the
  // open or never end; such a thing is not even opened, since opening some
  // devices acts. O_NONBLOCK and the second look cover one swapped in.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ErrnoToDos(errno, dos::kFileNotFound);
  if (!S_ISREG(st.st_mode)) return dos::kAccessDenied;
  const int flags = (access == 0   ? O_RDONLY
                     : access == 1 ? O_WRONLY
                                   : O_RDWR) |
                    O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int f = open(path.c_str(), flags);
  if (f < 0) return ErrnoToDos(errno, dos::kAccessDenied);
  if (fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(f);
    return dos::kAccessDenied;
  }
  fcntl(f, F_SETFL, fcntl(f, F_GETFL) & ~O_NONBLOCK);
  int lockFd = f;
  if (access == 1) lockFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (lockFd >= 0) {
    // Compatibility mode (no sharing bits) keeps other openers out as
    // deny-all does: the safe reading of what SHARE does with it.
    const bool deniesRead = share == 0 || share == 1 || share == 3;
    const bool deniesWrite = share == 0 || share == 1 || share == 2;
    const bool reads = access != 1;
    const bool writes = access != 0;
    auto conflicts = [&] {
      return (reads && LockHeldByOther(lockFd, kDeniesRead)) ||
             (writes && LockHeldByOther(lockFd, kDeniesWrite)) ||
             (deniesRead && LockHeldByOther(lockFd, kHasRead)) ||
             (deniesWrite && LockHeldByOther(lockFd, kHasWrite));
    };
    bool ok = !conflicts();
    if (ok) {
      ok = (!reads || TakeSharedLock(lockFd, kHasRead)) &&
           (!writes || TakeSharedLock(lockFd, kHasWrite)) &&
           (!deniesRead || TakeSharedLock(lockFd, kDeniesRead)) &&
           (!deniesWrite || TakeSharedLock(lockFd, kDeniesWrite));
      // Another opener may have slipped in between test and lock.
      if (ok) ok = !conflicts();
    }
    if (!ok) {
      if (lockFd != f) close(lockFd);
      close(f);
      return dos::kSharingViolation;
    }
    if (lockFd != f) {
      std::lock_guard<std::mutex> g(g_lockFdsMutex);
      g_lockFds[f] = lockFd;
    }
  }
  fd = f;
  return 0;
}

std::uint16_t ReadFile(int fd, void* buffer, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, count);
    if (n >= 0) {
      got = static_cast<std::uint16_t>(n);
      return 0;
    }
    if (errno != EINTR) return ErrnoToDos(errno, dos::kReadFault);
  }
}

std::uint16_t WriteFile(int fd, const void* buffer, std::uint16_t count, std::uint16_t& put) {
  put = 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  while (put < count) {
    const ssize_t n = write(fd, p + put, count - put);
    if (n > 0) {
      put = static_cast<std::uint16_t>(put + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSPC) return 0;  // DOS reports a full disk as a short write
    if (n < 0) return ErrnoToDos(errno, dos::kWriteFault);
    return 0;
  }
  return 0;
}

std::uint16_t SeekFile(int fd, std::int64_t offset, int whence, std::uint32_t& position) {
  const off_t r = lseek(fd, static_cast<off_t>(offset),
                        whence == 0   ? SEEK_SET
                        : whence == 1 ? SEEK_CUR
                                      : SEEK_END);
  if (r < 0) return ErrnoToDos(errno, dos::kSeekError);
  position = static_cast<std::uint32_t>(r);
  return 0;
}

std::uint16_t CloseFile(int fd) {
  {
    std::lock_guard<std::mutex> g(g_lockFdsMutex);
    auto it = g_lockFds.find(fd);
    if (it != g_lockFds.end()) {
      close(it->second);
      g_lockFds.erase(it);
    }
  }
  if (close(fd) != 0 && errno != EINTR) return dos::kInvalidHandle;
  return 0;
}

namespace {

// DOS wildcard match of one 8.3 name part: '?' any one character, '*' the rest.
bool MatchPart(std::string_view pat, std::string_view name) {
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    if (pat[i] == '*') return true;
    if (pat[i] == '?') continue;
    if (i >= name.size() || std::toupper(static_cast<unsigned char>(pat[i])) !=
                                std::toupper(static_cast<unsigned char>(name[i])))
      return false;
  }
  return i >= name.size();
}

bool MatchSpec(std::string_view pat, std::string_view name) {
  const auto split = [](std::string_view s, std::string_view& b, std::string_view& e) {
    const std::size_t dot = s.find('.');
    b = s.substr(0, dot);
    e = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  };
  std::string_view pb, pe, nb, ne;
  split(pat, pb, pe);
  split(name, nb, ne);
  return MatchPart(pb, nb) && MatchPart(pe, ne);
}

void FillFound(const std::string& path, const std::string& name, const struct stat& st,
               FoundFile& found) {
  found.name = Upper(CutTo83(name));
  found.attr = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
  if (access(path.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) found.attr |= 0x01;
  found.size = static_cast<std::uint32_t>(st.st_size);
  tm local{};
  localtime_r(&st.st_mtime, &local);
  found.time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  const int year = local.tm_year + 1900 - 1980;
  found.date = static_cast<std::uint16_t>(((year < 0 ? 0 : year) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
}

}  // namespace

std::uint16_t FindFirst(std::string_view dosSpec, std::uint8_t attr, const DriveMap& drives,
                        FoundFile& found) {
  const bool wild = dosSpec.find_first_of("?*") != std::string_view::npos;
  const bool wantDirs = (attr & 0x10) != 0;
  if (!wild) {
    const Resolved r = ResolveDosName(dosSpec, drives);
    if (r.error) return r.error;
    struct stat st {};
    if (stat(r.path.c_str(), &st) != 0) return dos::kFileNotFound;
    if (S_ISDIR(st.st_mode) && !wantDirs) return dos::kFileNotFound;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return dos::kFileNotFound;
    const std::size_t slash = r.path.find_last_of('/');
    FillFound(r.path, r.path.substr(slash + 1), st, found);
    return 0;
  }
  std::size_t cut = dosSpec.find_last_of("\\/");
  std::string_view dirPart, pattern;
  if (cut == std::string_view::npos && dosSpec.size() >= 2 && dosSpec[1] == ':') cut = 1;
  if (cut == std::string_view::npos) {
    pattern = dosSpec;
  } else {
    dirPart = dosSpec.substr(0, cut + 1);
    pattern = dosSpec.substr(cut + 1);
  }
  std::string dir;
  if (dirPart.empty()) {
    dir = CurrentDir();
  } else {
    const Resolved r = ResolveDosName(dirPart, drives);
    if (r.error) return dos::kPathNotFound;
    dir = r.path;
  }
  for (const std::string& n : ListDir(dir)) {
    if (!n.empty() && n[0] == '.' && !(attr & 0x02)) continue;
    if (!MatchSpec(pattern, CutTo83(n))) continue;
    const std::string p = JoinPath(dir, n);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && !wantDirs) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    FillFound(p, n, st, found);
    return 0;
  }
  return dos::kNoMoreFiles;
}

}  // namespace host
