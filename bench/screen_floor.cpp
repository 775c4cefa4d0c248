// The floor the door's whole-process figures are held against: the least a
// native program can do for the same screen. It writes the bytes of FILE
// (the door's own screen, as its terminal received them) to standard
// output in one go, waits in read() for one key with the terminal raw, and
// ends. Only the C library's system-call wrappers, so it loads no more
// than any program must. Given FD (a caller's socket, as a BBS hands it
// over), it writes there and waits there instead, until the key or the
// caller's hang-up.
//
//   screen_floor FILE [FD]
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Room for any screen a door sends at start; a bigger file is cut.
constexpr unsigned long kMaxScreen = 1 << 16;
char gScreen[kMaxScreen];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  int in = 0, out = 1;
  if (argc == 3) {
    in = out = 0;
    for (const char* d = argv[2]; *d >= '0' && *d <= '9'; ++d) in = out = in * 10 + (*d - '0');
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 2;
  unsigned long size = 0;
  for (ssize_t n; size < kMaxScreen && (n = ::read(fd, gScreen + size, kMaxScreen - size)) > 0;)
    size += static_cast<unsigned long>(n);
  ::close(fd);

  termios saved{};
  const bool tty = ::tcgetattr(in, &saved) == 0;
  if (tty) {
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(in, TCSANOW, &raw);
  }
  for (unsigned long put = 0; put < size;) {
    const ssize_t n = ::write(out, gScreen + put, size - put);
    if (n <= 0) break;
    put += static_cast<unsigned long>(n);
  }
  char key = 0;
  while (::read(in, &key, 1) < 0 && errno == EINTR) {
  }
  if (tty) ::tcsetattr(in, TCSANOW, &saved);
  return 0;
}
