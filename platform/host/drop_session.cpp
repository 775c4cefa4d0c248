#include "platform/host/drop_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/bridges.h"
#include "platform/records/bbs_records.h"
#include "platform/records/record_layout.h"

namespace host {
namespace {

constexpr char kDirectoryTemplate[] = "/dropfile-XXXXXX";
constexpr char kDefaultTmp[] = "/tmp";
constexpr char kCallerFileBase[] = "PCEDOOR.DA";

// What a drop file does not say, as a record of the BBS would hold it: the
// caller's screen of 24 lines and the board's colour texts as the kit
// gives them when it has no configuration (white, bright blue, bright
// white, blue; yellow for the sysop's chat, bright cyan for the caller's).
const char* const kDefaultFields[] = {
    "PageLength=24",
    "ColorText1=\\e[0;37m",
    "ColorText2=\\e[0;1;34m",
    "ColorText3=\\e[0;1;37m",
    "ColorText4=\\e[0;34m",
    "SysopChatColor=\\e[0;1;33m",
    "CallerChatColor=\\e[0;1;36m",
};
constexpr int kFossilDriver = 3;
constexpr int kUartDriver = 0;

std::string Reason(int error) { return std::strerror(error); }

// The whole drop file; a FIFO or device is never opened (it could block
// for ever), and a file past the largest drop file is refused unread.
bool ReadDropBytes(const std::string& path, std::string& bytes, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": cannot read the drop file: " + Reason(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + ": the drop file is not a regular file";
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot read the drop file: " + Reason(errno);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": cannot read the drop file: " + Reason(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMostDropFileBytes) {
      error = path + ": larger than a drop file can be (" +
              std::to_string(kMostDropFileBytes / 1024) + " KB)";
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

// Over the drop file's own bytes, so its owner and mode stay the BBS's.
bool WriteDropBytes(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    put += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

std::string TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string(kDefaultTmp);
}

}  // namespace

DropFileSession::~DropFileSession() { RemoveDirectory(); }

// The directory holds the records alone (the kit makes nothing else there).
void DropFileSession::RemoveDirectory() {
  if (m_dir.empty()) return;
  if (DIR* dir = ::opendir(m_dir.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") ::unlink((m_dir + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(m_dir.c_str());
  m_dir.clear();
}

bool DropFileSession::Read(const std::string& path, std::string& error) {
  std::string bytes;
  DropCall call;
  if (!ReadDropBytes(path, bytes, error) || !ParseDropFile(path, bytes, call, error)) return false;
  m_path = path;
  m_original = std::move(bytes);
  m_call = std::move(call);
  return true;
}

bool DropFileSession::WriteRecords(int kitNode, bool uart, std::string& error) {
  std::string dir = TempRoot() + kDirectoryTemplate;
  if (::mkdtemp(dir.data()) == nullptr) {
    error =
        m_path + ": no directory for the door's records under " + TempRoot() + ": " + Reason(errno);
    return false;
  }
  m_dir = dir;
  std::vector<std::string> fields(std::begin(kDefaultFields), std::end(kDefaultFields));
  fields.insert(fields.end(), m_call.fields.begin(), m_call.fields.end());
  const bool local = m_call.line == DropLine::Local;
  fields.push_back("LocalLogin=" + std::string(local ? "1" : "0"));
  fields.push_back("ComPort=" + std::to_string(m_call.port));
  fields.push_back("NodeNumber=" + std::to_string(m_call.node));
  fields.push_back("CommDriver=" + std::to_string(uart ? kUartDriver : kFossilDriver));
  try {
    bbs_records::WriteFreshNodeRecords(m_dir, kitNode, fields);
  } catch (const bbs_records::Failure& failure) {
    error = m_path + ": the door's records cannot be written: " + failure.message;
    RemoveDirectory();
    return false;
  }
  m_kitNode = kitNode;
  return true;
}

void DropFileSession::End() {
  if (m_dir.empty()) return;
  const std::string record = m_dir + "/" + kCallerFileBase + std::to_string(m_kitNode);
  std::string bytes;
  std::string error;
  if (ReadDropBytes(record, bytes, error) && bytes.size() == kCallerRecordSize) {
    std::array<std::uint8_t, kCallerRecordSize> block{};
    std::memcpy(block.data(), bytes.data(), block.size());
    DropBack now;
    now.securityLevel = RecordNumber(block, caller_field::SecurityLevel);
    now.minutesLeft = RecordNumber(block, caller_field::MinutesLeft);
    const std::string back = DropFileWrittenBack(m_original, m_call, now);
    if (back != m_original && !WriteDropBytes(m_path, back))
      WriteHostStderr(m_path + ": the door's changes cannot be written back: " + Reason(errno) +
                      "\n");
  }
  RemoveDirectory();
}

}  // namespace host
