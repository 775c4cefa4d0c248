#include "platform/records/record_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/pc_text.h"

namespace record_writer {

void Fail(std::string message) { throw bbs_records::Failure{std::move(message)}; }

// Built on first use: the tables live in other translation units.
const std::array<Kind, 4>& Kinds() {
  static const std::array<Kind, 4> kinds{{
      {"drop file", "caller", "PCEDOOR.DA", kCallerRecordSize,
       Fields(kCallerFields, kCallerFieldCount), ""},
      {"configuration", "config", "EXPRESS.CF", kBbsConfigSize,
       Fields(kConfigFields, kConfigFieldCount), ""},
      {"statistics file", "", "BBS.DAT", kBbsStatsRecordSize,
       Fields(kStatsFields, kStatsFieldCount), "--stats"},
      {"conference file", "", "CONFER.CFG", kConferenceRecordSize,
       Fields(kConferenceFields, kConferenceFieldCount), "--conference"},
  }};
  return kinds;
}

const Kind& ConferenceKind() { return Kinds()[kConferenceKind]; }

std::string WholeRecordsMessage(const std::string& file, std::size_t size) {
  return file + ": not a conference file: size " + std::to_string(size) +
         ", not a whole number of " + std::to_string(kConferenceRecordSize) + "-byte records";
}

std::vector<const RecordField*> InOffsetOrder(Fields fields) {
  std::vector<const RecordField*> v(fields.begin(), fields.end());
  std::stable_sort(v.begin(), v.end(), [](const RecordField* a, const RecordField* b) {
    return a->offset < b->offset;
  });
  return v;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string Reason(int error) { return std::strerror(error); }

// Only a regular file is read or written: a FIFO would block for ever and a
// device might never end, so neither is even opened; O_NONBLOCK and a second
// look cover one put in its place meanwhile.
void RefuseIfNotRegular(const std::string& name, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) Fail(name + ": is a directory");
  if (!S_ISREG(st.st_mode)) Fail(name + ": not a regular file");
}

int OpenRegular(const std::string& name, int flags) {
  const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) Fail(name + ": cannot open: " + Reason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(name + ": not a regular file");
  }
  return fd;
}

// A whole file of at most `most` bytes; what is larger is no file of `what`.
std::string ReadWhole(const std::string& name, std::size_t most, const std::string& what) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) Fail(name + ": cannot open: " + Reason(errno));
  RefuseIfNotRegular(name, st);
  const int fd = OpenRegular(name, O_RDONLY);
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      Fail(name + ": read error: " + Reason(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > most) {
      ::close(fd);
      Fail(name + ": larger than " + what + " can be (" + std::to_string(most) + " bytes)");
    }
  }
  ::close(fd);
  return bytes;
}

// A file about to be written over: if it is there, it must be a regular file.
void CheckWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) RefuseIfNotRegular(path, st);
}

void WriteWhole(const std::string& name, const std::string& bytes) {
  const int fd = OpenRegular(name, O_WRONLY | O_CREAT | O_TRUNC);
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      Fail(name + ": write error: " + Reason(error));
    }
    put += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) Fail(name + ": write error: " + Reason(errno));
}

// ---- value text ---------------------------------------------------------

// Every byte that would not survive a text line, and the backslash itself,
// is escaped; quotes keep leading and trailing blanks, and guard a leading
// quote that would otherwise be taken for one.
std::string ShownString(std::string_view s) {
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == kEsc) {
      out += "\\e";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || c >= 127) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  if (out.empty() || out.front() == ' ' || out.back() == ' ' || out.front() == '"')
    out = '"' + out + '"';
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string ParseString(std::string_view v, const std::string& where) {
  if (!v.empty() && v.front() == '"') {
    if (v.size() < 2 || v.back() != '"') Fail(where + ": missing closing quote");
    v = v.substr(1, v.size() - 2);
  }
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    if (++i == v.size()) Fail(where + ": lone backslash at the end");
    switch (v[i]) {
      case 'e': out += kEsc; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'x': {
        const int hi = i + 1 < v.size() ? HexDigit(v[i + 1]) : -1;
        const int lo = i + 2 < v.size() ? HexDigit(v[i + 2]) : -1;
        if (hi < 0 || lo < 0) Fail(where + ": \\x needs two hex digits");
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: Fail(where + ": unknown escape \\" + std::string(1, v[i]));
    }
  }
  return out;
}

std::int32_t ParseNumber(const RecordField& f, std::string_view v, const std::string& where) {
  if (f.kind == FieldKind::Flag) {
    for (const char* yes : {"yes", "true"})
      if (SameName(v, yes)) return 1;
    for (const char* no : {"no", "false"})
      if (SameName(v, no)) return 0;
  }
  long long n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  const FieldRange r = RangeOf(f.kind);
  const std::string range = std::to_string(r.low) + " to " + std::to_string(r.high);
  if (ec == std::errc::result_out_of_range)
    Fail(where + ": " + std::string(v) + " out of range " + range);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) {
    if (f.kind == FieldKind::Flag)
      Fail(where + ": '" + std::string(v) + "' is not 0/1/yes/no/true/false");
    Fail(where + ": '" + std::string(v) + "' is not a decimal number");
  }
  // A flag also takes any byte so that a record holding another value
  // shows and writes back unchanged.
  if (n < r.low || n > r.high) Fail(where + ": " + std::string(v) + " out of range " + range);
  return static_cast<std::int32_t>(n);
}

Assignment Resolve(std::string_view text, const std::string& origin) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) Fail(origin + ": expected Field = value");
  const std::string name = Trim(text.substr(0, eq));
  for (const Kind& k : Kinds())
    for (const RecordField* f : k.fields)
      if (SameName(name, f->name))
        return {&k, f, Trim(text.substr(eq + 1)), origin + ": " + f->name};
  Fail(origin + ": unknown field " + name);
}

template <std::size_t Size>
void Apply(std::array<std::uint8_t, Size>& b, const Assignment& a) {
  const RecordField& f = *a.field;
  if (f.kind != FieldKind::String) {
    SetRecordNumber(b, f, ParseNumber(f, a.value, a.where));
    return;
  }
  const std::string s = ParseString(a.value, a.where);
  if (s.size() > f.chars)
    Fail(a.where + ": " + std::to_string(s.size()) + " characters, room for " +
         std::to_string(f.chars));
  SetRecordString(b, f, String255(s));
}

// One record's bytes (zeros past what is given) with the kind's assignments set.
std::string Edited(const Kind& kind, const std::string& record,
                   const std::vector<Assignment>& assignments) {
  return ForSize(kind, [&](auto size) {
    auto b = BlockOf<decltype(size)::value>(record);
    for (const Assignment& a : assignments)
      if (a.kind == &kind) Apply(b, a);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  });
}

// A node's two records fresh with the fields given, for a program that
// writes them for the kit itself (the drop-file start-up): the same
// records as write --fresh makes, through no stream or path object, so a
// door that links this carries no more than the writing.
void WriteFreshNodeRecords(const std::string& dir, int node,
                           const std::vector<std::string>& fields) {
  std::vector<Assignment> assignments;
  for (const std::string& f : fields) assignments.push_back(Resolve(f, "field"));
  for (const Assignment& a : assignments)
    if (*a.kind->option != '\0')
      Fail(a.where + ": belongs to " + a.kind->base + ", not to a node's records");
  std::vector<std::pair<std::string, std::string>> files;
  for (const Kind& k : Kinds())
    if (*k.option == '\0')
      files.emplace_back(dir + "/" + k.base + std::to_string(node),
                         Edited(k, std::string(), assignments));
  for (const auto& [path, bytes] : files) CheckWritable(path);
  for (const auto& [path, bytes] : files) WriteWhole(path, bytes);
}

}  // namespace record_writer

namespace bbs_records {

void WriteFreshNodeRecords(const std::string& dir, int node,
                           const std::vector<std::string>& fields) {
  record_writer::WriteFreshNodeRecords(dir, node, fields);
}
std::string ValueText(std::string_view value) { return record_writer::ShownString(value); }

}  // namespace bbs_records
